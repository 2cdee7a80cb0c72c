// The info file and the checkpoint records of a replay, as this page uses them: fetched with a bound
// on their size, and read by the format reader.

import { parseInfo, parseRecord } from "./replay-format-shim.js";

// Larger info files and records are damaged without being read, as replay takes them.
export const RecordByteLimit = 1048576;

const TooLarge = "it is larger than 1 MiB";

// The info record from a GET answer whose body was read up to RecordByteLimit (bytes null when it
// held more). Answers { info, damage }: info's members are null where unknown, damage is empty
// unless the file is damaged (info is then null).
export function infoFromAnswer(answer) {
  if (answer.bytes === null) {
    return { info: null, damage: TooLarge };
  }
  const read = parseInfo(answer.bytes);
  return read.damage ? { info: null, damage: read.damage } : { info: read.info, damage: "" };
}

// A checkpoint record from a GET answer, as infoFromAnswer. Answers { timeMs, streamOffset, damage }.
export function recordFromAnswer(answer) {
  if (answer.bytes === null) {
    return { timeMs: null, streamOffset: null, damage: TooLarge };
  }
  return parseRecord(answer.bytes);
}
