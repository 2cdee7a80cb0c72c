// One replay: its timeline with the checkpoints and the live edge, the fields of its info record,
// the commands that watch it from this server, its checkpoints and a link to each of its files. A
// live replay is read again every second; a finished one once more after its marker appeared, then
// never.

import { commandBlock, followCommand, fromCheckpointCommand } from "./commands.js";
import { el, replaceChildren } from "./dom.js";
import { displayText, displayTextCut, formatDate, formatDuration, formatNumber, formatSize } from "./format-text.js";
import { MaxCheckpointsRead, judgeCheckpoints, readCheckpointFiles } from "./replay-checkpoints.js";
import { loadSummary } from "./replay-summary.js";
import { listHash } from "./routes.js";
import { isFolderName, isStoredName } from "./saved-folder.js";
import { stateBadges } from "./state-badges.js";
import { Timeline } from "./timeline.js";

const RefreshMs = { live: 1000, other: 10000 };
const CheckpointRowsPerPage = 100;
const FriendlyNameCut = 2000;

function field(label, value, id) {
  return [el("dt", {}, label), el("dd", { dataset: { field: id } }, value)];
}

function stateText(summary) {
  switch (summary.state) {
    case "live":
      return summary.ageMs === null ? "live" : "live (its files changed " + Math.round(summary.ageMs / 1000) + " s ago)";
    case "dead":
      return "live, not finished (its files have not changed for " + Math.round(summary.ageMs / 1000) +
        " s: its recorder is gone)";
    case "noinfo":
      return "not a replay yet: its folder has no info file";
    default:
      return summary.reason ? summary.state + ": " + summary.reason : summary.state;
  }
}

function fileText(entry) {
  return entry ? formatSize(entry.size, true) : "missing";
}

export class ReplayView {
  constructor(folder, name) {
    this.folder = folder;
    this.name = name;
    this.summary = null;
    this.files = null;
    this.records = new Map();
    this.checkpoints = [];
    this.picked = null;
    this.userPicked = false;
    this.loading = false;
    this.loadedAt = 0;
    this.finalLoaded = false;
    this.shownRows = CheckpointRowsPerPage;
    this.build();
  }

  build() {
    const title = displayTextCut(this.name, 240);
    this.friendly = el("p", { className: "friendly-name", id: "replay-friendly-name" });
    this.badges = el("div", { className: "badges", id: "replay-badges" });
    this.message = el("p", { className: "message", id: "replay-message" });
    this.timeline = new Timeline((index) => this.pick(index, true));
    this.commands = el("div", { className: "commands", id: "replay-commands" });
    this.fields = el("dl", { className: "fields", id: "replay-fields" });
    this.checkpointRows = el("tbody", { id: "checkpoint-rows" });
    this.moreCheckpoints = el("button", { type: "button", className: "show-more" }, "Show more checkpoints");
    this.moreCheckpoints.addEventListener("click", () => {
      this.shownRows += CheckpointRowsPerPage;
      this.renderCheckpoints();
    });
    this.fileList = el("ul", { className: "files", id: "replay-files" });
    const head = el("thead", {}, el("tr", {}, ["#", "Time", "Stream offset", "Snapshot", "Files", "Note"]
      .map((text) => el("th", { scope: "col" }, text))));
    this.element = el("section", { className: "replay-view", id: "replay-view" },
      el("p", { className: "back" }, el("a", { href: listHash() }, "← All replays")),
      el("h2", { className: "replay-title", id: "replay-title" }, title),
      this.friendly, this.badges, this.message, this.timeline.element,
      el("h3", {}, "Watch it"), this.commands,
      el("h3", {}, "Info record"), this.fields,
      el("h3", {}, "Checkpoints"),
      el("div", { className: "table-scroll" }, el("table", { className: "checkpoints" }, head, this.checkpointRows)),
      this.moreCheckpoints,
      el("h3", {}, "Files"), this.fileList);
    if (!isFolderName(this.name)) {
      this.message.textContent = "No replay can have this name.";
      this.finalLoaded = true;
    }
  }

