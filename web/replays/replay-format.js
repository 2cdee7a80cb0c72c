/*
 * replay-format.js: a reader of the replay-streaming plug-in's on-disk format (docs/format.md) for a web
 * page, in plain JavaScript with no dependencies. Loaded with a <script> tag it defines the global
 * `ReplayFormat`; in Node, `require()` gives the same object. Every function is pure: bytes and listings
 * in, plain objects out. Nothing here throws on hostile input; work is linear in the input's size.
 *
 * It reads a replay as `replay info --json` and `replay list --json` describe it: strictly, as the
 * command-line host does (a number that is not a whole number in its member's range is damage), and it
 * also gives what the plug-in itself would take from the same bytes (`plugin`), which is what a player
 * or `EnumerateStreams` sees.
 *
 * Numbers: every value is a JavaScript number, exact, except a checkpoint's stream position (a signed
 * 64-bit decimal in the record's `meta`), which is given as a decimal string (`streamOffset`), since it
 * may pass 2^53. Texts (names, friendly names, notes) are plain strings, never HTML: control characters,
 * NULs and unpaired surrogates are kept as the file holds them, for the page to show safely.
 *
 * Bytes may be given as a Uint8Array (a Node Buffer is one), any other typed array or DataView, or an
 * ArrayBuffer (what fetch's arrayBuffer() gives).
 *
 * API
 *
 *   ReplayFormat.MAX_RECORD_FILE_BYTES      1048576: an info file or checkpoint record larger than this
 *                                           is damaged ("larger than 1 MiB") and is not to be read.
 *   ReplayFormat.MAX_STORED_NAME_BYTES      240: the longest stored name (UTF-8 bytes) that is listed.
 *   ReplayFormat.ABANDONED_RECORDING_SECONDS  60: a replay judged by age is dead after this quiet time.
 *
 *   decodeArchiveString(bytes) -> { ok: true, text, length } | { ok: false, problem }
 *       The one archive string at the start of bytes (a Uint8Array): a signed 32-bit little-endian
 *       count, then 8-bit (Latin-1) text for a positive count, UTF-16LE for a negative one, the last unit
 *       NUL. `length` is the number of bytes it took; bytes after it are ignored.
 *   parseJsonObject(text) -> { ok: true, members } | { ok: false, problem }
 *       The project's JSON reader's reading of text: `members.get(name)` gives the member of that name
 *       (ASCII letters compared in any case; a later member of the same name replaces an earlier one)
 *       as { kind: "string"|"number"|"boolean"|"null"|"object"|"array", value }. Only the root object's
 *       own members are kept; nested containers are checked but not kept. `problem` is the reader's
 *       error text with its position ("Comma token expected, but not found. Line: 3 Ch: 7").
 *   readInfo(bytes) -> { ok: true, info, plugin } | { ok: false, problem, parsed, info, plugin, memberProblems }
 *       An info file's bytes (null or undefined: there is no file). info = { lengthInMS (as stored,
 *       signed), lengthMs (as unsigned 32-bit, as every report shows it), networkVersion, changelist,
 *       friendlyName, demoFileLastOffset }. When !ok, `problem` is the host's text ("the info file is
 *       damaged: it does not hold a JSON object"); `parsed` tells whether the file held a JSON object,
 *       and then `info` holds the members that were read, 0 or "" for those named in memberProblems;
 *       without a JSON object `info` is null. `plugin` is what the plug-in reads from the same bytes
 *       (defaults for what it cannot read), with `listed` telling whether EnumerateStreams lists it.
 *   readCheckpoint(bytes, index) -> { ok: true, checkpoint, plugin } | { ok: false, problem, problems, plugin }
 *       A checkpoint record's bytes (events/eventK). checkpoint = { index, group, meta, time1, time2,
 *       timeMs, streamOffset (decimal string), snapshotFile ("checkpoints/checkpointK"), recordFile }
 *       (the two file names null without an index).
 *       `problems` are the host's texts ("member meta is not a decimal stream position"), `problem`
 *       them joined with "; ". `plugin` = { time1, time2, streamOffset } as the plug-in reads them.
 *   describeReplay(input) -> what `replay info --json NAME` prints, as an object:
 *       { name, infoDamage, lengthMs, networkVersion, changelist, friendlyName, demoFileLastOffset,
 *         live, state: "finished"|"recording"|"abandoned", kept, headerBytes, streamBytes,
 *         unpublishedBytes, checkpoints: [{ index, timeMs, streamOffset, snapshotBytes, usable, note,
 *         problems }], infoParsed, stateText, problems, quietSeconds, judgedByAge }
 *       The info members are present only when the info file holds a JSON object. Sizes are -1 for a
 *       missing file; a damaged record has timeMs -1 and streamOffset "-1". `stateText` is the State line
 *       of `replay info` ("live (it is live, its lock cannot be looked at from here, and its files
 *       changed 3 s ago)"); `problems` is what makes `replay info` fail (the info damage, unreadable
 *       checkpoint folders).
 *       input = {
 *         name:        the stored name (the replay folder's name),
 *         files:       the replay folder's listing: nginx's JSON autoindex entries
 *                      { name, type: "file"|"directory"|"other", size, mtime: "Mon, 04 Jan 2027 ..." }
 *                      (mtimeMs, milliseconds since 1970, may be given instead of mtime),
 *         checkpoints: the listing of its "checkpoints/" folder; null or absent when there is none,
 *                      { error: "reason" } when it exists but could not be read,
 *         events:      the same for its "events/" folder,
 *         infoBytes:   the info file's bytes (Uint8Array), or null when it was not read (a listed info
 *                      file larger than the cap need not be read: its listed size says it is too large),
 *         recordBytes: { K: Uint8Array } the bytes of events/eventK for each listed record (again, one
 *                      listed larger than the cap need not be read),
 *         nowMs:       the time of the look, milliseconds since 1970 (default Date.now()),
 *         lock:        optional, for a reader that can look at the lock: { state: "held"|"free",
 *                      holder: describeLockHolder(the lock file's text) }. Without it the replay is judged
 *                      by the age of its files, as `replay` does over HTTP.
 *       }
 *   describeListEntry(input) -> one element of `replay list --json`, or null when the listing leaves
 *       the replay out (its info file is missing or empty, its name is not listed, or a filter excludes
 *       it). input as for describeReplay (only name, files, infoBytes, nowMs, lock are used), with
 *       optional filter { networkVersion, changelist } (0 matches every replay).
 *       { name, friendlyName, lengthMs, sizeBytes, live, state, kept, networkVersion, changelist,
 *         infoDamage, timestamp, infoParsed, infoSound }: the last two, not in the host's JSON, tell
 *       whether the info file held a JSON object and whether every member was read; `replay list`
 *       shows "?" for the info file's values unless infoSound. The values themselves are the
 *       plug-in's lenient reading (0 for what it cannot read), except networkVersion, which the host
 *       takes from its strict reading.
 *   seekByTime(input, timeMs) -> what a player's seek by time (the plug-in's GotoTime) reaches, from the
 *       same input as describeReplay: { ok: true, result: "Success"|"Unspecified", reached,
 *       checkpointIndex (-1: the start of the replay), checkpointTimeMs, timePastCheckpointMs,
 *       streamPosition (decimal string), listed } as `replay goto --json --time` prints it, `listed`
 *       being how many records the plug-in counted. It reads the records as the plug-in does, not as
 *       `replay` does: from event0 up to the first one missing or past the published offset, a damaged
 *       one taken as a checkpoint at time 0 and position 0, any size. { ok: false, problem } when a
 *       record it needs was not given.
 *   Names:
 *     toStoredName(streamName, { date, changelist }) -> the folder name a stream name is stored under:
 *         "%td", "%d", "%t", "%v" (any case) expanded with date (a Date, local time; default now) and
 *         changelist (default 0), then each of \ / . space % NUL becomes "_". A stored name maps to itself.
 *     isListedReplayName(name) -> whether `replay list` shows a folder of this name (a name in stored
 *         form, not "." or "..", of at most 240 UTF-8 bytes).
 *     replayFileNames(storedName) -> { folder, info, header, stream, finalMarker, lock, keep,
 *         checkpointsFolder, eventsFolder }, the names below Demos/ ("E/E.replayinfo", ...).
 *     snapshotFileName(K) "checkpoint" + K, recordFileName(K) "event" + K.
 *     checkpointNumber(fileName, prefix) -> K for "<prefix>K" (decimal, no leading zeros, at most nine
 *         digits), or -1 for any other name.
 *     describeLockHolder(lockText, displaced) -> what the holder of a held lock does, from the lock
 *         file's text ("process 12 on box"): "being recorded by process 12 on box", "being deleted by
 *         process 12 on box" (text ending in ", deleting"), "held by another process whose lock file was
 *         removed or replaced" (displaced true).
 *     replayNamesOf(demosListing) -> the names of the replay folders a listing of Demos/ holds that
 *         `replay list` can show, in its order (UTF-16 code units, as Array.prototype.sort compares).
 *   loadReplay(fetchBytes, fetchListing, demosUrl, name, nowMs) -> Promise of describeReplay's result for
 *       the replay folder demosUrl + name + "/", an optional helper over a page's fetch: fetchBytes(url)
 *       resolves to a Uint8Array, or null for a 404; fetchListing(url) to the parsed JSON listing, null
 *       for a 404, or { error: "reason" } when the folder cannot be read. Resolves to null when there is
 *       no such replay folder, and rejects when its listing cannot be read. Files over the cap are not
 *       fetched.
 */
