// The timeline of a replay: a bar from 0 to the end of its scale, its checkpoints placed at their
// times, and, while it records, the live edge at its length. A finished replay's scale ends at its
// length; a live one's at the next round time past it, so the edge moves along the bar as it grows.

import { el, replaceChildren } from "./dom.js";
import { formatDuration } from "./format-text.js";

const RoundEndsMs = [10, 20, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400]
  .map((seconds) => seconds * 1000);

// The end of the scale for a replay of lengthMs.
function scaleEndMs(lengthMs, live) {
  if (!live) {
    return Math.max(lengthMs, 1);
  }
  const round = RoundEndsMs.find((end) => end > lengthMs);
  return round ?? lengthMs * 1.25;
}

function percent(timeMs, endMs) {
  return Math.min(100, Math.max(0, (timeMs / endMs) * 100));
}

export class Timeline {
  // onPick(index) is called when a checkpoint's mark is chosen.
  constructor(onPick) {
    this.onPick = onPick;
    this.marks = el("div", { className: "timeline-marks" });
    this.edge = el("div", { className: "timeline-edge", id: "live-edge", title: "live edge" });
    this.played = el("div", { className: "timeline-played" });
    this.bar = el("div", { className: "timeline-bar", id: "timeline-bar" }, this.played, this.marks, this.edge);
    this.start = el("span", { className: "timeline-start" }, formatDuration(0));
    this.end = el("span", { className: "timeline-end", id: "timeline-end" });
    this.element = el("figure", { className: "timeline", id: "timeline" }, this.bar,
      el("figcaption", { className: "timeline-scale" }, this.start, this.end));
    this.shownKey = "";
  }

  // Draws the replay: lengthMs (null when unknown), live, checkpoints as judgeCheckpoints gives them,
  // picked the number of the chosen checkpoint.
  update(lengthMs, live, checkpoints, picked) {
    const known = Number.isFinite(lengthMs);
    const endMs = known ? scaleEndMs(lengthMs, live) : 1;
    this.element.classList.toggle("live", live);
    this.element.classList.toggle("unknown", !known);
    this.end.textContent = known ? formatDuration(endMs) : "length unknown";
    this.bar.dataset.endMs = String(endMs);
    this.played.style.width = known ? percent(lengthMs, endMs) + "%" : "0%";
    this.edge.hidden = !live || !known;
    this.edge.style.left = known ? percent(lengthMs, endMs) + "%" : "0%";
    this.edge.dataset.timeMs = known ? String(lengthMs) : "";
    const key = JSON.stringify([endMs, picked, checkpoints.map((c) => [c.index, c.timeMs, c.usable])]);
    if (key !== this.shownKey) {
      this.shownKey = key;
      this.drawMarks(checkpoints.filter((c) => Number.isFinite(c.timeMs)), endMs, picked);
    }
  }

  drawMarks(checkpoints, endMs, picked) {
    replaceChildren(this.marks, checkpoints.map((checkpoint) => {
      const title = "checkpoint " + checkpoint.index + " at " + formatDuration(checkpoint.timeMs) +
        (checkpoint.usable ? "" : ": " + checkpoint.note);
      const mark = el("button", {
        type: "button",
        className: "timeline-mark" + (checkpoint.usable ? "" : " unusable") +
          (checkpoint.index === picked ? " picked" : ""),
        title,
        disabled: !checkpoint.usable,
        dataset: { index: String(checkpoint.index), timeMs: String(checkpoint.timeMs) },
      }, el("span", { className: "timeline-mark-label" }, String(checkpoint.index)));
      mark.setAttribute("aria-label", title);
      mark.style.left = percent(checkpoint.timeMs, endMs) + "%";
      mark.addEventListener("click", () => this.onPick(checkpoint.index));
      return mark;
    }));
  }
}
