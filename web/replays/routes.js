// The page's addresses: "#/" for the list, "#/replay/NAME" for one replay, the name percent-encoded.

const ReplayPrefix = "#/replay/";

export function replayHash(name) {
  return ReplayPrefix + encodeURIComponent(name);
}

export function listHash() {
  return "#/";
}

// What a hash names: { view: "list" }, { view: "replay", name }, or { view: "list", error } for an
// address that names no replay.
export function parseHash(hash) {
  if (!hash.startsWith(ReplayPrefix)) {
    return { view: "list" };
  }
  try {
    return { view: "replay", name: decodeURIComponent(hash.slice(ReplayPrefix.length)) };
  } catch {
    return { view: "list", error: "the address names no replay" };
  }
}