(function (root, factory) {
    const api = factory();
    if (typeof module === "object" && module && module.exports) {
        module.exports = api;
    } else {
        root.ReplayFormat = api;
    }
})(typeof globalThis !== "undefined" ? globalThis : this, function () {
    "use strict";

    const MAX_RECORD_FILE_BYTES = 1024 * 1024;
    const MAX_STORED_NAME_BYTES = 240;
    const ABANDONED_RECORDING_SECONDS = 60;
    const INT32_MIN = -2147483648;
    const INT32_MAX = 2147483647;
    const UINT32_MAX = 4294967295;
    const INT64_MAX = 9223372036854775807n;
    const INT64_MIN = -9223372036854775808n;

    // The bytes of a Uint8Array (a Node Buffer too), another typed array or DataView, or an
    // ArrayBuffer, as a Uint8Array over the same memory; null for anything else.
    function asBytes(value) {
        if (value instanceof Uint8Array) return value;
        if (value instanceof ArrayBuffer) return new Uint8Array(value);
        if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
        return null;
    }

    // ---------------------------------------------------------------------------------------------
    // Archive string

    function decodeArchiveString(input) {
        const bytes = asBytes(input);
        if (bytes === null) {
            return { ok: false, problem: "no bytes" };
        }
        if (bytes.length < 4) {
            return { ok: false, problem: "the count does not fit" };
        }
        const count = (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24)) | 0;
        if (count === 0) {
            return { ok: true, text: "", length: 4 };
        }
        if (count === INT32_MIN) {
            return { ok: false, problem: "the count is -2147483648" };
        }
        const wide = count < 0;
        const units = wide ? -count : count;
        const byteCount = wide ? units * 2 : units;
        if (byteCount > bytes.length - 4) {
            return { ok: false, problem: "the count is larger than the bytes that follow" };
        }
        const last = wide ? bytes[4 + byteCount - 2] | (bytes[4 + byteCount - 1] << 8) : bytes[4 + byteCount - 1];
        if (last !== 0) {
            return { ok: false, problem: "the last unit is not NUL" };
        }
        return { ok: true, text: unitsToString(bytes, 4, units - 1, wide), length: 4 + byteCount };
    }

    // Units code units from bytes at start, one byte each (Latin-1) or two (UTF-16LE), taken as they are.
    function unitsToString(bytes, start, units, wide) {
        const step = 8192;
        let text = "";
        for (let done = 0; done < units; done += step) {
            const take = Math.min(step, units - done);
            const codes = new Array(take);
            for (let index = 0; index < take; ++index) {
                const at = done + index;
                codes[index] = wide ? bytes[start + 2 * at] | (bytes[start + 2 * at + 1] << 8) : bytes[start + at];
            }
            text += String.fromCharCode.apply(null, codes);
        }
        return text;
    }

    // ---------------------------------------------------------------------------------------------
    // JSON text, as the project's pull reader and deserializer take it

    const TOKEN = {
        None: 0, Comma: 1, CurlyOpen: 2, CurlyClose: 3, SquareOpen: 4, SquareClose: 5, Colon: 6,
        String: 7, Number: 8, True: 9, False: 10, Null: 11,
    };
    const EVENT = {
        ObjectStart: 0, ObjectEnd: 1, ArrayStart: 2, ArrayEnd: 3, Boolean: 4, String: 5, Number: 6,
        Null: 7, Error: 8,
    };
    const SCOPE_OBJECT = 1;
    const SCOPE_ARRAY = 2;

    function eventForToken(token) {
        switch (token) {
            case TOKEN.CurlyOpen: return EVENT.ObjectStart;
            case TOKEN.CurlyClose: return EVENT.ObjectEnd;
            case TOKEN.SquareOpen: return EVENT.ArrayStart;
            case TOKEN.SquareClose: return EVENT.ArrayEnd;
            case TOKEN.String: return EVENT.String;
            case TOKEN.Number: return EVENT.Number;
            case TOKEN.True:
            case TOKEN.False: return EVENT.Boolean;
            case TOKEN.Null: return EVENT.Null;
            default: return EVENT.Error;
        }
    }

    function isJsonWhitespace(unit) {
        return unit === 9 || unit === 10 || unit === 13 || unit === 32;
    }

    function isAsciiLetter(unit) {
        return (unit >= 97 && unit <= 122) || (unit >= 65 && unit <= 90);
    }

    // The number grammar's states: 0 start, 1 after "-", 2 after a leading 0, 3 integer digits, 4 after
    // ".", 5 after "e", 6 fraction digits, 7 after the exponent's sign, 8 exponent digits, -1 bad.
    function numberUnitClass(unit) {
        if (unit === 48) return 0;
        if (unit >= 49 && unit <= 57) return 1;
        if (unit === 45) return 2;
        if (unit === 43) return 3;
        if (unit === 46) return 4;
        if (unit === 101 || unit === 69) return 5;
        return -1;
    }
    const NUMBER_TRANSITIONS = [
        [2, 3, 1, -1, -1, -1],
        [2, 3, -1, -1, -1, -1],
        [-1, -1, -1, -1, 4, 5],
        [3, 3, -1, -1, 4, 5],
        [6, 6, -1, -1, -1, -1],
        [8, 8, 7, 7, -1, -1],
        [6, 6, -1, -1, -1, 5],
        [8, 8, -1, -1, -1, -1],
        [8, 8, -1, -1, -1, -1],
    ];
    function isCompleteNumber(state) {
        return state === 2 || state === 3 || state === 6 || state === 8;
    }

    function hexDigitValue(unit) {
        if (unit >= 48 && unit <= 57) return unit - 48;
        if (unit >= 97 && unit <= 102) return unit - 87;
        if (unit >= 65 && unit <= 70) return unit - 55;
        return -1;
    }

    function simpleEscapeValue(unit) {
        switch (unit) {
            case 34: case 47: case 92: return unit;
            case 98: return 8;
            case 102: return 12;
            case 110: return 10;
            case 114: return 13;
            case 116: return 9;
            default: return 0;
        }
    }

    // The pull reader over a string's UTF-16 units, step for step as the project's reader.
    class JsonPullReader {
        constructor(text) {
            this.text = text;
            this.pos = 0;
            this.end = text.length;
            this.scopes = [];
            this.token = TOKEN.None;
            this.identifier = "";
            this.error = "";
            this.stringValue = "";
            this.numberValue = 0;
            this.boolValue = false;
            this.line = 1;
            this.ch = 0;
            this.rootFinished = false;
        }

        atEnd() { return this.pos >= this.end; }
        read() { return this.text.charCodeAt(this.pos++); }

        setError(message) {
            this.error = message + " Line: " + this.line + " Ch: " + this.ch;
        }

        // One step: { more, event } as ReadNextEvent answers it.
        next() {
            if (this.error) {
                return { more: false, event: EVENT.Error };
            }
            if (this.end === 0) {
                this.setError("Null Stream");
                return { more: true, event: EVENT.Error };
            }
            const atEnd = this.atEnd();
            if (atEnd && this.rootFinished) {
                return { more: false, event: EVENT.Error };
            }
            if (atEnd || this.rootFinished) {
                this.setError(atEnd ? "Improperly formatted." : "Unexpected additional input found.");
                return { more: true, event: EVENT.Error };
            }
            this.identifier = "";
            let ok;
            if (this.scopes.length === 0) {
                ok = this.readRoot();
            } else {
                ok = this.scopes[this.scopes.length - 1] === SCOPE_OBJECT ? this.readObjectMember() : this.readArrayElement();
            }
            let event = eventForToken(this.token);
            this.rootFinished = this.scopes.length === 0;
            if (ok && event !== EVENT.Error) {
                if (this.rootFinished && !this.atEnd()) {
                    return { more: this.skipWhitespace(), event };
                }
                return { more: true, event };
            }
            event = EVENT.Error;
            if (!this.error) {
                this.setError("Unknown Error Occurred");
            }
            return { more: true, event };
        }

        readRoot() {
            if (!this.skipWhitespace()) return false;
            this.token = TOKEN.None;
            if (!this.readToken()) return false;
            if (this.token !== TOKEN.CurlyOpen && this.token !== TOKEN.SquareOpen) {
                this.setError("Open Curly or Square Brace token expected, but not found.");
                return false;
            }
            return true;
        }

        readObjectMember() {
            const previous = this.token;
            this.token = TOKEN.None;
            if (!this.readToken()) return false;
            if (this.token === TOKEN.CurlyClose) return true;
            if (previous !== TOKEN.CurlyOpen) {
                if (this.token !== TOKEN.Comma) {
                    this.setError("Comma token expected, but not found.");
                    return false;
                }
                this.token = TOKEN.None;
                if (!this.readToken()) return false;
            }
            if (this.token !== TOKEN.String) {
                this.setError("String token expected, but not found.");
                return false;
            }
            this.identifier = this.stringValue;
            this.token = TOKEN.None;
            if (!this.readToken()) return false;
            if (this.token !== TOKEN.Colon) {
                this.setError("Colon token expected, but not found.");
                return false;
            }
            this.token = TOKEN.None;
            return this.readToken();
        }

        readArrayElement() {
            const previous = this.token;
            this.token = TOKEN.None;
            if (!this.readToken()) return false;
            if (this.token === TOKEN.SquareClose || previous === TOKEN.SquareOpen) return true;
            if (this.token !== TOKEN.Comma) {
                this.setError("Comma token expected, but not found.");
                return false;
            }
            this.token = TOKEN.None;
            return this.readToken();
        }

        readCountedUnit() {
            const unit = this.read();
            ++this.ch;
            if (unit === 10) {
                ++this.line;
                this.ch = 0;
            }
            return unit;
        }

        readToken() {
            if (this.atEnd()) {
                this.setError("Invalid Json Token.");
                return false;
            }
            let unit;
            for (;;) {
                unit = this.readCountedUnit();
                if (!isJsonWhitespace(unit)) break;
                if (this.atEnd()) {
                    this.setError("Invalid Json Token.");
                    return false;
                }
            }
            if (numberUnitClass(unit) >= 0) {
                if (!this.readNumberToken(unit)) return false;
                this.token = TOKEN.Number;
                return true;
            }
            switch (unit) {
                case 34:
                    if (!this.readStringToken()) return false;
                    this.token = TOKEN.String;
                    return true;
                case 44:
                    this.token = TOKEN.Comma;
                    return true;
                case 58:
                    this.token = TOKEN.Colon;
                    return true;
                case 123:
                    this.token = TOKEN.CurlyOpen;
                    this.scopes.push(SCOPE_OBJECT);
                    return true;
                case 91:
                    this.token = TOKEN.SquareOpen;
                    this.scopes.push(SCOPE_ARRAY);
                    return true;
                case 125:
                case 93:
                    // The closed scope's kind is not compared with the bracket, as in the project's reader.
                    this.token = unit === 125 ? TOKEN.CurlyClose : TOKEN.SquareClose;
                    if (this.scopes.length === 0) {
                        this.setError("Unknown state reached while parsing Json token.");
                        return false;
                    }
                    this.scopes.pop();
                    return true;
                case 84: case 70: case 78: case 116: case 102: case 110:
                    return this.readLiteralToken();
                default:
                    this.setError("Invalid Json Token.");
                    return false;
            }
        }

        // A literal from the letter just read: the letters that follow it, in any letter case.
        readLiteralToken() {
            const start = this.pos - 1;
            while (!this.atEnd()) {
                const unit = this.text.charCodeAt(this.pos);
                if (!isAsciiLetter(unit)) break;
                ++this.pos;
                ++this.ch;
            }
            const word = this.text.slice(start, this.pos).toLowerCase();
            if (word === "false") {
                this.token = TOKEN.False;
                this.boolValue = false;
                return true;
            }
            if (word === "true") {
                this.token = TOKEN.True;
                this.boolValue = true;
                return true;
            }
            if (word === "null") {
                this.token = TOKEN.Null;
                return true;
            }
            this.setError("Invalid Json Token. Check that your member names have quotes around them!");
            return false;
        }

        readNumberToken(first) {
            if (this.atEnd()) {
                this.setError("Number Token Abruptly Ended.");
                return false;
            }
            const start = this.pos - 1;
            let state = 0;
            let unit = first;
            for (;;) {
                const unitClass = numberUnitClass(unit);
                if (unitClass < 0) {
                    --this.pos;
                    --this.ch;
                    if (!isCompleteNumber(state)) {
                        this.setError("Poorly formed Json Number Token.");
                        return false;
                    }
                    break;
                }
                state = NUMBER_TRANSITIONS[state][unitClass];
                if (state < 0) {
                    this.setError("Poorly formed Json Number Token.");
                    return false;
                }
                if (this.atEnd()) {
                    this.setError("Number Token Abruptly Ended.");
                    return false;
                }
                unit = this.read();
                ++this.ch;
            }
            this.stringValue = this.text.slice(start, this.pos);
            // The grammar above is JSON's, which Number() reads with the same correct rounding.
            this.numberValue = Number(this.stringValue);
            return true;
        }

        readStringToken() {
            if (this.atEnd()) {
                this.setError("String Token Abruptly Ended.");
                return false;
            }
            const parts = [];
            let runStart = this.pos;
            for (;;) {
                const unit = this.read();
                ++this.ch;
                if (unit === 34) {
                    parts.push(this.text.slice(runStart, this.pos - 1));
                    this.stringValue = parts.join("");
                    return true;
                }
                if (unit === 92) {
                    parts.push(this.text.slice(runStart, this.pos - 1));
                    const decoded = this.readEscape();
                    if (decoded < 0) return false;
                    parts.push(String.fromCharCode(decoded));
                    runStart = this.pos;
                }
                if (this.atEnd()) {
                    this.setError("String Token Abruptly Ended.");
                    return false;
                }
            }
        }

        // The unit an escape after a backslash stands for, or -1 after setting the error.
        readEscape() {
            const take = () => {
                if (this.atEnd()) return -1;
                ++this.ch;
                return this.read();
            };
            const letter = take();
            if (letter < 0) {
                this.setError("String Token Abruptly Ended.");
                return -1;
            }
            if (letter !== 117) {
                const value = simpleEscapeValue(letter);
                if (value === 0) {
                    this.setError("Bad Json escaped char.");
                    return -1;
                }
                return value;
            }
            let code = 0;
            for (let index = 0; index < 4; ++index) {
                const digit = take();
                if (digit < 0) {
                    this.setError("String Token Abruptly Ended.");
                    return -1;
                }
                const value = hexDigitValue(digit);
                if (value < 0) {
                    this.setError("Invalid Hexadecimal digit parsed.");
                    return -1;
                }
                code = (code << 4) | value;
            }
            return code;
        }

        skipWhitespace() {
            while (!this.atEnd()) {
                const unit = this.readCountedUnit();
                if (!isJsonWhitespace(unit)) {
                    --this.pos;
                    --this.ch;
                    return true;
                }
            }
            return true;
        }
    }

    // A member name as the value tree's lookup compares it: ASCII letters in any case, nothing else folded.
    function foldName(name) {
        return name.replace(/[a-z]+/g, (run) => run.toUpperCase());
    }

    // The root object's members, as the project's deserializer builds the value tree.
    class JsonMembers {
        constructor() { this.byName = new Map(); }
        set(name, member) { this.byName.set(foldName(name), member); }
        get(name) { return this.byName.get(foldName(name)); }
        get size() { return this.byName.size; }
    }

    function parseJsonObject(text) {
        if (typeof text !== "string") {
            return { ok: false, problem: "no text" };
        }
        const reader = new JsonPullReader(text);
        // Each open level: its kind and the member name it was opened under; only the root's members are kept.
        const levels = [];
        let current = null;
        for (;;) {
            const step = reader.next();
            if (!step.more) break;
            let identifier = reader.identifier;
            let pending = null;
            switch (step.event) {
                case EVENT.ObjectStart:
                case EVENT.ArrayStart:
                    if (current) levels.push(current);
                    current = {
                        kind: step.event === EVENT.ObjectStart ? "object" : "array",
                        identifier,
                        members: levels.length === 0 && step.event === EVENT.ObjectStart ? new JsonMembers() : null,
                    };
                    break;
                case EVENT.ObjectEnd:
                case EVENT.ArrayEnd:
                    if (levels.length > 0) {
                        // A container is of the kind its opening bracket gave, whatever bracket closed it.
                        pending = { kind: current.kind, value: null };
                        identifier = current.identifier;
                        current = levels.pop();
                    }
                    break;
                case EVENT.Boolean:
                    pending = { kind: "boolean", value: reader.boolValue };
                    break;
                case EVENT.String:
                    pending = { kind: "string", value: reader.stringValue };
                    break;
                case EVENT.Number:
                    pending = { kind: "number", value: reader.numberValue, text: reader.stringValue };
                    break;
                case EVENT.Null:
                    pending = { kind: "null", value: null };
                    break;
                default:
                    return { ok: false, problem: reader.error || "Unknown Error Occurred" };
            }
            if (pending && current && current.members) {
                current.members.set(identifier, pending);
            }
        }
        if (!current || reader.error) {
            return { ok: false, problem: reader.error || "no JSON value" };
        }
        if (current.kind !== "object") {
            return { ok: false, problem: "the root is not an object" };
        }
        return { ok: true, members: current.members };
    }

    // ---------------------------------------------------------------------------------------------
    // Records: strict members (as `replay` reads them) and the plug-in's lenient ones

    // The member's whole number from min to max, or null (a problem), as the strict reading takes it.
    function strictWholeNumber(members, name, min, max) {
        const member = members.get(name);
        if (!member || member.kind !== "number") return null;
        const value = member.value;
        if (!Number.isFinite(value) || value !== Math.floor(value) || value < min || value > max) return null;
        return value === 0 ? 0 : value;
    }

    function strictString(members, name) {
        const member = members.get(name);
        return member && member.kind === "string" ? member.value : null;
    }

    // The plug-in's reading of a number member into an integer field: the fraction dropped, a value
    // outside [min, pastMax) leaves the default.
    function lenientInteger(members, name, min, pastMax, fallback) {
        const member = members.get(name);
        if (!member || member.kind !== "number") return fallback;
        const value = member.value;
        if (!(value >= min && value < pastMax)) return fallback;
        const truncated = Math.trunc(value);
        return truncated === 0 ? 0 : truncated;
    }

    function lenientString(members, name, fallback) {
        const member = members.get(name);
        return member && member.kind === "string" ? member.value : fallback;
    }

    function wholeNumberProblem(name) {
        return "member " + name + " is missing or not a whole number in range";
    }

    function toUint32(value) {
        return value >>> 0;
    }

    function defaultPluginInfo(listed) {
        return { listed, lengthInMS: 0, lengthMs: 0, networkVersion: 0, changelist: 0, friendlyName: "", demoFileLastOffset: 0 };
    }

    function pluginInfoFrom(members) {
        const lengthInMS = lenientInteger(members, "LengthInMS", INT32_MIN, 2147483648, 0);
        return {
            listed: true,
            lengthInMS,
            lengthMs: toUint32(lengthInMS),
            networkVersion: lenientInteger(members, "NetworkVersion", 0, 4294967296, 0),
            changelist: lenientInteger(members, "Changelist", 0, 4294967296, 0),
            friendlyName: lenientString(members, "FriendlyName", ""),
            demoFileLastOffset: lenientInteger(members, "DemoFileLastOffset", INT32_MIN, 2147483648, 0),
        };
    }

    function damagedInfo(problem, plugin) {
        return { ok: false, problem, parsed: false, info: null, plugin, memberProblems: [] };
    }

    function readInfo(input) {
        if (input === null || input === undefined) {
            return damagedInfo("the info file is missing", defaultPluginInfo(false));
        }
        const bytes = asBytes(input);
        if (bytes === null) {
            return damagedInfo("the info file is damaged: it does not hold a readable string", defaultPluginInfo(true));
        }
        if (bytes.length > MAX_RECORD_FILE_BYTES) {
            return damagedInfo("the info file is damaged: it is larger than 1 MiB", defaultPluginInfo(true));
        }
        if (bytes.length === 0) {
            return damagedInfo("the info file is damaged: it does not hold a readable string", defaultPluginInfo(false));
        }
        const string = decodeArchiveString(bytes);
        if (!string.ok) {
            return damagedInfo("the info file is damaged: it does not hold a readable string", defaultPluginInfo(true));
        }
        const parsed = parseJsonObject(string.text);
        if (!parsed.ok) {
            return damagedInfo("the info file is damaged: it does not hold a JSON object", defaultPluginInfo(true));
        }
        const members = parsed.members;
        const numberProblems = [];
        const stringProblems = [];
        const number = (name, min, max) => {
            const value = strictWholeNumber(members, name, min, max);
            if (value === null) numberProblems.push(wholeNumberProblem(name));
            return value === null ? 0 : value;
        };
        const lengthInMS = number("LengthInMS", INT32_MIN, INT32_MAX);
        const networkVersion = number("NetworkVersion", 0, UINT32_MAX);
        const changelist = number("Changelist", 0, UINT32_MAX);
        let friendlyName = strictString(members, "FriendlyName");
        if (friendlyName === null) {
            stringProblems.push("member FriendlyName is missing or not a string");
            friendlyName = "";
        }
        const demoFileLastOffset = number("DemoFileLastOffset", INT32_MIN, INT32_MAX);
        const info = { lengthInMS, lengthMs: toUint32(lengthInMS), networkVersion, changelist, friendlyName, demoFileLastOffset };
        // The numbers' problems come before the name's, as the host lists them.
        const memberProblems = numberProblems.concat(stringProblems);
        const plugin = pluginInfoFrom(members);
        if (memberProblems.length > 0) {
            return {
                ok: false,
                problem: "the info file is damaged: " + memberProblems.join("; "),
                parsed: true,
                info,
                plugin,
                memberProblems,
            };
        }
        return { ok: true, info, plugin };
    }

    // Whether meta is a stream position as the recorder writes it: decimal digits, few enough for any offset.
    function isStreamPosition(meta) {
        return /^[0-9]{1,18}$/.test(meta);
    }

    // The C conversion strtoll(meta, 10) that the plug-in applies to a record's meta: leading white
    // space and one sign, digits up to the first other character, saturated to 64 bits.
    function pluginStreamPosition(meta) {
        const match = /^[ \t\n\v\f\r]*([+-]?)([0-9]*)/.exec(meta);
        if (!match || match[2] === "") return "0";
        let value = BigInt(match[2]);
        if (match[1] === "-") value = -value;
        if (value > INT64_MAX) value = INT64_MAX;
        if (value < INT64_MIN) value = INT64_MIN;
        return value.toString();
    }

    function snapshotFileName(index) {
        return "checkpoint" + index;
    }

    function recordFileName(index) {
        return "event" + index;
    }

    function damagedRecord(index, problems, plugin) {
        return { ok: false, problem: problems.join("; "), problems, plugin, index };
    }

    // What the plug-in takes from a record's bytes: it reads the record whole, whatever its size, and
    // one whose string or JSON does not read leaves the defaults, a checkpoint at time 0 and position 0.
    function pluginCheckpointFrom(bytes) {
        const string = bytes.length === 0 ? { ok: false } : decodeArchiveString(bytes);
        const parsed = string.ok ? parseJsonObject(string.text) : { ok: false };
        if (!parsed.ok) return { time1: 0, time2: 0, streamOffset: "0" };
        return {
            time1: lenientInteger(parsed.members, "time1", 0, 4294967296, 0),
            time2: lenientInteger(parsed.members, "time2", 0, 4294967296, 0),
            streamOffset: pluginStreamPosition(lenientString(parsed.members, "meta", "")),
        };
    }

    function readCheckpoint(input, checkpointIndex) {
        const index = Number.isInteger(checkpointIndex) && checkpointIndex >= 0 ? checkpointIndex : -1;
        if (input === null || input === undefined) {
            return damagedRecord(index, ["no record"], null);
        }
        const bytes = asBytes(input);
        if (bytes === null) {
            return damagedRecord(index, ["it does not hold a readable string"], pluginCheckpointFrom(new Uint8Array(0)));
        }
        const plugin = pluginCheckpointFrom(bytes);
        if (bytes.length > MAX_RECORD_FILE_BYTES) {
            return damagedRecord(index, ["it is larger than 1 MiB"], plugin);
        }
        const string = bytes.length === 0 ? { ok: false } : decodeArchiveString(bytes);
        if (!string.ok) {
            return damagedRecord(index, ["it does not hold a readable string"], plugin);
        }
        const parsed = parseJsonObject(string.text);
        if (!parsed.ok) {
            return damagedRecord(index, ["its text is not a JSON object"], plugin);
        }
        const members = parsed.members;
        const problems = [];
        const group = strictString(members, "group");
        if (group !== "checkpoint") {
            problems.push('member group is not "checkpoint"');
        }
        const meta = strictString(members, "meta");
        let streamOffset = "0";
        if (meta !== null && isStreamPosition(meta)) {
            streamOffset = BigInt(meta).toString();
        } else {
            problems.push("member meta is not a decimal stream position");
        }
        const time1 = strictWholeNumber(members, "time1", 0, UINT32_MAX);
        const time2 = strictWholeNumber(members, "time2", 0, UINT32_MAX);
        if (time1 === null) problems.push(wholeNumberProblem("time1"));
        if (time2 === null) problems.push(wholeNumberProblem("time2"));
        if (time1 !== null && time2 !== null && time1 !== time2) {
            problems.push("members time1 and time2 differ");
        }
        const checkpoint = {
            index,
            group: group === null ? "" : group,
            meta: meta === null ? "" : meta,
            time1: time1 === null ? 0 : time1,
            time2: time2 === null ? 0 : time2,
            timeMs: time1 === null ? 0 : time1,
            streamOffset,
            snapshotFile: index >= 0 ? "checkpoints/" + snapshotFileName(index) : null,
            recordFile: index >= 0 ? "events/" + recordFileName(index) : null,
        };
        if (problems.length > 0) {
            const result = damagedRecord(index, problems, plugin);
            result.checkpoint = checkpoint;
            return result;
        }
        return { ok: true, checkpoint, plugin };
    }

    // ---------------------------------------------------------------------------------------------
    // Names

    const UNSAFE_NAME_UNITS = /[\\/. %\u0000]/g;

    function pad(value, width) {
        return String(value).padStart(width, "0");
    }

    function replaceIgnoringCase(text, pattern, replacement) {
        const lower = text.toLowerCase();
        let result = "";
        let from = 0;
        for (;;) {
            const at = lower.indexOf(pattern, from);
            if (at < 0) break;
            result += text.slice(from, at) + replacement;
            from = at + pattern.length;
        }
        return result + text.slice(from);
    }

    function toStoredName(streamName, options) {
        let name = String(streamName);
        if (name.indexOf("%") >= 0) {
            const date = options && options.date instanceof Date ? options.date : new Date();
            const changelist = options && Number.isInteger(options.changelist) ? options.changelist | 0 : 0;
            const stamp = date.getFullYear() + "." + pad(date.getMonth() + 1, 2) + "." + pad(date.getDate(), 2) + "-" +
                pad(date.getHours(), 2) + "." + pad(date.getMinutes(), 2) + "." + pad(date.getSeconds(), 2);
            const sinceMidnight = ((date.getHours() * 3600 + date.getMinutes() * 60 + date.getSeconds()) * 1000) + date.getMilliseconds();
            name = replaceIgnoringCase(name, "%td", stamp);
            name = replaceIgnoringCase(name, "%d", (date.getMonth() + 1) + "-" + date.getDate() + "-" + date.getFullYear());
            name = replaceIgnoringCase(name, "%t", String(sinceMidnight));
            name = replaceIgnoringCase(name, "%v", String(changelist));
        }
        return name.replace(UNSAFE_NAME_UNITS, "_");
    }

    // The UTF-8 length of text as the host writes it: an unpaired surrogate becomes U+FFFD (3 bytes).
    function utf8Length(text) {
        let bytes = 0;
        for (let index = 0; index < text.length; ++index) {
            const unit = text.charCodeAt(index);
            if (unit < 0x80) bytes += 1;
            else if (unit < 0x800) bytes += 2;
            else if (unit >= 0xd800 && unit <= 0xdbff && index + 1 < text.length &&
                     text.charCodeAt(index + 1) >= 0xdc00 && text.charCodeAt(index + 1) <= 0xdfff) {
                bytes += 4;
                ++index;
            } else bytes += 3;
        }
        return bytes;
    }

    function isListedReplayName(name) {
        if (typeof name !== "string" || name === "" || name === "." || name === "..") return false;
        if (/[\\/. %\u0000]/.test(name)) return false;
        return utf8Length(name) <= MAX_STORED_NAME_BYTES;
    }

    function replayFileNames(storedName) {
        const base = storedName + "/" + storedName;
        return {
            folder: storedName + "/",
            info: base + ".replayinfo",
            header: base + ".header",
            stream: base + ".demo",
            finalMarker: base + ".final",
            lock: base + ".lock",
            keep: base + ".keep",
            checkpointsFolder: storedName + "/checkpoints/",
            eventsFolder: storedName + "/events/",
        };
    }

    function checkpointNumber(fileName, prefix) {
        if (typeof fileName !== "string" || !fileName.startsWith(prefix)) return -1;
        const digits = fileName.slice(prefix.length);
        if (!/^[0-9]{1,9}$/.test(digits)) return -1;
        const number = Number(digits);
        // The recorder writes numbers without leading zeros; "event01" is not checkpoint 1's record.
        return String(number) === digits ? number : -1;
    }

    // ---------------------------------------------------------------------------------------------
    // Listings and the description of one replay

    function entryTimeMs(entry) {
        if (typeof entry.mtimeMs === "number" && Number.isFinite(entry.mtimeMs)) return entry.mtimeMs;
        if (typeof entry.mtime === "string") {
            const parsed = Date.parse(entry.mtime);
            if (Number.isFinite(parsed)) return parsed;
        }
        return null;
    }

    // The regular files of a listing by name: nginx's "other" is taken as a file, folders are not.
    function filesOf(listing) {
        const files = new Map();
        if (!Array.isArray(listing)) return files;
        for (const entry of listing) {
            if (!entry || typeof entry.name !== "string" || entry.type === "directory") continue;
            const size = Number.isSafeInteger(entry.size) && entry.size >= 0 ? entry.size : 0;
            files.set(entry.name, { size, timeMs: entryTimeMs(entry) });
        }
        return files;
    }

    function sizeOf(files, name) {
        const file = files.get(name);
        return file ? file.size : -1;
    }

    // The latest moment a time stamp may stand for: one of whole seconds covers its whole second.
    function latestMsOf(timeMs) {
        return timeMs % 1000 === 0 ? timeMs + 999.9999 : timeMs;
    }

    function recordingStatus(input, files, storedName) {
        const lock = input.lock;
        if (lock && lock.state === "held") {
            const holder = typeof lock.holder === "string" && lock.holder ? lock.holder : "being recorded by another process";
            return { state: "recording", text: "live (it is " + holder + ")", judgedByAge: false, quietSeconds: -1 };
        }
        if (files.has(storedName + ".final")) {
            return { state: "finished", text: "finished", judgedByAge: false, quietSeconds: -1 };
        }
        if (lock && lock.state === "free") {
            return {
                state: "abandoned",
                text: "live, not finished (it is live and nobody holds its lock: its recorder is gone)",
                judgedByAge: false,
                quietSeconds: -1,
            };
        }
        const missingLock = files.has(storedName + ".lock") ? "its lock cannot be looked at from here" : "has no lock file";
        const nowMs = Number.isFinite(input.nowMs) ? input.nowMs : Date.now();
        let newest = null;
        for (const name of [storedName + ".demo", storedName + ".replayinfo"]) {
            const file = files.get(name);
            if (file && file.timeMs !== null) {
                newest = Math.max(newest === null ? 0 : newest, latestMsOf(file.timeMs));
            }
        }
        if (newest === null) {
            return {
                state: "recording",
                text: "live (it is live, " + missingLock + ", and neither its stream nor its info file exists to tell its age)",
                judgedByAge: true,
                quietSeconds: -1,
            };
        }
        const quietSeconds = Math.max(Math.floor((nowMs - newest) / 1000), 0);
        if (quietSeconds >= ABANDONED_RECORDING_SECONDS) {
            return {
                state: "abandoned",
                text: "live, not finished (it is live, " + missingLock + ", and its files have not changed for " + quietSeconds + " s)",
                judgedByAge: true,
                quietSeconds,
            };
        }
        return {
            state: "recording",
            text: "live (it is live, " + missingLock + ", and its files changed " + quietSeconds + " s ago)",
            judgedByAge: true,
            quietSeconds,
        };
    }

    // The info file's bytes as the description reads them: a listed size over the cap is too large
    // without bytes; no listed file and no bytes is a missing file.
    function infoBytesOf(input, files, storedName) {
        const listed = files.get(storedName + ".replayinfo");
        const bytes = asBytes(input.infoBytes);
        if (bytes !== null) return bytes;
        if (listed && listed.size > MAX_RECORD_FILE_BYTES) return { tooLarge: true };
        if (listed && listed.size === 0) return new Uint8Array(0);
        return null;
    }

    function readInfoOf(input, files, storedName) {
        const bytes = infoBytesOf(input, files, storedName);
        if (bytes && bytes.tooLarge) {
            return damagedInfo("the info file is damaged: it is larger than 1 MiB", defaultPluginInfo(true));
        }
        return readInfo(bytes);
    }

    function listingProblem(listing, folder) {
        if (listing && !Array.isArray(listing) && typeof listing === "object" && "error" in listing) {
            return "cannot read the checkpoint folder " + folder + ": " + String(listing.error);
        }
        return null;
    }

    function numbersOf(listingFiles, prefix, numbers) {
        for (const name of listingFiles.keys()) {
            const number = checkpointNumber(name, prefix);
            if (number >= 0) numbers.add(number);
        }
    }

    function recordOf(input, eventFiles, index) {
        const listed = eventFiles.get(recordFileName(index));
        if (!listed) return null;
        const bytes = input.recordBytes ? input.recordBytes[index] : undefined;
        if (asBytes(bytes) !== null) return readCheckpoint(bytes, index);
        if (listed.size > MAX_RECORD_FILE_BYTES) {
            return damagedRecord(index, ["it is larger than 1 MiB"], null);
        }
        if (listed.size === 0) return readCheckpoint(new Uint8Array(0), index);
        return damagedRecord(index, ["it was not read"], null);
    }

    function describeCheckpoint(record, index, snapshotBytes, info, live, streamBytes) {
        const known = record !== null && record.ok;
        let note;
        if (record === null) {
            note = "no record";
        } else if (!known) {
            note = "damaged record";
        } else if (info.parsed && BigInt(record.checkpoint.streamOffset) > BigInt(info.offset)) {
            note = "past the published offset: " + (live ? "not usable yet" : "not usable, the replay is finished");
        } else if (streamBytes >= 0 && BigInt(record.checkpoint.streamOffset) > BigInt(streamBytes)) {
            note = "past the end of the stream file";
        } else {
            note = snapshotBytes >= 0 ? "" : "no snapshot";
        }
        return {
            index,
            timeMs: known ? record.checkpoint.timeMs : -1,
            streamOffset: known ? record.checkpoint.streamOffset : "-1",
            snapshotBytes,
            usable: note === "" && info.parsed,
            note,
            problems: record === null ? [] : (record.problems || []),
        };
    }

    function describeReplay(input) {
        const source = input && typeof input === "object" ? input : {};
        const storedName = typeof source.name === "string" ? source.name : "";
        const files = filesOf(source.files);
        const infoRead = readInfoOf(source, files, storedName);
        const parsed = infoRead.ok || infoRead.parsed;
        const status = recordingStatus(source, files, storedName);
        const live = !files.has(storedName + ".final");
        const headerBytes = sizeOf(files, storedName + ".header");
        const streamBytes = sizeOf(files, storedName + ".demo");
        const description = { name: storedName, infoDamage: infoRead.ok ? "" : infoRead.problem };
        if (parsed) {
            const info = infoRead.info;
            description.lengthMs = info.lengthMs;
            description.networkVersion = info.networkVersion;
            description.changelist = info.changelist;
            description.friendlyName = info.friendlyName;
            description.demoFileLastOffset = info.demoFileLastOffset;
        }
        const offset = parsed ? infoRead.info.demoFileLastOffset : 0;
        description.live = live;
        description.state = status.state;
        description.kept = files.has(storedName + ".keep");
        description.headerBytes = headerBytes;
        description.streamBytes = streamBytes;
        description.unpublishedBytes = parsed && offset >= 0 && streamBytes > offset ? streamBytes - offset : 0;

        const problems = [];
        if (!infoRead.ok) problems.push(infoRead.problem);
        const numbers = new Set();
        const eventFiles = filesOf(source.events);
        const snapshotFiles = filesOf(source.checkpoints);
        for (const [listing, folder] of [[source.events, "events"], [source.checkpoints, "checkpoints"]]) {
            const problem = listingProblem(listing, storedName + "/" + folder);
            if (problem) problems.push(problem);
        }
        numbersOf(eventFiles, "event", numbers);
        numbersOf(snapshotFiles, "checkpoint", numbers);
        const ordered = Array.from(numbers).sort((a, b) => a - b);
        const infoView = { parsed, offset };
        description.checkpoints = ordered.map((index) =>
            describeCheckpoint(recordOf(source, eventFiles, index), index, sizeOf(snapshotFiles, snapshotFileName(index)),
                infoView, live, streamBytes));
        description.infoParsed = parsed;
        description.stateText = status.text;
        description.judgedByAge = status.judgedByAge;
        description.quietSeconds = status.quietSeconds;
        description.problems = problems;
        return description;
    }

    // The plug-in's reading of the record of checkpoint Index, when it is listed and its bytes were given.
    function pluginRecordOf(input, eventFiles, index) {
        if (!eventFiles.has(recordFileName(index))) return null;
        const bytes = input.recordBytes ? asBytes(input.recordBytes[index]) : null;
        return bytes === null ? undefined : pluginCheckpointFrom(bytes);
    }

    function seekByTime(input, requestedMs) {
        const source = input && typeof input === "object" ? input : {};
        const storedName = typeof source.name === "string" ? source.name : "";
        const files = filesOf(source.files);
        const offset = BigInt(readInfoOf(source, files, storedName).plugin.demoFileLastOffset);
        const eventFiles = filesOf(source.events);
        const timeMs = Number(requestedMs) >>> 0;
        // The records from event0 up, to the first one missing or past the published offset.
        const listed = [];
        for (let index = 0; ; ++index) {
            const record = pluginRecordOf(source, eventFiles, index);
            if (record === undefined) {
                return { ok: false, problem: "the record of checkpoint " + index + " was not read" };
            }
            if (record === null || BigInt(record.streamOffset) > offset) break;
            listed.push(record);
        }
        let choice = -1;
        let timePast = timeMs;
        if (listed.length > 0 && listed[listed.length - 1].time1 <= timeMs) {
            choice = listed.length - 1;
        } else {
            const after = listed.findIndex((record) => record.time1 > timeMs);
            choice = after > 0 ? after - 1 : -1;
        }
        if (choice >= 0) timePast = (timeMs - listed[choice].time1) >>> 0;
        const seek = { ok: true, listed: listed.length, checkpointIndex: choice, timePastCheckpointMs: timePast | 0 };
        if (choice === -1) {
            return Object.assign(seek, { result: "Success", reached: true, checkpointTimeMs: -1, streamPosition: "0" });
        }
        if (!filesOf(source.checkpoints).has(snapshotFileName(choice))) {
            return Object.assign(seek, { result: "Unspecified", reached: false });
        }
        return Object.assign(seek, {
            result: "Success",
            reached: true,
            checkpointTimeMs: listed[choice].time1 | 0,
            // The stream is reopened at 0, and a seek to a negative position leaves it there.
            streamPosition: BigInt(listed[choice].streamOffset) < 0n ? "0" : listed[choice].streamOffset,
        });
    }

    function isoTimestamp(timeMs) {
        if (timeMs === null) return "0001-01-01T00:00:00.000Z";
        const date = new Date(Math.floor(timeMs));
        return Number.isFinite(date.getTime()) ? date.toISOString() : "0001-01-01T00:00:00.000Z";
    }

    function describeListEntry(input) {
        const source = input && typeof input === "object" ? input : {};
        const storedName = typeof source.name === "string" ? source.name : "";
        if (!isListedReplayName(storedName)) return null;
        const files = filesOf(source.files);
        const infoRead = readInfoOf(source, files, storedName);
        const plugin = infoRead.plugin;
        if (!plugin.listed) return null;
        const filter = source.filter || {};
        if ((filter.networkVersion && filter.networkVersion !== plugin.networkVersion) ||
            (filter.changelist && filter.changelist !== plugin.changelist)) {
            return null;
        }
        const stream = files.get(storedName + ".demo");
        const status = recordingStatus(source, files, storedName);
        return {
            name: storedName,
            friendlyName: plugin.friendlyName,
            lengthMs: plugin.lengthMs,
            sizeBytes: stream ? stream.size : -1,
            live: !files.has(storedName + ".final"),
            state: status.state,
            kept: files.has(storedName + ".keep"),
            // The host takes the network version from its own strict reading and the rest from the plug-in.
            networkVersion: infoRead.ok || infoRead.parsed ? infoRead.info.networkVersion : 0,
            changelist: plugin.changelist,
            infoDamage: infoRead.ok ? "" : infoRead.problem,
            timestamp: isoTimestamp(stream ? stream.timeMs : null),
            // The info file held a JSON object; and every member of it was read (the table's "?" otherwise).
            infoParsed: infoRead.ok || infoRead.parsed,
            infoSound: infoRead.ok,
        };
    }

    // ---------------------------------------------------------------------------------------------
    // Optional helper over a fetch function

    function describeLockHolder(lockText, displaced) {
        if (displaced) return "held by another process whose lock file was removed or replaced";
        const text = typeof lockText === "string" ? lockText : "";
        const suffix = ", deleting";
        if (text.endsWith(suffix)) return "being deleted by " + text.slice(0, text.length - suffix.length);
        return "being recorded by " + (text === "" ? "another process" : text);
    }

    function replayNamesOf(demosListing) {
        if (!Array.isArray(demosListing)) return [];
        return demosListing
            .filter((entry) => entry && entry.type === "directory" && isListedReplayName(entry.name))
            .map((entry) => entry.name)
            .sort();
    }

    // ---------------------------------------------------------------------------------------------
    // Optional helper over a fetch function

    // Runs Work on each item, a few at a time, and resolves once all are done.
    async function eachInBatches(items, work) {
        const batch = 8;
        for (let start = 0; start < items.length; start += batch) {
            await Promise.all(items.slice(start, start + batch).map(work));
        }
    }

    async function loadReplay(fetchBytes, fetchListing, demosUrl, name, nowMs) {
        const base = demosUrl.endsWith("/") ? demosUrl : demosUrl + "/";
        const folderUrl = base + encodeURIComponent(name) + "/";
        const listing = await fetchListing(folderUrl);
        if (listing === null || listing === undefined) return null;
        if (!Array.isArray(listing)) {
            const reason = listing && "error" in listing ? String(listing.error) : "not a folder listing";
            throw new Error("cannot read the replay folder " + folderUrl + ": " + reason);
        }
        const has = (entryName) => listing.some((entry) => entry && entry.name === entryName && entry.type === "directory");
        const input = { name, files: listing, checkpoints: null, events: null, infoBytes: null, recordBytes: {}, nowMs };
        const [checkpoints, events] = await Promise.all([
            has("checkpoints") ? fetchListing(folderUrl + "checkpoints/") : null,
            has("events") ? fetchListing(folderUrl + "events/") : null,
        ]);
        input.checkpoints = checkpoints;
        input.events = events;
        const info = filesOf(listing).get(name + ".replayinfo");
        if (info && info.size <= MAX_RECORD_FILE_BYTES) {
            input.infoBytes = await fetchBytes(folderUrl + encodeURIComponent(name + ".replayinfo"));
        }
        const records = Array.from(filesOf(events)).filter(([fileName, file]) =>
            checkpointNumber(fileName, "event") >= 0 && file.size <= MAX_RECORD_FILE_BYTES);
        await eachInBatches(records, async ([fileName]) => {
            const bytes = await fetchBytes(folderUrl + "events/" + fileName);
            if (bytes) input.recordBytes[checkpointNumber(fileName, "event")] = bytes;
        });
        return describeReplay(input);
    }

    return Object.freeze({
        MAX_RECORD_FILE_BYTES,
        MAX_STORED_NAME_BYTES,
        ABANDONED_RECORDING_SECONDS,
        decodeArchiveString,
        parseJsonObject,
        readInfo,
        readCheckpoint,
        describeReplay,
        describeListEntry,
        seekByTime,
        toStoredName,
        isListedReplayName,
        replayFileNames,
        snapshotFileName,
        recordFileName,
        checkpointNumber,
        describeLockHolder,
        replayNamesOf,
        loadReplay,
    });
});
