// Folder listings as nginx writes them with "autoindex_format json": a JSON array of
// { "name", "type", "mtime", "size" } objects. Read strictly, as the host reads them: an answer that
// is not such an array makes the folder unreadable, never empty.

import { getFile } from "./http.js";
import { isFolderName } from "./saved-folder.js";

const EntryTypes = new Set(["directory", "file", "other"]);

function entryFrom(item) {
  if (item === null || typeof item !== "object" || Array.isArray(item)) {
    return { error: "an entry is not an object" };
  }
  const { name, type, mtime, size } = item;
  if (typeof name !== "string" || !EntryTypes.has(type) || typeof mtime !== "string") {
    return { error: "an entry has no name, type or mtime of its kind" };
  }
  const time = Date.parse(mtime);
  if (!Number.isFinite(time)) {
    return { error: "an entry's mtime is not a date" };
  }
  const isFolder = type === "directory";
  if (!isFolder && !(typeof size === "number" && Number.isSafeInteger(size) && size >= 0)) {
    return { error: "a file entry has no size" };
  }
  return { entry: { name, isFolder, time, size: isFolder ? null : size, raw: { name, type, mtime, size } } };
}

// Parses a listing's bytes. Answers { entries, skipped } or { error }; each entry is { name, isFolder,
// time, size, raw }, raw holding nginx's members as the format reader takes them. Entries whose names
// no folder can hold ("..", a "/" in it, ...) are counted in skipped and left out.
function parseListing(bytes) {
  let items;
  try {
    items = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    return { error: "the answer is not a JSON folder listing" };
  }
  if (!Array.isArray(items)) {
    return { error: "the answer is not a JSON array" };
  }
  const entries = [];
  let skipped = 0;
  for (const item of items) {
    const { entry, error } = entryFrom(item);
    if (error) {
      return { error };
    }
    if (isFolderName(entry.name)) {
      entries.push(entry);
    } else {
      skipped += 1;
    }
  }
  return { entries, skipped };
}

// Reads the listing of a folder URL (ending in "/"). Answers { entries, skipped, serverTime },
// { missing: true } for a 404 or 410, or { error } naming what went wrong.
export async function readListing(url, byteLimit) {
  const answer = await getFile(url, byteLimit);
  if (answer.status === 404 || answer.status === 410) {
    return { missing: true, serverTime: answer.serverTime };
  }
  if (answer.status !== 200 || answer.bytes === null) {
    return { error: answer.reason || "HTTP status " + answer.status, serverTime: answer.serverTime };
  }
  return { ...parseListing(answer.bytes), serverTime: answer.serverTime };
}
