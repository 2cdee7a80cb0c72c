// The format reader, replay-format.js, which index.html loads as a classic script before the page's
// modules: it reads info files and checkpoint records from their bytes as the command-line host does
// and describes a replay as `replay info --json` and `replay list --json` do.

const reader = globalThis.ReplayFormat;
if (!reader) {
  throw new Error("replay-format.js is not loaded");
}

export default reader;
