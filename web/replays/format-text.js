// Text for people: lengths, sizes and dates as replay prints them, and text taken from replay files
// or the server with its control characters shown escaped, so that nothing it holds can reorder,
// hide or break what is around it.

// Bidirectional controls, which would let a name draw its characters in another order.
const BidiControls = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u;

function escapeCharacter(character) {
  const code = character.codePointAt(0);
  switch (character) {
    case "\\":
      return "\\\\";
    case "\n":
      return "\\n";
    case "\t":
      return "\\t";
    case "\r":
      return "\\r";
    case "\x1b":
      return "\\e";
    default:
      break;
  }
  const hex = code.toString(16).padStart(2, "0");
  if (code < 0x20 || code === 0x7f) {
    return "\\x" + hex;
  }
  return "\\u" + hex.padStart(4, "0");
}

// The text with control characters (C0, DEL, C1, bidirectional ones) and backslashes escaped as
// replay prints them: \n, \t, \r, \e, \xNN, \u00NN, \\. Lone surrogates become U+FFFD.
export function displayText(text) {
  let shown = "";
  for (const character of text) {
    const code = character.codePointAt(0);
    const isControl = code < 0x20 || (code >= 0x7f && code <= 0x9f) || BidiControls.test(character);
    if (isControl || character === "\\") {
      shown += escapeCharacter(character);
    } else if (code >= 0xd800 && code <= 0xdfff) {
      shown += "\ufffd";
    } else {
      shown += character;
    }
  }
  return shown;
}

// At most limit characters of displayText, marked when cut: a 1 MiB name is drawn as its start.
export function displayTextCut(text, limit) {
  if (text.length <= limit) {
    return displayText(text);
  }
  const more = text.length - limit;
  return displayText(text.slice(0, limit)) + "… (" + more.toLocaleString("en-US") + " more characters)";
}

// Milliseconds as M:SS.mmm, as replay prints a length (0:10.000, 71582:47.291).
export function formatDuration(ms) {
  if (!Number.isFinite(ms)) {
    return "?";
  }
  const whole = Math.max(0, Math.floor(ms));
  const minutes = Math.floor(whole / 60000);
  const seconds = Math.floor((whole % 60000) / 1000);
  const millis = whole % 1000;
  return minutes + ":" + String(seconds).padStart(2, "0") + "." + String(millis).padStart(3, "0");
}

const SizeUnits = ["KiB", "MiB", "GiB", "TiB", "PiB", "EiB"];

// Bytes as replay prints them: "404448 bytes (395.0 KiB)" when long, "395.0 KiB" when short.
export function formatSize(bytes, long = false) {
  if (!Number.isFinite(bytes) || bytes < 0) {
    return "?";
  }
  let value = bytes;
  let unit = "";
  for (const next of SizeUnits) {
    if (value < 1024) {
      break;
    }
    value /= 1024;
    unit = next;
  }
  const short = unit === "" ? bytes + " B" : value.toFixed(1) + " " + unit;
  return long ? bytes + " bytes" + (unit === "" ? "" : " (" + short + ")") : short;
}

// A time as "2026-12-20 22:41:45 UTC": the server gives whole seconds.
export function formatDate(time) {
  if (!Number.isFinite(time)) {
    return "?";
  }
  const iso = new Date(time).toISOString();
  return iso.slice(0, 10) + " " + iso.slice(11, 19) + " UTC";
}

// A number from a file, or "?" where it is unknown.
export function formatNumber(value) {
  return Number.isFinite(value) ? String(value) : "?";
}
