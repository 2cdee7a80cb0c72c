// TEMPORARY stand-in for replay-format.js until the format reader is merged; deleted then.
function archiveString(bytes) {
  if (bytes.length < 4) return { error: "no archive string" };
  const count = new DataView(bytes.buffer, bytes.byteOffset, bytes.length).getInt32(0, true);
  if (count === 0) return { text: "" };
  if (count > 0) {
    if (count > bytes.length - 4 || bytes[3 + count] !== 0) return { error: "bad count" };
    return { text: String.fromCharCode(...bytes.subarray(4, 3 + count)) };
  }
  const units = -count;
  if (count === -2147483648 || units * 2 > bytes.length - 4) return { error: "bad count" };
  const view = new DataView(bytes.buffer, bytes.byteOffset + 4, units * 2);
  let text = "";
  for (let i = 0; i < units - 1; i++) text += String.fromCharCode(view.getUint16(i * 2, true));
  return { text };
}

export function parseInfo(bytes) {
  const { text, error } = archiveString(bytes);
  if (error) return { damage: error };
  let o;
  try { o = JSON.parse(text); } catch { return { damage: "it does not hold a JSON object" }; }
  if (!o || typeof o !== "object") return { damage: "it does not hold a JSON object" };
  return {
    damage: "",
    info: {
      lengthMs: Number.isInteger(o.LengthInMS) ? o.LengthInMS >>> 0 : null,
      networkVersion: Number.isInteger(o.NetworkVersion) ? o.NetworkVersion : null,
      changelist: Number.isInteger(o.Changelist) ? o.Changelist : null,
      friendlyName: typeof o.FriendlyName === "string" ? o.FriendlyName : null,
      demoFileLastOffset: Number.isInteger(o.DemoFileLastOffset) ? o.DemoFileLastOffset : null,
    },
  };
}

export function parseRecord(bytes) {
  const { text, error } = archiveString(bytes);
  if (error) return { damage: error };
  let o;
  try { o = JSON.parse(text); } catch { return { damage: "not JSON" }; }
  if (!o || o.group !== "checkpoint" || !/^[0-9]+$/.test(o.meta) || !Number.isInteger(o.time1)) {
    return { damage: "bad record" };
  }
  return { damage: "", timeMs: o.time1, streamOffset: Number(o.meta) };
}
