// Requests to the server that serves the saved-data folder: at most a few at once, bodies read only
// up to a bound, and files re-read with conditional requests where the server's validators can be
// trusted.

const MaxParallelRequests = 4;
// A request not answered and read by then is given up, so that a server that stops answering never
// holds one of the few request slots for long (replay's own bound is 60 s).
const RequestTimeoutMs = 30000;
const TimeoutReason = "not answered and read within " + RequestTimeoutMs / 1000 + " s";
// A validator (ETag, Last-Modified) tells changes only to the second: a file that changed less than
// this long before the server's answer may change again within that second under the same validator,
// so its next read is a whole one instead of a conditional one.
const FreshValidatorMs = 2000;

// Runs request functions with at most MaxParallelRequests of them unfinished at once, in the order
// they were queued.
class RequestLimiter {
  constructor(limit) {
    this.limit = limit;
    this.running = 0;
    this.waiting = [];
  }

  run(task) {
    return new Promise((resolve, reject) => {
      this.waiting.push({ task, resolve, reject });
      this.startNext();
    });
  }

  startNext() {
    while (this.running < this.limit && this.waiting.length > 0) {
      const { task, resolve, reject } = this.waiting.shift();
      this.running += 1;
      Promise.resolve()
        .then(task)
        .then(resolve, reject)
        .finally(() => {
          this.running -= 1;
          this.startNext();
        });
    }
  }
}

const limiter = new RequestLimiter(MaxParallelRequests);

// Drops a body that is not read; a body that fails meanwhile changes nothing.
function discard(response) {
  return response.body?.cancel().catch(() => {});
}

// Reads a body up to limit bytes; answers null when it holds more, having stopped reading there.
async function readBoundedBody(response, limit) {
  const declared = Number(response.headers.get("Content-Length"));
  if (Number.isFinite(declared) && declared > limit) {
    await discard(response);
    return null;
  }
  if (!response.body) {
    return new Uint8Array(0);
  }
  const reader = response.body.getReader();
  const parts = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) {
      break;
    }
    total += value.length;
    if (total > limit) {
      await reader.cancel().catch(() => {});
      return null;
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    bytes.set(part, offset);
    offset += part.length;
  }
  return bytes;
}

function headerTime(response, name) {
  const value = response.headers.get(name);
  const time = value === null ? NaN : Date.parse(value);
  return Number.isFinite(time) ? time : null;
}

// The outcome of one GET: status 0 when no answer came (a network error), with the reason.
// tooLarge: the body held more than the bound. serverTime: the answer's Date, else this clock's.
function outcome(status, fields) {
  return { status, bytes: null, tooLarge: false, serverTime: Date.now(), reason: "", ...fields };
}

// One GET through the limiter. bodyLimit bounds the bytes read. previous is an earlier answer for the
// same URL, whose validators make this request conditional when they can be trusted: a 304 answers
// that earlier answer's bytes again, with notModified set.
export function getFile(url, bodyLimit, previous = null) {
  return limiter.run(async () => {
    const headers = {};
    if (previous?.etag && previous.trustValidators) {
      headers["If-None-Match"] = previous.etag;
    }
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), RequestTimeoutMs);
    try {
      return await requestFile(url, bodyLimit, previous, headers, controller.signal);
    } finally {
      clearTimeout(timer);
    }
  });
}

// The GET itself, given up when signal aborts.
async function requestFile(url, bodyLimit, previous, headers, signal) {
  let response;
  try {
    // The browser's cache is left out: this page decides itself when a file is read again.
    response = await fetch(url, { headers, cache: "no-store", redirect: "error", signal });
  } catch (error) {
    return outcome(0, { reason: signal.aborted ? TimeoutReason : "no answer from the server (" + error.message + ")" });
  }
  const serverTime = headerTime(response, "Date") ?? Date.now();
  if (response.status === 304 && previous) {
    await discard(response);
    return { ...previous, serverTime, notModified: true };
  }
  if (!response.ok) {
    await discard(response);
    return outcome(response.status, { serverTime, reason: "HTTP status " + response.status });
  }
  let bytes;
  try {
    bytes = await readBoundedBody(response, bodyLimit);
  } catch (error) {
    return outcome(0, { serverTime, reason: signal.aborted ? TimeoutReason : "the answer was cut short (" + error.message + ")" });
  }
  const modified = headerTime(response, "Last-Modified");
  return outcome(response.status, {
    serverTime,
    bytes,
    tooLarge: bytes === null,
    reason: bytes === null ? "larger than " + bodyLimit + " bytes" : "",
    etag: response.headers.get("ETag"),
    trustValidators: modified !== null && serverTime - modified >= FreshValidatorMs,
    notModified: false,
  });
}
