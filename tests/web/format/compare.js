// The JavaScript reader of the replay format (web/replays/replay-format.js) against the C++ one: unit
// tables for the byte-level decoders, then replays recorded with `replay record` in a fresh folder,
// damaged in many ways, described by `replay info --json`, `replay list --json` and `replay goto --json`
// and by the reader from the same files, compared member by member; locally, and over nginx when it is
// installed.
//
// node compare.js REPLAY_PROGRAM READER [NGINX_PROGRAM]
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [replayProgram, readerPath, nginxArgument] = process.argv.slice(2);
if (!replayProgram || !readerPath) {
    console.error("usage: node compare.js REPLAY_PROGRAM READER [NGINX_PROGRAM]");
    process.exit(2);
}
const R = require(path.resolve(readerPath));

let failures = 0;
let checks = 0;

function show(value) {
    return JSON.stringify(value, (key, item) => (typeof item === "bigint" ? item.toString() + "n" : item));
}

function fail(label, message) {
    ++failures;
    console.log("FAIL " + label + ": " + message);
}

// Whether actual holds every member of expected with an equal value (arrays element by element).
function agrees(actual, expected, where, differences) {
    if (expected !== null && typeof expected === "object") {
        if (actual === null || typeof actual !== "object" || Array.isArray(actual) !== Array.isArray(expected)) {
            differences.push(where + ": expected " + show(expected) + ", got " + show(actual));
            return;
        }
        if (Array.isArray(expected) && expected.length !== actual.length) {
            differences.push(where + ": expected " + expected.length + " elements, got " + actual.length +
                " (" + show(actual) + ")");
            return;
        }
        for (const key of Object.keys(expected)) {
            agrees(actual[key], expected[key], where + "." + key, differences);
        }
        return;
    }
    if (actual !== expected) {
        differences.push(where + ": expected " + show(expected) + ", got " + show(actual));
    }
}

function expectAgrees(label, actual, expected) {
    ++checks;
    const differences = [];
    agrees(actual, expected, "", differences);
    if (differences.length > 0) {
        fail(label, differences.join("; "));
    }
}

// ---------------------------------------------------------------------------------------------------
// Byte forms

function le32(value) {
    const bytes = new Uint8Array(4);
    new DataView(bytes.buffer).setInt32(0, value, true);
    return bytes;
}

function concat(...parts) {
    const total = parts.reduce((sum, part) => sum + part.length, 0);
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const part of parts) {
        bytes.set(part, at);
        at += part.length;
    }
    return bytes;
}

function bytesOf(...values) {
    return Uint8Array.from(values);
}

// An archive string as the plug-in writes it: 8-bit when every unit is below 128, else UTF-16LE.
function archiveString(text, forceWide) {
    let wide = !!forceWide;
    for (let index = 0; index < text.length && !wide; ++index) {
        wide = text.charCodeAt(index) >= 128;
    }
    const units = text.length + 1;
    const body = new Uint8Array(wide ? units * 2 : units);
    for (let index = 0; index < text.length; ++index) {
        const unit = text.charCodeAt(index);
        if (wide) {
            body[2 * index] = unit & 0xff;
            body[2 * index + 1] = unit >> 8;
        } else {
            body[index] = unit;
        }
    }
    return concat(le32(wide ? -units : units), body);
}

// 8-bit archive string of raw bytes (Latin-1 as the plug-in reads it).
function archiveBytes(bytes) {
    return concat(le32(bytes.length + 1), bytes, bytesOf(0));
}

function latin1(text) {
    return Uint8Array.from(text, (character) => character.charCodeAt(0));
}

// ---------------------------------------------------------------------------------------------------
// Unit tables

function archiveStringTable() {
    const cases = [
        ["count 0 is the empty string", le32(0), { ok: true, text: "", length: 4 }],
        ["8-bit text with its NUL", archiveString("abc"), { ok: true, text: "abc", length: 8 }],
        ["8-bit bytes read as Latin-1", archiveBytes(bytesOf(0xe9)), { ok: true, text: "\u00e9" }],
        ["UTF-8 bytes are not decoded", archiveBytes(bytesOf(0xc3, 0xa9)), { ok: true, text: "\u00c3\u00a9" }],
        ["negative count is UTF-16LE", concat(le32(-2), bytesOf(0xe9, 0x00, 0, 0)), { ok: true, text: "\u00e9", length: 8 }],
        ["unpaired surrogate kept", concat(le32(-2), bytesOf(0x00, 0xd8, 0, 0)), { ok: true, text: "\ud800" }],
        ["NUL before the last stays", archiveBytes(bytesOf(0x61, 0, 0x62)), { ok: true, text: "a\u0000b" }],
        ["bytes after the string ignored", concat(archiveString("x"), bytesOf(1, 2, 3)), { ok: true, text: "x", length: 6 }],
        ["count larger than the rest", concat(le32(5), bytesOf(0x61, 0)), { ok: false }],
        ["UTF-16 count larger than the rest", concat(le32(-2), bytesOf(0x61, 0, 0)), { ok: false }],
        ["count -2147483648", concat(le32(-2147483648), new Uint8Array(16)), { ok: false }],
        ["8-bit without its NUL", concat(le32(2), bytesOf(0x61, 0x62)), { ok: false }],
        ["UTF-16 without its NUL", concat(le32(-1), bytesOf(0x61, 0x00)), { ok: false }],
        ["fewer than four bytes", bytesOf(1, 0, 0), { ok: false }],
        ["no bytes", new Uint8Array(0), { ok: false }],
    ];
    for (const [label, bytes, expected] of cases) {
        expectAgrees("archive string: " + label, R.decodeArchiveString(bytes), expected);
    }
}

function members(text) {
    const parsed = R.parseJsonObject(text);
    if (!parsed.ok) return parsed;
    const out = {};
    for (const [name, member] of parsed.members.byName) out[name] = member.kind + ":" + String(member.value);
    return { ok: true, members: out };
}

