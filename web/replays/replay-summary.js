// What one replay is, from its folder's listing and its info file: its sizes and times, whether it is
// finished, live or dead, kept, and its info record or the damage that hides it.

import { readListing } from "./folder-listing.js";
import { getFile } from "./http.js";
import { RecordByteLimit, infoFromAnswer } from "./replay-records.js";
import { FileKinds } from "./saved-folder.js";

// A replay folder's listing is small; one far larger than any real one is not read.
const FolderListingByteLimit = 4 * 1048576;
// A replay without its marker whose stream and info files have not changed for this long is dead:
// a recorder replaces the info file whenever its stream grew. Over HTTP a lock cannot be looked at.
export const DeadAfterMs = 60000;
// A time stamp of whole seconds counts as the end of its second.
const TimeStampGrainMs = 999;

function fileEntry(entries, name) {
  const entry = entries.get(name);
  return entry && !entry.isFolder ? entry : null;
}

// live, dead or finished, from the marker and the age of the stream and info files as the server's
// clock sees it; a missing file has no age and never makes a replay dead.
function judgeState(finished, stream, info, serverTime) {
  if (finished) {
    return { state: "finished", ageMs: null };
  }
  const times = [stream, info].filter((entry) => entry !== null).map((entry) => entry.time);
  if (times.length === 0) {
    return { state: "live", ageMs: null };
  }
  const ageMs = Math.max(0, serverTime - (Math.max(...times) + TimeStampGrainMs));
  return { state: ageMs >= DeadAfterMs ? "dead" : "live", ageMs };
}

function summaryOfFolder(name, listing, previous) {
  const entries = new Map(listing.entries.map((entry) => [entry.name, entry]));
  const file = (kind) => fileEntry(entries, name + FileKinds[kind]);
  const stream = file("stream");
  const info = file("info");
  const finished = file("marker") !== null;
  return {
    name,
    serverTime: listing.serverTime,
    entries: listing.entries,
    stream,
    info,
    header: file("header"),
    finished,
    kept: file("keep") !== null,
    skippedEntries: listing.skipped,
    ...judgeState(finished, stream, info, listing.serverTime),
    record: previous?.record ?? null,
    infoDamage: "",
    infoAnswer: previous?.infoAnswer ?? null,
  };
}

function failedSummary(name, state, reason) {
  return { name, state, reason, record: null, infoDamage: "", infoAnswer: null, entries: [] };
}

// Reads the folder listing of the replay, then its info file (so that an info file read after the
// marker was seen is the final one). previous is the summary of the last load, whose info answer
// makes the re-read conditional and whose record is kept when the new read is damaged while the
// replay is live, as a follower keeps the values it read last.
export async function loadSummary(folder, name, previous = null) {
  const listing = await readListing(folder.replayFolderUrl(name), FolderListingByteLimit);
  if (listing.missing) {
    return failedSummary(name, "gone", "the replay folder is not there");
  }
  if (listing.error) {
    return failedSummary(name, "unreadable", "cannot read the replay folder: " + listing.error);
  }
  const summary = summaryOfFolder(name, listing, previous);
  if (summary.info === null || summary.info.size === 0) {
    // A folder without an info file, or with an empty one, is not a replay (yet).
    return { ...summary, state: "noinfo", record: null, infoAnswer: null };
  }
  const answer = await getFile(folder.replayFileUrl(name, "info"), RecordByteLimit, summary.infoAnswer);
  if (answer.status !== 200) {
    return { ...summary, infoDamage: "the info file cannot be read: " + answer.reason };
  }
  const { info, damage } = infoFromAnswer(answer);
  if (damage) {
    const kept = summary.state === "finished" ? null : summary.record;
    return { ...summary, record: kept, infoAnswer: answer, infoDamage: "the info file is damaged: " + damage };
  }
  return { ...summary, record: info, infoAnswer: answer };
}