  pick(index, byUser) {
    this.picked = index;
    this.userPicked = this.userPicked || byUser;
    this.render();
  }

  isDue(now) {
    if (this.loading || this.finalLoaded) {
      return false;
    }
    const state = this.summary?.state;
    return this.summary === null || now - this.loadedAt >= (state === "live" ? RefreshMs.live : RefreshMs.other);
  }

  poll(now) {
    if (!this.isDue(now)) {
      return;
    }
    this.loading = true;
    this.load().catch((error) => console.error(error)).finally(() => {
      this.loading = false;
      this.loadedAt = Date.now();
    });
  }

  // The checkpoint files first, the info file after them: the recorder publishes a checkpoint's stream
  // before it writes its record, so every record read lies within the offset read after it.
  async load() {
    const wasFinished = this.summary?.state === "finished";
    this.files = await readCheckpointFiles(this.folder, this.name, this.records);
    this.summary = await loadSummary(this.folder, this.name, this.summary);
    const finished = this.summary.state === "finished";
    // One more read once the marker is seen, for a record written just before it; then no more.
    this.finalLoaded = (finished && wasFinished) || this.summary.state === "gone";
    const record = this.summary.record;
    const published = record && Number.isFinite(record.demoFileLastOffset) && !this.summary.infoDamage
      ? record.demoFileLastOffset : null;
    this.checkpoints = judgeCheckpoints(this.files, this.records, published,
      this.summary.stream ? this.summary.stream.size : null, finished);
    const usable = this.checkpoints.filter((checkpoint) => checkpoint.usable);
    if (!this.userPicked || !usable.some((checkpoint) => checkpoint.index === this.picked)) {
      this.picked = usable.length > 0 ? usable[usable.length - 1].index : null;
    }
    this.render();
  }

  render() {
    const { summary } = this;
    if (!summary) {
      return;
    }
    const record = summary.record;
    this.friendly.textContent = record?.friendlyName ? displayTextCut(record.friendlyName, FriendlyNameCut) : "";
    replaceChildren(this.badges, stateBadges(summary));
    this.message.textContent = [summary.reason, summary.infoDamage, this.files?.error,
      this.files?.leftOut ? "only the first " + MaxCheckpointsRead + " checkpoints are read; " +
        this.files.leftOut + " more are left out" : ""].filter(Boolean).join(". ");
    this.element.dataset.state = summary.state;
    this.timeline.update(record ? record.lengthMs : null, summary.state === "live", this.checkpoints, this.picked);
    this.renderCommands();
    this.renderFields();
    this.renderCheckpoints();
    this.renderFiles();
  }

  renderCommands() {
    if (!isStoredName(this.name)) {
      replaceChildren(this.commands, el("p", { className: "note" },
        "replay cannot address this folder: its name is not in stored form (it holds a \".\", a space, " +
        "\"%\" or \"\\\", or is longer than 240 bytes), so replay would read another replay under it."));
      return;
    }
    const url = this.folder.commandUrl();
    const shownName = displayText(this.name);
    const blocks = [commandBlock(this.summary?.state === "finished" ? "Play it to its end" : "Follow it live",
      followCommand(url, this.name), followCommand(url, shownName))];
    const picked = this.checkpoints.find((checkpoint) => checkpoint.index === this.picked);
    if (picked) {
      blocks.push(commandBlock("Play from checkpoint " + picked.index + " (at " + formatDuration(picked.timeMs) +
        ")", fromCheckpointCommand(url, this.name, picked.index), fromCheckpointCommand(url, shownName, picked.index)));
    } else {
      blocks.push(el("p", { className: "note" }, "No checkpoint to play from yet."));
    }
    if (shownName !== this.name) {
      blocks.push(el("p", { className: "note" },
        "The name holds control characters, shown escaped here; Copy copies them as they are."));
    }
    replaceChildren(this.commands, blocks);
  }

