// The checkpoints of one replay, as a player counts them: records read in number order, a missing
// record or one whose stream position is not published yet ending the list, a damaged record kept as
// a checkpoint that cannot be used. Records never change once written, so each is read once.

import { readListing } from "./folder-listing.js";
import { getFile } from "./http.js";
import { RecordByteLimit, recordFromAnswer } from "./replay-records.js";

const CheckpointListingByteLimit = 16 * 1048576;
// More records than this are not read; the page says how many it left out.
export const MaxCheckpointsRead = 2000;

const NumberedName = /^(checkpoint|event)(0|[1-9][0-9]{0,9})$/u;

// The numbers of the files "checkpointK" or "eventK" in a listing (K decimal without leading zeros;
// other names are not this layout's and are ignored), mapped to their entries.
function numberedEntries(listing) {
  const numbered = new Map();
  for (const entry of listing.entries ?? []) {
    const match = NumberedName.exec(entry.name);
    if (match && !entry.isFolder && Number(match[2]) <= 2147483647) {
      numbered.set(Number(match[2]), entry);
    }
  }
  return numbered;
}

async function readFolder(url) {
  const listing = await readListing(url, CheckpointListingByteLimit);
  if (listing.missing) {
    return { numbered: new Map() };
  }
  if (listing.error) {
    return { numbered: new Map(), error: "cannot read the checkpoint folder " + url + ": " + listing.error };
  }
  return { numbered: numberedEntries(listing) };
}

// Reads the checkpoint folders and the records not read before (cache: index -> { entry, record }).
// Answers { snapshots, records, error, indices, leftOut }.
export async function readCheckpointFiles(folder, name, cache) {
  const [snapshots, records] = await Promise.all([
    readFolder(folder.checkpointFolderUrl(name, "checkpoints")),
    readFolder(folder.checkpointFolderUrl(name, "events")),
  ]);
  const all = [...new Set([...snapshots.numbered.keys(), ...records.numbered.keys()])].sort((a, b) => a - b);
  const indices = all.slice(0, MaxCheckpointsRead);
  await Promise.all(indices.filter((index) => records.numbered.has(index)).map(async (index) => {
    const entry = records.numbered.get(index);
    const known = cache.get(index);
    if (known && known.entry.time === entry.time && known.entry.size === entry.size) {
      return;
    }
    const answer = await getFile(folder.recordUrl(name, index), RecordByteLimit);
    const record = answer.status === 200
      ? recordFromAnswer(answer)
      : { timeMs: null, streamOffset: null, damage: "its record cannot be read: " + answer.reason };
    cache.set(index, { entry, record });
  }));
  return {
    snapshots: snapshots.numbered,
    records: records.numbered,
    error: snapshots.error || records.error || "",
    indices,
    leftOut: all.length - indices.length,
  };
}

function noteFor(record, snapshot, published, streamSize, finished) {
  if (record.damage) {
    return { note: record.damage, ends: false };
  }
  if (published !== null && record.streamOffset > published) {
    const why = finished ? "not usable, the replay is finished" : "not usable yet";
    return { note: "past the published offset: " + why, ends: true };
  }
  if (!snapshot) {
    return { note: "no snapshot", ends: false };
  }
  if (streamSize !== null && record.streamOffset > streamSize) {
    return { note: "past the end of the stream file", ends: false };
  }
  return { note: "", ends: false };
}

// The checkpoints in number order with what a player makes of each: { index, timeMs, streamOffset,
// snapshotBytes, usable, note }. published is the published offset (null when unknown: then none is
// usable), streamSize the stream file's size (null when missing).
export function judgeCheckpoints(files, cache, published, streamSize, finished) {
  const checkpoints = [];
  let endedBy = null;
  for (const index of files.indices) {
    const snapshot = files.snapshots.get(index) ?? null;
    const recordFile = files.records.has(index);
    const record = recordFile ? cache.get(index)?.record : null;
    const base = {
      index,
      timeMs: record && !record.damage ? record.timeMs : null,
      streamOffset: record && !record.damage ? record.streamOffset : null,
      snapshotBytes: snapshot ? snapshot.size : null,
    };
    let note;
    let ends = false;
    if (endedBy !== null) {
      note = "after checkpoint " + endedBy + ", which ends the list: a player does not reach it";
    } else if (!recordFile || !record) {
      note = "no record: a snapshot without its record is not a checkpoint";
      ends = true;
    } else {
      ({ note, ends } = noteFor(record, snapshot, published, streamSize, finished));
    }
    if (ends && endedBy === null) {
      endedBy = index;
    }
    checkpoints.push({ ...base, note, usable: note === "" && published !== null });
  }
  return checkpoints;
}