function jsonTable() {
    const cases = [
        ["", { ok: false, problem: "Null Stream Line: 1 Ch: 0" }],
        ["{}", { ok: true, members: {} }],
        ["{} \n\t\r ", { ok: true, members: {} }],
        ["{}x", { ok: false, problem: "Unexpected additional input found. Line: 1 Ch: 2" }],
        ["{", { ok: false, problem: "Improperly formatted. Line: 1 Ch: 1" }],
        ['"abc"', { ok: false }],
        ["42", { ok: false }],
        ["[1,2]", { ok: false, problem: "the root is not an object" }],
        ["{n:1}", { ok: false, problem: "Invalid Json Token. Check that your member names have quotes around them! Line: 1 Ch: 2" }],
        ["{a:1}", { ok: false, problem: "Invalid Json Token. Line: 1 Ch: 2" }],
        ['{"a":TRUE,"b":fAlSe,"c":nULL}', { ok: true, members: { A: "boolean:true", B: "boolean:false", C: "null:null" } }],
        ['{"a":1,}', { ok: false, problem: "String token expected, but not found. Line: 1 Ch: 8" }],
        ['{"a":[1,]}', { ok: true, members: { A: "array:null" } }],
        ['{"a":[,1]}', { ok: false, problem: "Unknown Error Occurred Line: 1 Ch: 7" }],
        ['{"a" 1}', { ok: false, problem: "Colon token expected, but not found. Line: 1 Ch: 6" }],
        ['{"a":1 "b":2}', { ok: false, problem: "Comma token expected, but not found. Line: 1 Ch: 10" }],
        ['{"a":01}', { ok: false }],
        ['{"a":1.}', { ok: false }],
        ['{"a":+1}', { ok: false }],
        ['{"a":.5}', { ok: false }],
        ['{"a":1e}', { ok: false }],
        ['{"a":-0.5e+3}', { ok: true, members: { A: "number:-500" } }],
        ['{"a":1e400,"b":1e-400}', { ok: true, members: { A: "number:Infinity", B: "number:0" } }],
        ['{"a":"\\u00e9\\ud800"}', { ok: true, members: { A: "string:\u00e9\ud800" } }],
        ['{"a":"\\x"}', { ok: false, problem: "Bad Json escaped char. Line: 1 Ch: 8" }],
        ['{"a":"\\u12g4"}', { ok: false, problem: "Invalid Hexadecimal digit parsed. Line: 1 Ch: 11" }],
        ['{"a":"x\\', { ok: false, problem: "String Token Abruptly Ended. Line: 1 Ch: 8" }],
        ['{"a":"raw\ttab\nfeed"}', { ok: true, members: { A: "string:raw\ttab\nfeed" } }],
        ['{"a":1,"A":2}', { ok: true, members: { A: "number:2" } }],
        ['{"\u00e9":1,"\u00c9":2}', { ok: true, members: { "\u00e9": "number:1", "\u00c9": "number:2" } }],
        ['{"a":}', { ok: true, members: {} }],
        ['{"a":]', { ok: true, members: {} }],
        ['{"a":{"b":[1,true,null,"x"]},"c":[}', { ok: false }],
        ['{"a":[}}', { ok: true, members: { A: "array:null" } }],
        ['{"a":{]}', { ok: false, problem: "String token expected, but not found. Line: 1 Ch: 7" }],
        ['{\n"a":\n1 x}', { ok: false, problem: "Invalid Json Token. Line: 3 Ch: 3" }],
        ["{\"a\":1}\u0000", { ok: false }],
        ["\ufeff{}", { ok: false, problem: "Invalid Json Token. Line: 1 Ch: 1" }],
    ];
    for (const [text, expected] of cases) {
        expectAgrees("json " + show(text), members(text), expected);
    }
    // Bounded work on hostile nesting: half a million levels, closed and unclosed.
    const depth = 500000;
    expectAgrees("json deep nesting", members('{"a":' + "[".repeat(depth) + "]".repeat(depth) + "}"), { ok: true, members: { A: "array:null" } });
    expectAgrees("json deep unclosed", members('{"a":' + "{\"b\":".repeat(depth)), { ok: false });
}

function namesTable() {
    const date = new Date(2024, 2, 9, 7, 5, 3, 42);
    const stored = [
        ["Match 7.2", "Match_7_2"],
        ["a\\b/c.d e%f\u0000g", "a_b_c_d_e_f_g"],
        ["Match_7_2", "Match_7_2"],
        ["%TD", "2024_03_09-07_05_03"],
        ["x%dy", "x3-9-2024y"],
        ["%t", String((7 * 3600 + 5 * 60 + 3) * 1000 + 42)],
        ["v%V", "v77"],
        ["100%", "100_"],
    ];
    for (const [name, expected] of stored) {
        expectAgrees("stored name of " + show(name), R.toStoredName(name, { date, changelist: 77 }), expected);
    }
    const listed = [
        ["cup-final", true], ["", false], [".", false], ["..", false], ["x.y", false], ["a b", false],
        ["%2e", false], ["a/b", false], ["a\\b", false], ["nul\u0000", false], ["ctl\u0001\u001b", true],
        ["\u00e9\u540d", true], ["a".repeat(240), true], ["a".repeat(241), false],
        ["\u00e9".repeat(120), true], ["\u00e9".repeat(121), false], ["\ud800".repeat(80), true], ["\ud800".repeat(81), false],
    ];
    for (const [name, expected] of listed) {
        expectAgrees("listed name " + show(name), R.isListedReplayName(name), expected);
    }
    const numbers = [
        ["event0", "event", 0], ["event12", "event", 12], ["event01", "event", -1], ["eventA", "event", -1],
        ["event", "event", -1], ["event999999999", "event", 999999999], ["event1000000000", "event", -1],
        ["event-1", "event", -1], ["checkpoint3", "checkpoint", 3], ["Event3", "event", -1], ["event3.tmp", "event", -1],
    ];
    for (const [name, prefix, expected] of numbers) {
        expectAgrees("checkpoint number of " + name, R.checkpointNumber(name, prefix), expected);
    }
    const holders = [
        ["process 12 on box", false, "being recorded by process 12 on box"],
        ["process 12 on box, deleting", false, "being deleted by process 12 on box"],
        ["", false, "being recorded by another process"],
        ["process 12 on box", true, "held by another process whose lock file was removed or replaced"],
    ];
    for (const [text, displaced, expected] of holders) {
        expectAgrees("lock holder " + show(text), R.describeLockHolder(text, displaced), expected);
    }
    expectAgrees("replay names of a listing", R.replayNamesOf([
        { name: "b", type: "directory" }, { name: "a.b", type: "directory" }, { name: "A", type: "directory" },
        { name: "c", type: "file" }, { name: "\u00e9", type: "directory" }, { name: "a", type: "directory" }]), ["A", "a", "b", "\u00e9"]);
    expectAgrees("file names", R.replayFileNames("cup"), {
        info: "cup/cup.replayinfo", stream: "cup/cup.demo", finalMarker: "cup/cup.final", keep: "cup/cup.keep",
        lock: "cup/cup.lock", header: "cup/cup.header",
    });
}

