// One replay: its timeline with the checkpoints and the live edge, the fields of its info record,
// the commands that watch it from this server, its checkpoints and a link to each of its files, as
// `replay info` describes it (the format reader's describeReplay). A live replay is read again every
// second; a finished one once more after its marker appeared, then never.

import { commandBlock, followCommand, fromCheckpointCommand } from "./commands.js";
import { el, replaceChildren } from "./dom.js";
import { displayText, displayTextCut, formatDate, formatDuration, formatNumber, formatSize } from "./format-text.js";
import ReplayFormat from "./format-reader.js";
import { MaxCheckpointsRead, readReplayFiles } from "./replay-files.js";
import { listHash } from "./routes.js";
import { isFolderName } from "./saved-folder.js";
import { stateBadges, stateOfReader } from "./state-badges.js";
import { Timeline } from "./timeline.js";

const RefreshMs = { live: 1000, other: 10000 };
const CheckpointRowsPerPage = 100;
const TextCut = 2000;

function field(label, value, id) {
  return [el("dt", {}, label), el("dd", { dataset: { field: id } }, value)];
}

function sizeText(bytes) {
  return bytes >= 0 ? formatSize(bytes, true) : "missing";
}

function noteOf(checkpoint) {
  const problems = checkpoint.problems.length > 0 ? ": " + checkpoint.problems.join("; ") : "";
  return checkpoint.note === "damaged record" ? checkpoint.note + problems : checkpoint.note;
}

export class ReplayView {
  constructor(folder, name) {
    this.folder = folder;
    this.name = name;
    this.files = null;
    this.description = null;
    this.picked = null;
    this.userPicked = false;
    this.loading = false;
    this.loadedAt = 0;
    this.finalLoaded = false;
    this.shownRows = CheckpointRowsPerPage;
    this.build();
  }

  build() {
    this.friendly = el("p", { className: "friendly-name", id: "replay-friendly-name" });
    this.badges = el("div", { className: "badges", id: "replay-badges" });
    this.message = el("p", { className: "message", id: "replay-message" });
    this.timeline = new Timeline((index) => this.pick(index));
    this.commands = el("div", { className: "commands", id: "replay-commands" });
    this.fields = el("dl", { className: "fields", id: "replay-fields" });
    this.checkpointRows = el("tbody", { id: "checkpoint-rows" });
    this.moreCheckpoints = el("button", { type: "button", className: "show-more" }, "Show more checkpoints");
    this.moreCheckpoints.addEventListener("click", () => {
      this.shownRows += CheckpointRowsPerPage;
      this.renderCheckpoints();
    });
    this.fileList = el("ul", { className: "files", id: "replay-files" });
    const numeric = new Set(["Time", "Stream offset", "Snapshot"]);
    const head = el("thead", {}, el("tr", {}, ["#", "Time", "Stream offset", "Snapshot", "Files", "Note"]
      .map((text) => el("th", { scope: "col", className: numeric.has(text) ? "number" : "" }, text))));
    // What only a replay folder that was read has; hidden until then, and for one that is not there.
    this.details = el("div", { className: "replay-details", hidden: true }, this.timeline.element,
      el("h3", {}, "Watch it"), this.commands,
      el("h3", {}, "Info record"), this.fields,
      el("h3", {}, "Checkpoints"),
      el("div", { className: "table-scroll" }, el("table", { className: "checkpoints" }, head, this.checkpointRows)),
      this.moreCheckpoints,
      el("h3", {}, "Files"), this.fileList);
    this.element = el("section", { className: "replay-view", id: "replay-view" },
      el("p", { className: "back" }, el("a", { href: listHash() }, "← All replays")),
      el("h2", { className: "replay-title", id: "replay-title" }, displayTextCut(this.name, 240)),
      this.friendly, this.badges, this.message, this.details);
    if (!isFolderName(this.name)) {
      this.message.textContent = "No replay can have this name.";
      this.finalLoaded = true;
    }
  }

  pick(index) {
    this.picked = index;
    this.userPicked = true;
    this.render();
  }

  isDue(now) {
    if (this.loading || this.finalLoaded) {
      return false;
    }
    const live = this.description?.state === "recording";
    return this.files === null || now - this.loadedAt >= (live ? RefreshMs.live : RefreshMs.other);
  }

