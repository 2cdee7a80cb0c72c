// Reads the files of one replay that the format reader describes it from: the replay folder's listing,
// its info file and, for the page of one replay, the listings of its checkpoint folders and its
// checkpoint records. Re-reads are cheap: the info file is asked for conditionally where its validator
// can be trusted, and a record, which never changes once written, is read once.

import { readListing } from "./folder-listing.js";
import ReplayFormat from "./format-reader.js";
import { getFile } from "./http.js";

// A replay folder's listing is small; one far larger than any real one is not read.
const FolderListingByteLimit = 4 * 1048576;
const CheckpointListingByteLimit = 16 * 1048576;
// More checkpoints than this are not read; the page says how many it left out.
export const MaxCheckpointsRead = 2000;

const RecordLimit = ReplayFormat.MAX_RECORD_FILE_BYTES;
// A folder's listed time is trusted to tell a change once it is this old (whole seconds, and a second
// for the listing's own time stamp).
const FreshFolderMs = 3000;

function rawEntries(listing) {
  return listing.entries.map((entry) => entry.raw);
}

function listedFile(listing, fileName) {
  return listing.entries.find((entry) => entry.name === fileName && !entry.isFolder) ?? null;
}

// A checkpoint folder's listing for the reader: the array, null when there is no folder, { error }
// when it cannot be read. Only a folder the replay folder lists is asked for.
async function readCheckpointFolder(url, listed) {
  if (!listed) {
    return { listing: null, entries: [] };
  }
  const listing = await readListing(url, CheckpointListingByteLimit);
  if (listing.missing) {
    return { listing: null, entries: [] };
  }
  if (listing.error) {
    return { listing: { error: listing.error }, entries: [] };
  }
  return { listing: rawEntries(listing), entries: listing.entries };
}

// The checkpoint numbers of both folders, the first MaxCheckpointsRead of them kept.
function keptNumbers(snapshots, records) {
  const numbers = new Set();
  for (const entry of snapshots.entries) {
    numbers.add(ReplayFormat.checkpointNumber(entry.name, "checkpoint"));
  }
  for (const entry of records.entries) {
    numbers.add(ReplayFormat.checkpointNumber(entry.name, "event"));
  }
  numbers.delete(-1);
  const ordered = [...numbers].sort((a, b) => a - b);
  return { kept: new Set(ordered.slice(0, MaxCheckpointsRead)), leftOut: Math.max(0, ordered.length - MaxCheckpointsRead) };
}

function keepNumbered(folder, prefix, kept) {
  if (!Array.isArray(folder.listing)) {
    return folder.listing;
  }
  return folder.listing.filter((raw) => kept.has(ReplayFormat.checkpointNumber(raw.name, prefix)));
}

// Reads the records listed in events/ that are not in cache (index -> { time, size, bytes }) or whose
// listed time or size changed; answers { index: bytes } for the reader.
async function readRecords(folder, name, records, kept, cache) {
  const bytesByIndex = {};
  await Promise.all(records.entries.map(async (entry) => {
    const index = ReplayFormat.checkpointNumber(entry.name, "event");
    if (index < 0 || !kept.has(index) || entry.isFolder || entry.size > RecordLimit) {
      return;
    }
    let known = cache.get(index);
    if (!known || known.time !== entry.time || known.size !== entry.size) {
      const answer = await getFile(folder.recordUrl(name, index), RecordLimit);
      if (answer.status !== 200) {
        return;
      }
      known = { time: entry.time, size: entry.size, bytes: answer.bytes ?? new Uint8Array(RecordLimit + 1) };
      cache.set(index, known);
    }
    bytesByIndex[index] = known.bytes;
  }));
  return bytesByIndex;
}