function recordTable() {
    const record = (text) => archiveString(text);
    const cases = [
        ["sound", record('{\n\t"group": "checkpoint",\n\t"meta": "11605",\n\t"time1": 500,\n\t"time2": 500\n}'),
            { ok: true, checkpoint: { timeMs: 500, streamOffset: "11605", snapshotFile: "checkpoints/checkpoint4" }, plugin: { time1: 500, streamOffset: "11605" } }],
        ["huge meta kept exact", record('{"group":"checkpoint","meta":"999999999999999999","time1":1,"time2":1}'),
            { ok: true, checkpoint: { streamOffset: "999999999999999999" } }],
        ["meta with a sign", record('{"group":"checkpoint","meta":"-5","time1":1,"time2":1}'),
            { ok: false, problems: ["member meta is not a decimal stream position"], plugin: { streamOffset: "-5" } }],
        ["meta of 19 digits", record('{"group":"checkpoint","meta":"1234567890123456789","time1":1,"time2":1}'),
            { ok: false, problems: ["member meta is not a decimal stream position"], plugin: { streamOffset: "1234567890123456789" } }],
        ["meta past 64 bits, as the plug-in saturates it", record('{"group":"checkpoint","meta":" 99999999999999999999x","time1":1,"time2":1}'),
            { ok: false, plugin: { streamOffset: "9223372036854775807" } }],
        ["times differ", record('{"group":"checkpoint","meta":"1","time1":1,"time2":2}'),
            { ok: false, problems: ["members time1 and time2 differ"] }],
        ["everything wrong", record('{"group":1,"meta":5,"time1":-1,"time2":4294967296}'),
            { ok: false, problems: ['member group is not "checkpoint"', "member meta is not a decimal stream position",
                "member time1 is missing or not a whole number in range", "member time2 is missing or not a whole number in range"],
              plugin: { time1: 0, time2: 0, streamOffset: "0" } }],
        ["fraction: strict damage, plug-in truncates", record('{"group":"checkpoint","meta":"1","time1":4294967295.9,"time2":4294967295.9}'),
            { ok: false, plugin: { time1: 4294967295, time2: 4294967295 } }],
        ["not JSON", record("{"), { ok: false, problems: ["its text is not a JSON object"] }],
        ["no string", bytesOf(9, 0, 0, 0, 1), { ok: false, problems: ["it does not hold a readable string"] }],
        ["empty file", new Uint8Array(0), { ok: false, problems: ["it does not hold a readable string"] }],
        ["larger than 1 MiB", new Uint8Array(R.MAX_RECORD_FILE_BYTES + 1), { ok: false, problems: ["it is larger than 1 MiB"] }],
    ];
    for (const [label, bytes, expected] of cases) {
        expectAgrees("record: " + label, R.readCheckpoint(bytes, 4), expected);
    }
}

function infoTable() {
    const text = (body) => archiveString(body);
    const cases = [
        ["missing", null, { ok: false, problem: "the info file is missing", plugin: { listed: false } }],
        ["empty", new Uint8Array(0), { ok: false, problem: "the info file is damaged: it does not hold a readable string", plugin: { listed: false } }],
        ["length as unsigned", text('{"LengthInMS":-5,"NetworkVersion":4294967295,"Changelist":0,"FriendlyName":"","DemoFileLastOffset":-7}'),
            { ok: true, info: { lengthInMS: -5, lengthMs: 4294967291, networkVersion: 4294967295, demoFileLastOffset: -7 } }],
        ["whole numbers with fraction or exponent", text('{"LengthInMS":5000.0,"NetworkVersion":5e3,"Changelist":0.5e1,"FriendlyName":"","DemoFileLastOffset":0}'),
            { ok: true, info: { lengthInMS: 5000, networkVersion: 5000, changelist: 5 } }],
        ["a bad member is unknown for replay, default or truncated for the plug-in",
            text('{"LengthInMS":5000.7,"NetworkVersion":-0.5,"Changelist":"5","FriendlyName":null,"DemoFileLastOffset":197500.9}'),
            { ok: false, parsed: true, plugin: { lengthInMS: 5000, networkVersion: 0, changelist: 0, friendlyName: "", demoFileLastOffset: 197500 },
              problem: "the info file is damaged: member LengthInMS is missing or not a whole number in range; member NetworkVersion is missing or not a whole number in range; member Changelist is missing or not a whole number in range; member DemoFileLastOffset is missing or not a whole number in range; member FriendlyName is missing or not a string" }],
        ["over the cap", new Uint8Array(R.MAX_RECORD_FILE_BYTES + 1), { ok: false, problem: "the info file is damaged: it is larger than 1 MiB", plugin: { listed: true } }],
    ];
    for (const [label, bytes, expected] of cases) {
        expectAgrees("info: " + label, R.readInfo(bytes), expected);
    }
}

// xorshift32 from a fixed seed, so a failure repeats: random(limit) is an integer from 0 to limit - 1.
function seededRandom(start) {
    let seed = start >>> 0 || 1;
    return (limit) => {
        seed ^= seed << 13;
        seed ^= seed >>> 17;
        seed ^= seed << 5;
        return (seed >>> 0) % limit;
    };
}

// Pieces that JSON readers tend to differ on.
const mutationPieces = ["1e400", "-0", "-1", "0.5", "1.0", "5e3", "1E+2", "2147483648", "-2147483649", "4294967296",
    "4294967295.9", "TRUE", "fAlSe", "NuLl", "nul", '""', '"\\u0000"', "\\ud800", "\\", '"', "{", "}", "[", "]", "[]", "{}",
    ",", ":", " ", "\n", "\t", "\u0000", "\u00e9", "\ud800", "01", "+1", ".5", "1.", "-", "e", '"lengthinms": 1,',
    '"FRIENDLYNAME": "x",', '"meta": "7",', '"TIME1": 1,', '"group": "checkpoint",'];

// A text changed in one to three places (a piece put in or in place of a few units, a unit dropped), as
// the archive string of its file, now and then with a byte of the file itself changed or the file cut.
function mutatedFile(text, random) {
    let mutated = text;
    for (let changes = 1 + random(3); changes > 0; --changes) {
        const at = random(mutated.length + 1);
        const piece = mutationPieces[random(mutationPieces.length)];
        const kind = random(3);
        if (kind === 0) mutated = mutated.slice(0, at) + piece + mutated.slice(at);
        else if (kind === 1) mutated = mutated.slice(0, at) + piece + mutated.slice(at + 1 + random(4));
        else mutated = mutated.slice(0, at) + mutated.slice(at + 1);
    }
    const bytes = archiveString(mutated, random(4) === 0);
    if (random(8) === 0) bytes[random(bytes.length)] = random(256);
    return random(12) === 0 ? bytes.subarray(0, random(bytes.length)) : bytes;
}

// Loaded as a page's <script> loads it (no module object), the reader defines the global ReplayFormat.
function scriptTagTable() {
    const vm = require("vm");
    const page = { Uint8Array, ArrayBuffer, DataView, Map, Set, BigInt, Date };
    vm.createContext(page);
    vm.runInContext(fs.readFileSync(path.resolve(readerPath), "utf8"), page, { filename: "replay-format.js" });
    const reader = page.ReplayFormat;
    expectAgrees("script tag: the global", typeof reader === "object" && reader !== null && typeof reader.describeReplay, "function");
    if (reader) {
        expectAgrees("script tag: a record read", reader.readCheckpoint(archiveString(recordText("7", 9)), 2),
            { ok: true, checkpoint: { timeMs: 9, streamOffset: "7" } });
        expectAgrees("script tag: the same API as require()", Object.keys(reader).sort(), Object.keys(R).sort());
    }
}