  poll(now) {
    if (!this.isDue(now)) {
      return;
    }
    this.loading = true;
    // Counted from the start of the read, so that a live replay is read every second.
    this.loadedAt = now;
    this.load().catch((error) => console.error(error)).finally(() => {
      this.loading = false;
    });
  }

  async load() {
    const wasFinished = this.description?.state === "finished";
    this.files = await readReplayFiles(this.folder, this.name, this.files, true);
    this.description = this.files.folderState === "read" ? ReplayFormat.describeReplay(this.files.input) : null;
    // One more read once the marker is seen, for a record written just before it; then no more.
    this.finalLoaded = (wasFinished && this.description?.state === "finished") || this.files.folderState === "gone";
    const usable = (this.description?.checkpoints ?? []).filter((checkpoint) => checkpoint.usable);
    if (!this.userPicked || !usable.some((checkpoint) => checkpoint.index === this.picked)) {
      this.picked = usable.length > 0 ? usable[usable.length - 1].index : null;
    }
    this.render();
  }

  badgeSummary() {
    const { files, description } = this;
    return {
      state: description ? stateOfReader(description.state) : files.folderState,
      reason: description ? description.stateText : files.reason,
      infoDamage: description?.infoDamage ?? "",
      kept: description?.kept ?? false,
      addressable: ReplayFormat.isListedReplayName(this.name),
    };
  }

  render() {
    const { files, description } = this;
    if (!files) {
      return;
    }
    const checkpoints = description?.checkpoints ?? [];
    this.friendly.textContent = description?.friendlyName ? displayTextCut(description.friendlyName, TextCut) : "";
    replaceChildren(this.badges, stateBadges(this.badgeSummary()));
    const leftOut = files.leftOut > 0
      ? "only the first " + MaxCheckpointsRead + " checkpoints are read; " + files.leftOut + " more are left out" : "";
    this.message.textContent = [files.reason, ...(description?.problems ?? []), leftOut]
      .filter(Boolean).map(displayText).join(". ");
    this.element.dataset.state = description ? description.state : files.folderState;
    this.details.hidden = description === null;
    if (description === null) {
      return;
    }
    const lengthMs = Number.isFinite(description.lengthMs) ? description.lengthMs : null;
    this.timeline.update(lengthMs, description.state === "recording",
      checkpoints.filter((checkpoint) => checkpoint.timeMs >= 0).map((checkpoint) =>
        ({ ...checkpoint, note: noteOf(checkpoint) })), this.picked);
    this.renderCommands(checkpoints);
    this.renderFields(checkpoints);
    this.renderCheckpoints();
    this.renderFiles();
  }

  renderCommands(checkpoints) {
    if (!ReplayFormat.isListedReplayName(this.name)) {
      replaceChildren(this.commands, el("p", { className: "note" },
        "replay cannot address this folder: its name is not in stored form (it holds a \".\", a space, " +
        "\"%\" or \"\\\", or is longer than 240 bytes), so replay would read another replay under it."));
      return;
    }
    const url = this.folder.commandUrl();
    const shownName = displayText(this.name);
    const finished = this.description?.state === "finished";
    const blocks = [commandBlock(finished ? "Play it to its end" : "Follow it live",
      followCommand(url, this.name), followCommand(url, shownName))];
    const picked = checkpoints.find((checkpoint) => checkpoint.index === this.picked);
    if (picked) {
      blocks.push(commandBlock("Play from checkpoint " + picked.index + " (at " + formatDuration(picked.timeMs) + ")",
        fromCheckpointCommand(url, this.name, picked.index), fromCheckpointCommand(url, shownName, picked.index)));
    } else {
      blocks.push(el("p", { className: "note" }, "No checkpoint to play from yet."));
    }
    if (shownName !== this.name) {
      blocks.push(el("p", { className: "note" },
        "The name holds control characters, shown escaped here; Copy copies them as they are."));
    }
    replaceChildren(this.commands, blocks);
  }

