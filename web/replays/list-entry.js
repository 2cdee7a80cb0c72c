// What the list shows of one replay, from its files as `replay list` shows it (the format reader's
// describeListEntry), and, for a folder that `replay list` leaves out, why.

import ReplayFormat from "./format-reader.js";
import { stateOfReader } from "./state-badges.js";

function streamTime(files) {
  const stream = files.entries.find((entry) => entry.name === files.name + ".demo" && !entry.isFolder);
  return stream ? stream.time : null;
}

// entry: describeListEntry's answer. Like replay list, the info file's values are unknown ("?") unless
// every member was read.
function entryOfReplay(files, entry) {
  const known = entry.infoSound;
  return {
    name: files.name,
    state: stateOfReader(entry.state),
    kept: entry.kept,
    infoDamage: entry.infoDamage,
    reason: files.reason,
    friendlyName: known ? entry.friendlyName : null,
    lengthMs: known ? entry.lengthMs : null,
    sizeBytes: entry.sizeBytes >= 0 ? entry.sizeBytes : null,
    time: streamTime(files),
  };
}

function entryWithoutReplay(files, state, reason) {
  return {
    name: files.name, state, kept: false, infoDamage: "", reason,
    friendlyName: null, lengthMs: null, sizeBytes: null, time: files.folderState === "read" ? streamTime(files) : null,
  };
}

// files: what readReplayFiles answered. addressable tells whether replay commands can name it.
export function listEntryOf(files) {
  return { ...describeFolder(files), addressable: ReplayFormat.isListedReplayName(files.name) };
}

function describeFolder(files) {
  if (files.folderState !== "read") {
    return entryWithoutReplay(files, files.folderState, files.reason);
  }
  if (!ReplayFormat.isListedReplayName(files.name)) {
    // replay lists no folder whose name it cannot address; the page shows what it holds, with no command.
    const description = ReplayFormat.describeReplay(files.input);
    const entry = { ...description, sizeBytes: description.streamBytes, infoSound: description.infoDamage === "" };
    const hasInfo = files.input.files.some((raw) => raw.name === files.name + ".replayinfo" && raw.size > 0);
    return hasInfo ? entryOfReplay(files, entry) : entryWithoutReplay(files, "noinfo", "a folder without an info file is not a replay");
  }
  const entry = ReplayFormat.describeListEntry(files.input);
  if (entry === null) {
    return entryWithoutReplay(files, "noinfo", "a folder without an info file (or with an empty one) is not a replay, or not yet");
  }
  return entryOfReplay(files, entry);
}