// Hostile input: every function answers, never throws, whatever it is given; bytes mutated at random
// (a fixed seed) from a sound info file and record give an answer of the documented shape.
function hostileInputTable() {
    const odd = [undefined, null, 0, -1, 1.5, NaN, "", "x", {}, [], [1], true, Symbol("s"), () => 1,
        { length: 5 }, new ArrayBuffer(3), new Uint16Array([1, 2, 3]), { name: 5, files: "x", events: 7 },
        { name: "n", files: [null, 1, { name: 3 }, { name: "n.demo", size: -5, mtime: 7 }, { name: "n.final", size: 1.5 }],
          checkpoints: [{ name: "checkpoint1", size: 1e300 }], events: { error: 3 }, recordBytes: 5, lock: { state: "held", holder: 9 } }];
    const calls = [
        ["decodeArchiveString", (value) => R.decodeArchiveString(value)],
        ["parseJsonObject", (value) => R.parseJsonObject(value)],
        ["readInfo", (value) => R.readInfo(value)],
        ["readCheckpoint", (value) => R.readCheckpoint(value, value)],
        ["describeReplay", (value) => R.describeReplay(value)],
        ["describeListEntry", (value) => R.describeListEntry(value)],
        ["toStoredName", (value) => (typeof value === "symbol" ? "" : R.toStoredName(value, value))],
        ["isListedReplayName", (value) => R.isListedReplayName(value)],
        ["checkpointNumber", (value) => R.checkpointNumber(value, value)],
        ["describeLockHolder", (value) => R.describeLockHolder(value, value)],
        ["replayNamesOf", (value) => R.replayNamesOf(value)],
    ];
    for (const [name, call] of calls) {
        odd.forEach((value, index) => {
            ++checks;
            try {
                call(value);
            } catch (error) {
                fail("hostile input to " + name + " #" + index, String(error));
            }
        });
    }
    const info = archiveString(infoText({ LengthInMS: "3000", NetworkVersion: "0", Changelist: "0", FriendlyName: '"f"', DemoFileLastOffset: "10" }));
    const record = archiveString(recordText("10", 500));
    // xorshift32: a fixed sequence, so a failure repeats.
    let seed = 2463534242;
    const random = (limit) => {
        seed ^= seed << 13;
        seed ^= seed >>> 17;
        seed ^= seed << 5;
        return (seed >>> 0) % limit;
    };
    expectAgrees("unmutated info and record", [R.readInfo(info).ok, R.readCheckpoint(record, 1).ok], [true, true]);
    let readable = 0;
    for (let round = 0; round < 3000; ++round) {
        const bytes = Uint8Array.from(round % 2 === 0 ? info : record);
        for (let flips = 1 + random(4); flips > 0; --flips) bytes[random(bytes.length)] = random(256);
        const cut = random(4) === 0 ? bytes.subarray(0, random(bytes.length)) : bytes;
        try {
            const answer = round % 2 === 0 ? R.readInfo(cut) : R.readCheckpoint(cut, 1);
            if (typeof answer.ok !== "boolean" || (!answer.ok && typeof answer.problem !== "string")) {
                fail("mutated bytes #" + round, "answered " + show(answer));
            }
            readable += answer.ok ? 1 : 0;
        } catch (error) {
            fail("mutated bytes #" + round, String(error));
        }
    }
    ++checks;
    // Some mutations leave a sound file (a changed digit), most do not: both paths were taken.
    if (readable === 0 || readable === 3000) fail("mutated bytes", readable + " of 3000 read as sound");
}

// ---------------------------------------------------------------------------------------------------
// Replays on disk

const work = fs.mkdtempSync(path.join(os.tmpdir(), "replay-format-"));
const saved = path.join(work, "Saved");
const demos = path.join(saved, "Demos");
const children = [];

function runReplay(args, savedDir) {
    return childProcess.spawnSync(replayProgram, ["--saved-dir", savedDir || saved].concat(args), {
        encoding: "utf8",
        maxBuffer: 64 * 1024 * 1024,
    });
}

function record(name, extra) {
    const result = runReplay(["record", name, "--duration", "3000", "--checkpoint-every", "500"].concat(extra || []));
    if (result.status !== 0) {
        throw new Error("replay record " + name + " failed: " + result.stderr);
    }
}

function folderOf(name) {
    return path.join(demos, name);
}

function fileOf(name, extension) {
    return path.join(folderOf(name), name + extension);
}

// A copy of the replay From under the name To, its files renamed after it, their times kept.
function cloneReplay(from, to) {
    const source = folderOf(from);
    const target = folderOf(to);
    fs.mkdirSync(target);
    for (const entry of fs.readdirSync(source, { withFileTypes: true })) {
        const name = entry.name.startsWith(from + ".") ? to + entry.name.slice(from.length) : entry.name;
        fs.cpSync(path.join(source, entry.name), path.join(target, name), { recursive: true, preserveTimestamps: true });
    }
}