  renderFields(checkpoints) {
    const { description, files } = this;
    const parsed = Number.isFinite(description.lengthMs);
    const known = (value, format) => (parsed ? format(value) : "?");
    const stream = description.streamBytes >= 0 && description.unpublishedBytes > 0
      ? sizeText(description.streamBytes) + " (" + description.unpublishedBytes + " past the published offset, " +
        (description.live ? "not published yet)" : "never published: players stop at the offset)")
      : sizeText(description.streamBytes);
    const streamEntry = files.entries.find((entry) => entry.name === this.name + ".demo" && !entry.isFolder);
    const usable = checkpoints.filter((checkpoint) => checkpoint.usable).length;
    replaceChildren(this.fields,
      field("Replay", displayTextCut(this.name, 240), "name"),
      field("Friendly name", known(description.friendlyName, (text) => displayTextCut(text, TextCut)), "friendlyName"),
      field("State", displayText(description.stateText), "state"),
      field("Kept", description.kept ? "yes: prune passes it over, delete needs --force" : "no", "kept"),
      field("Length", known(description.lengthMs, (ms) => formatDuration(ms) + " (" + ms + " ms)"), "length"),
      field("Network version", known(description.networkVersion, formatNumber), "networkVersion"),
      field("Changelist", known(description.changelist, formatNumber), "changelist"),
      field("Published bytes", known(description.demoFileLastOffset, formatNumber), "published"),
      field("Stream file", stream, "stream"),
      field("Header file", sizeText(description.headerBytes), "header"),
      field("Info file", description.infoDamage ? displayText(description.infoDamage) : "readable", "info"),
      field("Checkpoints", usable + " usable of " + checkpoints.length, "checkpoints"),
      field("Last change", streamEntry ? formatDate(streamEntry.time) : "?", "time"));
  }

  checkpointRow(checkpoint) {
    const links = [];
    if (checkpoint.snapshotBytes >= 0) {
      links.push(el("a", { href: this.folder.snapshotUrl(this.name, checkpoint.index) }, "snapshot"));
    }
    if (checkpoint.note !== "no record") {
      links.push(el("a", { href: this.folder.recordUrl(this.name, checkpoint.index) }, "record"));
    }
    const note = noteOf(checkpoint);
    const pick = el("button", { type: "button", className: "pick", disabled: !checkpoint.usable },
      String(checkpoint.index));
    pick.title = checkpoint.usable ? "show the command that plays from here" : note;
    pick.addEventListener("click", () => this.pick(checkpoint.index));
    const time = checkpoint.timeMs >= 0 ? formatDuration(checkpoint.timeMs) : "?";
    const offset = checkpoint.streamOffset === "-1" ? "?" : checkpoint.streamOffset;
    return el("tr", {
      className: (checkpoint.usable ? "usable" : "unusable") + (checkpoint.index === this.picked ? " picked" : ""),
      dataset: { index: String(checkpoint.index), timeMs: String(checkpoint.timeMs), usable: String(checkpoint.usable) },
    },
    el("td", { dataset: { label: "#" } }, pick),
    el("td", { className: "number", dataset: { label: "Time" } }, time),
    el("td", { className: "number", dataset: { label: "Stream offset" } }, offset),
    el("td", { className: "number", dataset: { label: "Snapshot" } },
      checkpoint.snapshotBytes >= 0 ? formatSize(checkpoint.snapshotBytes) : "missing"),
    el("td", { className: "links", dataset: { label: "Files" } }, links),
    el("td", { className: "note", dataset: { label: "Note" } }, displayText(note)));
  }

  renderCheckpoints() {
    const checkpoints = this.description?.checkpoints ?? [];
    const shown = checkpoints.slice(0, this.shownRows);
    replaceChildren(this.checkpointRows, shown.map((checkpoint) => this.checkpointRow(checkpoint)));
    this.moreCheckpoints.hidden = shown.length >= checkpoints.length;
  }

  renderFiles() {
    replaceChildren(this.fileList, this.files.entries.map((entry) => el("li", {},
      el("a", { href: this.folder.replayEntryUrl(this.name, entry.name, entry.isFolder) },
        displayTextCut(entry.name, 240) + (entry.isFolder ? "/" : "")),
      " ", el("span", { className: "file-detail" },
        (entry.isFolder ? "folder" : formatSize(entry.size, true)) + ", " + formatDate(entry.time)))));
  }
}