// The checkpoint folders and records, for describeReplay's input.
async function readCheckpointFiles(folder, name, cache, replayListing) {
  const [snapshots, records] = await Promise.all([
    readCheckpointFolder(folder.checkpointFolderUrl(name, "checkpoints"), hasFolder(replayListing, "checkpoints")),
    readCheckpointFolder(folder.checkpointFolderUrl(name, "events"), hasFolder(replayListing, "events")),
  ]);
  const { kept, leftOut } = keptNumbers(snapshots, records);
  return {
    checkpoints: keepNumbered(snapshots, "checkpoint", kept),
    events: keepNumbered(records, "event", kept),
    recordBytes: await readRecords(folder, name, records, kept, cache),
    leftOut,
  };
}

function hasFolder(listing, folderName) {
  return listing.entries.some((entry) => entry.name === folderName && entry.isFolder);
}

// The times of the checkpoint folders as the replay folder lists them, and whether they are old
// enough to be trusted: a folder's time is of whole seconds, so one that changed in the last seconds
// may have changed again under the same time.
function checkpointFolderTimes(listing) {
  const times = ["checkpoints", "events"].map((folderName) =>
    listing.entries.find((entry) => entry.name === folderName && entry.isFolder)?.time ?? null);
  const settled = times.every((time) => time === null || listing.serverTime - time >= FreshFolderMs);
  return { key: times.join(" "), settled };
}

// The checkpoint files: those of the last read again while neither folder changed since, else read.
async function checkpointFilesOf(folder, name, previous, listing) {
  if (!hasFolder(listing, "checkpoints") && !hasFolder(listing, "events")) {
    return null;
  }
  const times = checkpointFolderTimes(listing);
  const last = previous?.checkpointFiles;
  if (last && last.times.settled && last.times.key === times.key) {
    return last;
  }
  return { ...(await readCheckpointFiles(folder, name, previous?.recordCache ?? new Map(), listing)), times };
}

// Reads the replay's files: its folder's listing, then (withCheckpoints) the checkpoint folders it
// lists and their records, and the info file last: the recorder publishes a checkpoint's stream before
// it writes the record, so every record read lies within the offset read after it. previous is the
// last answer for the same replay: its info answer makes the info read conditional, its record cache
// spares the records, and its checkpoint files are kept while the folders' listed times say they did
// not change. Answers { name, folderState: "read"|"gone"|"unreadable", reason, entries, input,
// infoAnswer, recordCache, checkpointFiles, leftOut }, input being what describeReplay and describeListEntry take.
export async function readReplayFiles(folder, name, previous = null, withCheckpoints = false) {
  const recordCache = previous?.recordCache ?? new Map();
  const listing = await readListing(folder.replayFolderUrl(name), FolderListingByteLimit);
  const base = { name, reason: "", entries: [], input: null, infoAnswer: null, recordCache, leftOut: 0 };
  if (listing.missing) {
    return { ...base, folderState: "gone", reason: "the replay folder is not there" };
  }
  if (listing.error) {
    return { ...base, folderState: "unreadable", reason: "cannot read the replay folder: " + listing.error };
  }
  const checkpointFiles = withCheckpoints ? await checkpointFilesOf(folder, name, previous, listing) : null;
  const input = {
    name,
    files: rawEntries(listing),
    checkpoints: checkpointFiles?.checkpoints ?? null,
    events: checkpointFiles?.events ?? null,
    infoBytes: null,
    recordBytes: checkpointFiles?.recordBytes ?? {},
    nowMs: listing.serverTime,
  };
  const result = {
    ...base, folderState: "read", entries: listing.entries, input, checkpointFiles, leftOut: checkpointFiles?.leftOut ?? 0,
  };
  const info = listedFile(listing, name + ".replayinfo");
  // A listed info file that is empty or larger than the reader reads is judged from its size alone.
  if (info === null || info.size === 0 || info.size > RecordLimit) {
    return result;
  }
  const answer = await getFile(folder.infoFileUrl(name), RecordLimit, previous?.infoAnswer ?? null);
  if (answer.status !== 200) {
    return { ...result, reason: "the info file cannot be read: " + answer.reason };
  }
  input.infoBytes = answer.bytes ?? new Uint8Array(RecordLimit + 1);
  return { ...result, infoAnswer: answer };
}