function sleep(ms) {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

// A recorder that keeps recording, started in the background; answers once its second record is there.
function startRecorder(name) {
    const child = childProcess.spawn(replayProgram,
        ["--saved-dir", saved, "record", name, "--realtime", "--duration", "600000", "--checkpoint-every", "500"],
        { stdio: "ignore" });
    children.push(child);
    const deadline = Date.now() + 30000;
    while (!fs.existsSync(path.join(folderOf(name), "events", "event1"))) {
        if (Date.now() > deadline) throw new Error("the recorder of " + name + " wrote no checkpoint in 30 s");
        sleep(50);
    }
    return child;
}

function infoText(fields) {
    const order = ["LengthInMS", "NetworkVersion", "Changelist", "FriendlyName", "DemoFileLastOffset"];
    return "{\n" + order.filter((key) => key in fields).map((key) => "\t\"" + key + "\": " + fields[key]).join(",\n") + "\n}";
}

function publishedOffset(name) {
    return R.readInfo(new Uint8Array(fs.readFileSync(fileOf(name, ".replayinfo")))).info.demoFileLastOffset;
}

function recordText(meta, time1, time2) {
    return "{\n\t\"group\": \"checkpoint\",\n\t\"meta\": \"" + meta + "\",\n\t\"time1\": " + time1 + ",\n\t\"time2\": " + (time2 === undefined ? time1 : time2) + "\n}";
}

function writeRecord(name, index, bytes) {
    fs.writeFileSync(path.join(folderOf(name), "events", "event" + index), bytes);
}

function writeInfo(name, bytes) {
    fs.writeFileSync(fileOf(name, ".replayinfo"), bytes);
}

// An archive string of exactly Size bytes holding a sound info record, padded in its friendly name.
function infoOfSize(size) {
    const head = '{\n\t"LengthInMS": 3000,\n\t"NetworkVersion": 0,\n\t"Changelist": 0,\n\t"FriendlyName": "';
    const tail = '",\n\t"DemoFileLastOffset": 1000\n}';
    return archiveString(head + "p".repeat(size - 4 - 1 - head.length - tail.length) + tail);
}

function recordOfSize(size) {
    const head = '{"group":"checkpoint","meta":"10","time1":500,"time2":500,"pad":"';
    const tail = '"}';
    return archiveString(head + "p".repeat(size - 4 - 1 - head.length - tail.length) + tail);
}

// Each case: a stored name and what to do to its files. Held: a recorder holds its lock.
const hostileNames = ["ctl\u0001\u001b[31m", "nl\nname", "\u00e9\u540d", "a".repeat(240), "-dash", "quote\"mark"];
const unlistedNames = ["x.y", "a b", "%2e", "back\\slash", "a".repeat(241)];

function buildCases() {
    const cases = [];
    const add = (name, setup, extra) => cases.push(Object.assign({ name, setup }, extra || {}));

    add("fin", () => record("fin", ["--friendly-name", "Evening match", "--network-version", "3"]),
        { host: { state: "finished", live: false, infoDamage: "", checkpoints: [{ note: "" }, {}, {}, {}, { usable: true }] } });
    add("named", () => record("named", ["--friendly-name", "tab\t\"q\" \\ \u00e9 \u0001 \u007f \ud83d\ude00",
        "--network-version", "4294967295", "--changelist", "4294967295"]));
    add("nockpt", () => record("nockpt", ["--checkpoint-every", "0"]));
    add("kept", () => {
        cloneReplay("fin", "kept");
        if (runReplay(["keep", "kept"]).status !== 0) throw new Error("replay keep failed");
    });
    add("live", () => {
        const child = startRecorder("live");
        // Stopped, it still holds its lock, and its files stay as both readers see them.
        child.kill("SIGSTOP");
    }, { held: true, host: { state: "recording", live: true } });
    add("dead", async () => {
        const child = startRecorder("dead");
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGKILL");
        // The kernel drops the lock as the process ends.
        await exited;
    }, { host: { state: "abandoned", live: true } });
    const unlocked = (name, ageSeconds) => () => {
        cloneReplay("fin", name);
        fs.rmSync(fileOf(name, ".final"));
        fs.rmSync(fileOf(name, ".lock"));
        const when = new Date(Date.now() - ageSeconds * 1000);
        for (const extension of [".demo", ".replayinfo"]) fs.utimesSync(fileOf(name, extension), when, when);
    };
    add("nolock_recent", unlocked("nolock_recent", 0), { host: { state: "recording", live: true } });
    add("nolock_old", unlocked("nolock_old", 7200), { old: true, host: { state: "abandoned", live: true } });

    const damagedInfo = (name, make, host) => add(name, () => {
        cloneReplay("fin", name);
        writeInfo(name, make(name));
    }, { host });
    const infoBytes = () => new Uint8Array(fs.readFileSync(fileOf("fin", ".replayinfo")));
    damagedInfo("info_truncated", () => infoBytes().slice(0, 60));
    damagedInfo("info_short", () => bytesOf(0x80, 0));
    damagedInfo("info_empty", () => new Uint8Array(0));
    damagedInfo("info_count_zero", () => le32(0));
    damagedInfo("info_corrupt", () => {
        const bytes = infoBytes();
        bytes[4] = 0x78;
        return bytes;
    });
    damagedInfo("info_int32min", () => concat(le32(-2147483648), infoBytes().slice(4)));
    damagedInfo("info_no_nul", () => {
        const bytes = infoBytes();
        bytes[bytes.length - 1] = 0x20;
        return bytes;
    });
    damagedInfo("info_trailing", () => concat(infoBytes(), latin1("garbage after the string")));
    damagedInfo("info_exact_cap", () => infoOfSize(R.MAX_RECORD_FILE_BYTES), { infoDamage: "", demoFileLastOffset: 1000 });
    damagedInfo("info_over_cap", () => infoOfSize(R.MAX_RECORD_FILE_BYTES + 1),
        { infoDamage: "the info file is damaged: it is larger than 1 MiB" });
    damagedInfo("info_members", () => archiveString(infoText({ LengthInMS: "5000.7", NetworkVersion: "-1", Changelist: '"5"',
        FriendlyName: "null", DemoFileLastOffset: "1e3" })));
    damagedInfo("info_huge", () => archiveString(infoText({ LengthInMS: "-5", NetworkVersion: "4294967295", Changelist: "4294967296",
        FriendlyName: '"x"', DemoFileLastOffset: "1e400" })));
    damagedInfo("info_fraction", () => archiveString(infoText({ LengthInMS: "2999.5", NetworkVersion: "7.9", Changelist: "8",
        FriendlyName: '"f"', DemoFileLastOffset: "2147483647.5" })));
    damagedInfo("info_negative_offset", () => archiveString(infoText({ LengthInMS: "3000", NetworkVersion: "0", Changelist: "0",
        FriendlyName: '""', DemoFileLastOffset: "-7" })));
    damagedInfo("info_whole_forms", (name) => archiveString(infoText({ LengthInMS: "3000.0", NetworkVersion: "5e3", Changelist: "0.5e1",
        FriendlyName: '"w"', DemoFileLastOffset: String(publishedOffset("fin")) + ".000" })));
    damagedInfo("info_missing_members", () => archiveString('{"LengthInMS": 3000}'));
    damagedInfo("info_case", () => archiveString('{"lengthinms": 1, "LENGTHINMS": 2500, "networkversion": 2, "CHANGELIST": 3, ' +
        '"friendlyname": "lower", "demofilelastoffset": ' + publishedOffset("fin") + ', "Extra": {"deep": ' + "[".repeat(2000) +
        "]".repeat(2000) + '}, "Lit": TRUE, "N": NuLL}'));
    damagedInfo("info_dupe_kind", () => archiveString(infoText({ LengthInMS: "3000", NetworkVersion: "0", Changelist: "0",
        FriendlyName: '"d"', DemoFileLastOffset: "10" }).replace("\n}", ',\n\t"lengthInMs": "3000"\n}')));
    damagedInfo("info_root_array", () => archiveString("[1, 2]"));
    damagedInfo("info_deep", () => archiveString('{"LengthInMS": 3000, "NetworkVersion": 0, "Changelist": 0, "FriendlyName": "deep", ' +
        '"DemoFileLastOffset": 5, "X": ' + "[".repeat(250000) + "]".repeat(250000) + "}"));
    damagedInfo("info_deep_unclosed", () => archiveString('{"LengthInMS": 3000, "X": ' + "[".repeat(400000)));
    damagedInfo("info_utf16", () => archiveString(infoText({ LengthInMS: "3000", NetworkVersion: "0", Changelist: "0",
        FriendlyName: '"lone \ud800 high, \udc00 low, nul \u0000, pair \ud83d\ude00, escaped \\ud801 \\u0007 \\u00e9"',
        DemoFileLastOffset: "10" }), true));
    damagedInfo("info_latin1", () => archiveBytes(concat(latin1('{"LengthInMS": 3000, "NetworkVersion": 0, "Changelist": 0, ' +
        '"FriendlyName": "'), bytesOf(0xe9, 0x20, 0xc3, 0xa9, 0x20, 0x85, 0x20, 0x9b), latin1('", "DemoFileLastOffset": 10}'))));
    add("info_missing", () => {
        cloneReplay("fin", "info_missing");
        fs.rmSync(fileOf("info_missing", ".replayinfo"));
    });

    const damagedRecords = (name, change, host) => add(name, () => {
        cloneReplay("fin", name);
        change(name, publishedOffset(name));
    }, { host });
    damagedRecords("rec_truncated", (name) => writeRecord(name, 1, fs.readFileSync(path.join(folderOf(name), "events", "event1")).subarray(0, 20)));
    damagedRecords("rec_corrupt", (name) => writeRecord(name, 1, archiveString(recordText("10", 500).replace("{", "["))));
    damagedRecords("rec_empty", (name) => writeRecord(name, 2, new Uint8Array(0)));
    damagedRecords("rec_over_cap", (name) => writeRecord(name, 1, recordOfSize(R.MAX_RECORD_FILE_BYTES + 1)),
        { checkpoints: [{}, { note: "damaged record", timeMs: -1 }, {}, {}, {}] });
    damagedRecords("rec_exact_cap", (name) => writeRecord(name, 1, recordOfSize(R.MAX_RECORD_FILE_BYTES)),
        { checkpoints: [{}, { note: "", timeMs: 500, streamOffset: "10" }, {}, {}, {}] });
    damagedRecords("rec_meta_forms", (name) => {
        writeRecord(name, 0, archiveString(recordText("+5", 500)));
        writeRecord(name, 1, archiveString(recordText(" 5", 1000)));
        writeRecord(name, 2, archiveString(recordText("-5", 1500)));
        writeRecord(name, 3, archiveString(recordText("0000000000000000001", 2000)));
        writeRecord(name, 4, archiveString(recordText("000000000000000012", 2500)));
    });
    damagedRecords("rec_huge_meta", (name) => writeRecord(name, 2, archiveString(recordText("999999999999999999", 1500))),
        { checkpoints: [{}, {}, { streamOffset: "999999999999999999" }, {}, {}] });
    damagedRecords("rec_past_published", (name, offset) => writeRecord(name, 3, archiveString(recordText(String(offset + 1), 2000))),
        { checkpoints: [{}, {}, {}, { note: "past the published offset: not usable, the replay is finished" }, {}] });
    damagedRecords("rec_at_published", (name, offset) => writeRecord(name, 3, archiveString(recordText(String(offset), 2000))));
    add("rec_past_published_live", () => {
        cloneReplay("fin", "rec_past_published_live");
        const name = "rec_past_published_live";
        fs.rmSync(fileOf(name, ".final"));
        fs.rmSync(fileOf(name, ".lock"));
        writeRecord(name, 4, archiveString(recordText(String(publishedOffset(name) + 100), 2500)));
    });
    damagedRecords("rec_past_stream_end", (name) => {
        const demo = fileOf(name, ".demo");
        const times = fs.statSync(demo);
        fs.truncateSync(demo, 100000);
        fs.utimesSync(demo, times.atime, times.mtime);
    });
    damagedRecords("rec_times_differ", (name) => writeRecord(name, 1, archiveString(recordText("10", 1000, 1001))));
    damagedRecords("rec_group", (name) => writeRecord(name, 1, archiveString(recordText("10", 1000).replace('"checkpoint"', '"Checkpoint"'))));
    damagedRecords("rec_time_kinds", (name) => writeRecord(name, 1, archiveString('{"group": "checkpoint", "meta": "10", "time1": "500", "time2": -1}')));
    damagedRecords("rec_case_dupes", (name) => writeRecord(name, 1, archiveString('{"GROUP": "checkpoint", "Meta": "7", "meta": "8", "TIME1": 9, "time2": 9, "Time2": 9}')));
    damagedRecords("rec_no_record", (name) => fs.rmSync(path.join(folderOf(name), "events", "event2")));
    damagedRecords("rec_no_snapshot", (name) => fs.rmSync(path.join(folderOf(name), "checkpoints", "checkpoint2")));
    damagedRecords("rec_odd_names", (name) => {
        const events = path.join(folderOf(name), "events");
        const snapshots = path.join(folderOf(name), "checkpoints");
        for (const other of ["event01", "eventA", "event1000000000", "event3.tmp", "Event2"]) {
            fs.writeFileSync(path.join(events, other), archiveString(recordText("1", 1)));
        }
        fs.mkdirSync(path.join(events, "event7"));
        fs.writeFileSync(path.join(snapshots, "checkpoint9"), "snapshot without a record");
        fs.writeFileSync(path.join(events, "event999999999"), archiveString(recordText("1", 1)));
    });
    damagedRecords("rec_no_events_folder", (name) => fs.rmSync(path.join(folderOf(name), "events"), { recursive: true }));
    damagedRecords("info_is_folder", (name) => {
        fs.rmSync(fileOf(name, ".replayinfo"));
        fs.mkdirSync(fileOf(name, ".replayinfo"));
    }, { infoDamage: "the info file is missing" });
    damagedRecords("events_is_file", (name) => {
        fs.rmSync(path.join(folderOf(name), "events"), { recursive: true });
        fs.writeFileSync(path.join(folderOf(name), "events"), "not a folder");
    }, { checkpoints: [{ note: "no record" }, {}, {}, {}, {}] });
    damagedRecords("final_is_folder", (name) => {
        fs.rmSync(fileOf(name, ".final"));
        fs.mkdirSync(fileOf(name, ".final"));
    }, { live: true, state: "abandoned" });
    damagedRecords("stream_unpublished", (name) => {
        fs.appendFileSync(fileOf(name, ".demo"), Buffer.alloc(100, 7));
    }, { unpublishedBytes: 100 });
    damagedRecords("stream_missing", (name) => fs.rmSync(fileOf(name, ".demo")));
    damagedRecords("header_missing", (name) => fs.rmSync(fileOf(name, ".header")));
    damagedRecords("unfinished_locked_free", (name) => fs.rmSync(fileOf(name, ".final")));

    for (const name of hostileNames) {
        add(name, () => cloneReplay("fin", name));
    }
    for (const name of unlistedNames) {
        add(name, () => cloneReplay("fin", name), { unlisted: true });
    }
    add("no_info_folder", () => fs.mkdirSync(folderOf("no_info_folder")));

    // Texts mutated at random from sound ones, so that the two readers meet texts nobody wrote by hand.
    const random = seededRandom(977);
    const soundInfo = infoText({ LengthInMS: "3000", NetworkVersion: "7", Changelist: "8", FriendlyName: '"fuzz"', DemoFileLastOffset: "50" });
    for (let index = 0; index < 80; ++index) {
        const name = "fuzz_info_" + index;
        add(name, () => {
            fs.mkdirSync(folderOf(name));
            fs.writeFileSync(fileOf(name, ".demo"), Buffer.alloc(100, 1));
            fs.writeFileSync(fileOf(name, ".replayinfo"), mutatedFile(soundInfo, random));
        }, { localOnly: true });
    }
    add("fuzz_records", () => {
        const name = "fuzz_records";
        fs.mkdirSync(folderOf(name));
        fs.mkdirSync(path.join(folderOf(name), "events"));
        fs.writeFileSync(fileOf(name, ".demo"), Buffer.alloc(100, 1));
        writeInfo(name, archiveString(infoText({ LengthInMS: "3000", NetworkVersion: "0", Changelist: "0", FriendlyName: '""', DemoFileLastOffset: "60" })));
        for (let index = 0; index < 200; ++index) {
            writeRecord(name, index, mutatedFile(recordText("50", 500), random));
        }
    }, { localOnly: true });
    return cases;
}

// Gives the stream and info files of every replay but the old ones the time of now, so that a replay
// judged by the age of its files is far from the 60 s at which it counts as dead while both readers
// look, however slow they are (each case is freshened again just before it is compared).
function freshen(cases) {
    const now = new Date();
    for (const testCase of cases) {
        if (testCase.old) continue;
        for (const extension of [".demo", ".replayinfo"]) {
            const file = fileOf(testCase.name, extension);
            if (fs.existsSync(file)) fs.utimesSync(file, now, now);
        }
    }
}

// A folder's entries as nginx's JSON listing gives them, from the local files.
function localListing(folder) {
    let entries;
    try {
        entries = fs.readdirSync(folder, { withFileTypes: true });
    } catch (error) {
        // A folder that is not there is no folder; one that cannot be listed is an error, never empty.
        return error.code === "ENOENT" ? null : { error: error.code === "ENOTDIR" ? "Not a directory" : error.message };
    }
    return entries.map((entry) => {
        const stat = fs.statSync(path.join(folder, entry.name));
        const item = { name: entry.name, type: entry.isDirectory() ? "directory" : entry.isFile() ? "file" : "other", mtimeMs: stat.mtimeMs };
        if (!entry.isDirectory()) item.size = stat.size;
        return item;
    });
}

function readMaybe(file) {
    try {
        return new Uint8Array(fs.readFileSync(file));
    } catch (error) {
        return null;
    }
}

// The reader's input for a replay on local disk. The lock's state is what the case set up.
function localInput(name, held) {
    const folder = folderOf(name);
    const listing = localListing(folder);
    const files = Array.isArray(listing) ? listing : [];
    const events = localListing(path.join(folder, "events"));
    const input = {
        name,
        files,
        checkpoints: localListing(path.join(folder, "checkpoints")),
        events,
        infoBytes: readMaybe(fileOf(name, ".replayinfo")),
        recordBytes: {},
        nowMs: Date.now(),
    };
    for (const entry of Array.isArray(events) ? events : []) {
        const index = R.checkpointNumber(entry.name, "event");
        if (index >= 0 && entry.type !== "directory") input.recordBytes[index] = readMaybe(path.join(folder, "events", entry.name));
    }
    const lockFile = fileOf(name, ".lock");
    if (held) {
        input.lock = { state: "held", holder: R.describeLockHolder(fs.readFileSync(lockFile, "utf8")) };
    } else if (fs.existsSync(lockFile)) {
        input.lock = { state: "free" };
    }
    return input;
}

// The host's JSON text, with the 64-bit stream positions kept exact as decimal strings.
function parseHostJson(text) {
    return JSON.parse(text.replace(/"streamOffset": (-?[0-9]+)/g, '"streamOffset": "$1"'));
}

// The text as the host's UTF-8 output carries it: unpaired surrogates become U+FFFD.
function asHostText(value) {
    if (typeof value === "string") return value.toWellFormed();
    if (Array.isArray(value)) return value.map(asHostText);
    if (value && typeof value === "object") {
        const out = {};
        for (const key of Object.keys(value)) out[key] = asHostText(value[key]);
        return out;
    }
    return value;
}

function compareInfo(label, name, description, savedDir, expected) {
    const result = runReplay(["info", "--json", "--", name], savedDir);
    let host;
    try {
        host = parseHostJson(result.stdout);
    } catch (error) {
        fail(label, "replay info printed no JSON (exit " + result.status + "): " + result.stdout + result.stderr);
        return;
    }
    expectAgrees(label, asHostText(description), host);
    if (expected) {
        // The case set up what it meant to, so that the two readers agree on something that matters.
        expectAgrees(label + " as set up", host, expected);
    }
    const readerFails = description.problems.length > 0;
    if ((result.status === 1) !== readerFails) {
        fail(label, "replay info exited with " + result.status + " but the reader found problems " + show(description.problems));
    }
}

function compareList(label, entries, savedDir, extra) {
    const result = runReplay(["list", "--json"].concat(extra || []), savedDir);
    let host;
    try {
        host = JSON.parse(result.stdout);
    } catch (error) {
        fail(label, "replay list printed no JSON (exit " + result.status + "): " + result.stdout + result.stderr);
        return;
    }
    const byName = new Map(entries.map((entry) => [entry.name, entry]));
    // Both in the host's order, which the reader's names sort into by themselves.
    const hostNames = host.map((entry) => entry.name);
    const readerNames = Array.from(byName.keys()).sort().map((name) => name.toWellFormed());
    expectAgrees(label + " names", readerNames, hostNames);
    for (const entry of host) {
        expectAgrees(label + " " + show(entry.name), asHostText(byName.get(entry.name)), entry);
    }
}

// The plug-in's seek by time, as `replay goto` reports it, against the reader's seekByTime.
function compareSeeks(cases) {
    const seeking = /^(fin|nockpt|kept|dead|rec_|info_(members|huge|negative_offset|case|over_cap|empty|corrupt|fraction)|fuzz_records)/;
    for (const testCase of cases) {
        if (!seeking.test(testCase.name)) continue;
        const input = localInput(testCase.name, testCase.held);
        for (const timeMs of [0, 750, 1500, 4294967295]) {
            const label = "seek " + show(testCase.name) + " to " + timeMs + " ms";
            const result = runReplay(["goto", "--json", "--time", String(timeMs), "--", testCase.name]);
            let host;
            try {
                host = JSON.parse(result.stdout.replace(/"streamPosition": (-?[0-9]+)/g, '"streamPosition": "$1"'));
            } catch (error) {
                fail(label, "replay goto printed no JSON (exit " + result.status + "): " + result.stdout + result.stderr);
                continue;
            }
            if (host.result === undefined) {
                // The replay could not be opened for playback: nothing to compare.
                continue;
            }
            const seek = R.seekByTime(input, timeMs);
            const expected = { result: host.result, reached: host.reached };
            for (const key of ["checkpointIndex", "checkpointTimeMs", "timePastCheckpointMs", "streamPosition"]) {
                if (key in host) expected[key] = host[key];
            }
            expectAgrees(label, seek, expected);
        }
    }
}

function listEntriesLocal(heldNames, filter) {
    const entries = [];
    for (const entry of localListing(demos)) {
        if (entry.type !== "directory") continue;
        const input = localInput(entry.name, heldNames.has(entry.name));
        input.filter = filter;
        const listed = R.describeListEntry(input);
        if (listed) entries.push(listed);
    }
    return entries;
}

// ---------------------------------------------------------------------------------------------------
// Over nginx

function findNginx() {
    for (const candidate of [nginxArgument, "/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"]) {
        if (candidate && fs.existsSync(candidate)) return candidate;
    }
    return null;
}

function freePort() {
    const script = "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close();});";
    return Number(childProcess.execFileSync(process.execPath, ["-e", script], { encoding: "utf8" }).trim());
}

function pause(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// nginx serving the saved-data folder at /Saved/ on a free loopback port, or null when it does not start.
async function startNginx(program) {
    const home = path.join(work, "nginx");
    fs.mkdirSync(home, { recursive: true });
    for (let attempt = 0; attempt < 5; ++attempt) {
        const port = freePort();
        const config = path.join(home, "nginx.conf");
        fs.writeFileSync(config, [
            "daemon off;", "master_process off;", 'pid "' + home + '/nginx.pid";', 'error_log "' + home + '/error.log" warn;',
            "events { worker_connections 1024; }", "http {", '    access_log off;',
            '    client_body_temp_path "' + home + '/body";', '    proxy_temp_path "' + home + '/proxy";',
            '    fastcgi_temp_path "' + home + '/fastcgi";', '    uwsgi_temp_path "' + home + '/uwsgi";',
            '    scgi_temp_path "' + home + '/scgi";', "    default_type application/octet-stream;",
            "    server {", "        listen 127.0.0.1:" + port + ";", "        location /Saved/ {",
            '            alias "' + saved + '/";', "            autoindex on;", "            autoindex_format json;",
            "        }", "    }", "}", ""].join("\n"));
        const child = childProcess.spawn(program, ["-p", home + "/", "-c", config, "-e", home + "/error.log"], { stdio: "ignore" });
        children.push(child);
        const url = "http://127.0.0.1:" + port + "/Saved";
        // Another process may take the free port first: nginx then exits, and another port is tried.
        for (const deadline = Date.now() + 10000; Date.now() < deadline && child.exitCode === null;) {
            try {
                if ((await fetch(url + "/")).status === 200) return { child, url };
            } catch (error) {
                await pause(50);
            }
        }
        if (child.exitCode === null) child.kill("SIGTERM");
    }
    return null;
}

async function fetchBytes(url) {
    const answer = await fetch(url);
    if (answer.status === 404) return null;
    if (!answer.ok) throw new Error("GET " + url + ": HTTP status " + answer.status);
    return new Uint8Array(await answer.arrayBuffer());
}

async function fetchListing(url) {
    const answer = await fetch(url);
    if (answer.status === 404) return null;
    if (!answer.ok) return { error: "HTTP status " + answer.status };
    return answer.json();
}

async function compareOverNginx(cases) {
    const program = findNginx();
    if (!program) {
        console.log("SKIP over nginx: nginx is not installed (Debian package nginx-light)");
        return;
    }
    const server = await startNginx(program);
    if (!server) {
        fail("nginx", "it did not start: " + (fs.existsSync(path.join(work, "nginx", "error.log")) ? fs.readFileSync(path.join(work, "nginx", "error.log"), "utf8") : ""));
        return;
    }
    const demosUrl = server.url + "/Demos/";
    freshen(cases);
    for (const testCase of cases) {
        if (testCase.unlisted || testCase.localOnly) continue;
        freshen([testCase]);
        const description = await R.loadReplay(fetchBytes, fetchListing, demosUrl, testCase.name, Date.now());
        compareInfo("over nginx, info " + show(testCase.name), testCase.name, description, server.url);
    }
    freshen(cases);
    const listing = await fetchListing(demosUrl);
    const entries = [];
    for (const name of R.replayNamesOf(listing)) {
        const folderUrl = demosUrl + encodeURIComponent(name) + "/";
        const files = await fetchListing(folderUrl);
        const info = (files || []).find((file) => file.name === name + ".replayinfo");
        const infoBytes = info && info.size <= R.MAX_RECORD_FILE_BYTES ? await fetchBytes(folderUrl + encodeURIComponent(info.name)) : null;
        const listed = R.describeListEntry({ name, files: files || [], infoBytes, nowMs: Date.now() });
        if (listed) entries.push(listed);
    }
    compareList("over nginx, list", entries, server.url);
    server.child.kill("SIGTERM");
}

// ---------------------------------------------------------------------------------------------------

function stopChildren() {
    for (const child of children) {
        if (child.exitCode === null && child.signalCode === null) {
            child.kill("SIGCONT");
            child.kill("SIGTERM");
        }
    }
}

async function main() {
    const started = Date.now();
    archiveStringTable();
    jsonTable();
    namesTable();
    recordTable();
    infoTable();
    hostileInputTable();
    scriptTagTable();

    fs.mkdirSync(saved);
    const cases = buildCases();
    for (const testCase of cases) await testCase.setup();
    const held = new Set(cases.filter((testCase) => testCase.held).map((testCase) => testCase.name));
    freshen(cases);

    for (const testCase of cases) {
        if (testCase.unlisted) continue;
        freshen([testCase]);
        compareInfo("info " + show(testCase.name), testCase.name, R.describeReplay(localInput(testCase.name, testCase.held)), saved,
            testCase.host);
    }
    compareSeeks(cases);
    console.log("compared locally after " + Math.round((Date.now() - started) / 1000) + " s");
    freshen(cases);
    compareList("list", listEntriesLocal(held, {}));
    freshen(cases);
    compareList("list --network-version 3", listEntriesLocal(held, { networkVersion: 3 }), saved, ["--network-version", "3"]);
    await compareOverNginx(cases);
    console.log("compared over nginx after " + Math.round((Date.now() - started) / 1000) + " s");
}

main()
    .catch((error) => fail("the test", error && error.stack ? error.stack : String(error)))
    .finally(() => {
        stopChildren();
        // REPLAY_FORMAT_KEEP=1 keeps the replays of a passing run to look at.
        if (failures === 0 && !process.env.REPLAY_FORMAT_KEEP) fs.rmSync(work, { recursive: true, force: true });
        else console.log("the replays are kept in " + work);
        console.log(checks + " checks, " + failures + " failed");
        process.exit(failures === 0 ? 0 : 1);
    });