  renderFields() {
    const { summary } = this;
    const record = summary.record;
    const value = (key, format) => (record ? format(record[key]) : "?");
    const usable = this.checkpoints.filter((checkpoint) => checkpoint.usable).length;
    replaceChildren(this.fields,
      field("Replay", displayTextCut(this.name, 240), "name"),
      field("Friendly name", value("friendlyName", (text) => (typeof text === "string" ?
        displayTextCut(text, FriendlyNameCut) : "?")), "friendlyName"),
      field("State", stateText(summary), "state"),
      field("Kept", summary.kept ? "yes: prune passes it over, delete needs --force" : "no", "kept"),
      field("Length", value("lengthMs", (ms) => (Number.isFinite(ms) ? formatDuration(ms) + " (" + ms + " ms)" : "?")),
        "length"),
      field("Network version", value("networkVersion", formatNumber), "networkVersion"),
      field("Changelist", value("changelist", formatNumber), "changelist"),
      field("Published bytes", value("demoFileLastOffset", formatNumber), "published"),
      field("Stream file", fileText(summary.stream), "stream"),
      field("Header file", fileText(summary.header), "header"),
      field("Info file", summary.infoDamage || (summary.info ? "readable" : "missing"), "info"),
      field("Checkpoints", usable + " usable of " + this.checkpoints.length, "checkpoints"),
      field("Last change", summary.stream ? formatDate(summary.stream.time) : "?", "time"));
  }

  checkpointRow(checkpoint) {
    const links = [];
    if (checkpoint.snapshotBytes !== null) {
      links.push(el("a", { href: this.folder.snapshotUrl(this.name, checkpoint.index) }, "snapshot"));
    }
    if (this.files?.records.has(checkpoint.index)) {
      links.push(el("a", { href: this.folder.recordUrl(this.name, checkpoint.index) }, "record"));
    }
    const pick = el("button", { type: "button", className: "pick", disabled: !checkpoint.usable },
      String(checkpoint.index));
    pick.title = checkpoint.usable ? "show the command that plays from here" : checkpoint.note;
    pick.addEventListener("click", () => this.pick(checkpoint.index, true));
    const time = Number.isFinite(checkpoint.timeMs) ? formatDuration(checkpoint.timeMs) : "?";
    return el("tr", {
      className: (checkpoint.usable ? "usable" : "unusable") + (checkpoint.index === this.picked ? " picked" : ""),
      dataset: { index: String(checkpoint.index) },
    },
    el("td", { dataset: { label: "#" } }, pick),
    el("td", { className: "number", dataset: { label: "Time" } }, time),
    el("td", { className: "number", dataset: { label: "Stream offset" } }, formatNumber(checkpoint.streamOffset)),
    el("td", { className: "number", dataset: { label: "Snapshot" } },
      checkpoint.snapshotBytes === null ? "missing" : formatSize(checkpoint.snapshotBytes)),
    el("td", { className: "links", dataset: { label: "Files" } }, links),
    el("td", { className: "note", dataset: { label: "Note" } }, displayText(checkpoint.note)));
  }

  renderCheckpoints() {
    const shown = this.checkpoints.slice(0, this.shownRows);
    replaceChildren(this.checkpointRows, shown.map((checkpoint) => this.checkpointRow(checkpoint)));
    this.moreCheckpoints.hidden = shown.length >= this.checkpoints.length;
  }

  renderFiles() {
    const entries = this.summary.entries ?? [];
    replaceChildren(this.fileList, entries.map((entry) => el("li", {},
      el("a", { href: this.folder.replayEntryUrl(this.name, entry.name, entry.isFolder) },
        displayTextCut(entry.name, 240) + (entry.isFolder ? "/" : "")),
      " ", el("span", { className: "file-detail" },
        (entry.isFolder ? "folder" : formatSize(entry.size, true)) + ", " + formatDate(entry.time)))));
  }
}
