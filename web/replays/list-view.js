// The list of replays: name, date, length, size and state of each, newest first, filtered by name,
// drawn a page of rows at a time. Only the rows on screen have their folder and info file read, a
// few requests at a time, and only those that can still change are read again.

import { el, replaceChildren } from "./dom.js";
import { displayTextCut, formatDate, formatDuration, formatSize } from "./format-text.js";
import { replayHash } from "./routes.js";
import { stateBadges } from "./state-badges.js";

const RowsPerPage = 100;
const NameCut = 120;
const FilterDelayMs = 150;

function matchesFilter(replay, summary, needle) {
  if (needle === "") {
    return true;
  }
  if (replay.name.toLowerCase().includes(needle)) {
    return true;
  }
  const friendly = summary?.friendlyName;
  return typeof friendly === "string" && friendly.toLowerCase().includes(needle);
}

// One row of the table, kept while its replay is listed and updated in place.
class ReplayRow {
  constructor(replay) {
    this.name = replay.name;
    this.link = el("a", { href: replayHash(replay.name), className: "replay-name" },
      displayTextCut(replay.name, NameCut));
    this.friendly = el("div", { className: "friendly-name" });
    this.date = el("td", { className: "date", dataset: { label: "Date" } });
    this.length = el("td", { className: "length number", dataset: { label: "Length" } });
    this.size = el("td", { className: "size number", dataset: { label: "Size" } });
    this.state = el("td", { className: "state", dataset: { label: "State" } });
    this.element = el("tr", { className: "replay-row", dataset: { name: replay.name } },
      el("td", { className: "name", dataset: { label: "Name" } }, this.link, this.friendly),
      this.date, this.length, this.size, this.state);
    this.shownFolderTime = null;
    this.shownSummary = undefined;
  }

  // summary: what listEntryOf gives, null until the replay's files were read.
  update(replay, summary) {
    if (this.shownSummary === summary && this.shownFolderTime === replay.folderTime) {
      return;
    }
    this.shownSummary = summary;
    this.shownFolderTime = replay.folderTime;
    const friendly = summary?.friendlyName;
    this.friendly.textContent = friendly ? displayTextCut(friendly, NameCut) : "";
    // What replay shows as a replay's time: its stream file's last change; the folder's until read.
    this.date.textContent = formatDate(summary?.time ?? replay.folderTime);
    const lengthKnown = summary !== null && Number.isFinite(summary.lengthMs);
    this.length.textContent = summary === null ? "" : lengthKnown ? formatDuration(summary.lengthMs) : "?";
    this.length.dataset.ms = lengthKnown ? String(summary.lengthMs) : "";
    const sizeKnown = summary !== null && Number.isFinite(summary.sizeBytes);
    this.size.textContent = sizeKnown ? formatSize(summary.sizeBytes) : "";
    this.size.title = sizeKnown ? formatSize(summary.sizeBytes, true) : "";
    replaceChildren(this.state, summary ? stateBadges(summary) : el("span", { className: "badge pending" }, "…"));
    this.element.dataset.state = summary?.state ?? "";
  }
}

export class ListView {
  constructor(catalogue) {
    this.catalogue = catalogue;
    this.rows = new Map();
    this.shownCount = RowsPerPage;
    this.needle = "";
    this.onScreen = new Set();
    this.observer = new IntersectionObserver((changes) => this.noteVisibility(changes));
    this.build();
  }

  build() {
    this.filter = el("input", {
      type: "search", id: "filter", className: "filter", placeholder: "Filter by name",
      autocomplete: "off", spellcheck: false,
    });
    this.filter.setAttribute("aria-label", "Filter replays by name");
    let timer = null;
    this.filter.addEventListener("input", () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        this.needle = this.filter.value.trim().toLowerCase();
        this.shownCount = RowsPerPage;
        this.render();
      }, FilterDelayMs);
    });
    this.count = el("p", { className: "count", id: "replay-count" });
    this.message = el("p", { className: "message", id: "list-message" });
    this.body = el("tbody", { id: "replay-rows" });
    this.more = el("button", { type: "button", id: "show-more", className: "show-more" }, "Show more");
    this.more.addEventListener("click", () => {
      this.shownCount += RowsPerPage;
      this.render();
    });
    const numeric = new Set(["Length", "Size"]);
    const head = el("thead", {}, el("tr", {}, ["Name", "Date", "Length", "Size", "State"]
      .map((title) => el("th", { scope: "col", className: numeric.has(title) ? "number" : "" }, title))));
    this.table = el("table", { className: "replays" }, head, this.body);
    this.element = el("section", { className: "list-view", id: "list-view" },
      el("div", { className: "toolbar" }, this.filter, this.count),
      this.message, this.table, this.more);
  }

  noteVisibility(changes) {
    for (const change of changes) {
      const name = change.target.dataset.name;
      if (change.isIntersecting) {
        this.onScreen.add(name);
      } else {
        this.onScreen.delete(name);
      }
    }
  }

  rowFor(replay) {
    let row = this.rows.get(replay.name);
    if (!row) {
      row = new ReplayRow(replay);
      this.rows.set(replay.name, row);
    }
    return row;
  }

  // Draws the first shownCount replays that pass the filter; rows no longer drawn stop being watched.
  render() {
    const { catalogue } = this;
    const skipped = catalogue.skipped === 0 ? ""
      : (catalogue.skipped === 1 ? "1 listed name is" : catalogue.skipped + " listed names are") +
        " left out: no folder can have them";
    this.message.textContent = catalogue.listingError || catalogue.emptyReason || skipped;
    this.message.classList.toggle("error", catalogue.listingError !== "");
    const matching = catalogue.replays.filter((replay) =>
      matchesFilter(replay, catalogue.summaryOf(replay.name), this.needle));
    const shown = matching.slice(0, this.shownCount);
    const shownRows = shown.map((replay) => {
      const row = this.rowFor(replay);
      row.update(replay, catalogue.summaryOf(replay.name));
      return row;
    });
    const keep = new Set(shown.map((replay) => replay.name));
    for (const [name, row] of this.rows) {
      if (!keep.has(name)) {
        this.observer.unobserve(row.element);
        this.onScreen.delete(name);
        this.rows.delete(name);
      }
    }
    replaceChildren(this.body, shownRows.map((row) => row.element));
    for (const row of shownRows) {
      this.observer.observe(row.element);
    }
    this.table.hidden = shown.length === 0;
    this.count.textContent = catalogue.listingError ? "" : this.countText(matching.length, shown.length);
    this.more.hidden = shown.length >= matching.length;
    this.shownReplays = shown;
  }

  countText(matching, shown) {
    const total = this.catalogue.replays.length;
    const number = (value) => value.toLocaleString("en-US");
    const what = total === 1 ? "1 replay" : number(total) + " replays";
    const filtered = this.needle === "" ? what : number(matching) + " of " + what + " match";
    return shown < matching ? filtered + ", showing " + number(shown) : filtered;
  }

  // Reads what is due: the listing, and the summaries of the rows on screen. Draws what changed.
  poll(now) {
    const { catalogue } = this;
    if (catalogue.isListingDue(now)) {
      catalogue.refreshListing().then(() => this.render(), (error) => console.error(error));
    }
    for (const replay of this.shownReplays ?? []) {
      if (!this.onScreen.has(replay.name) || !catalogue.isSummaryDue(replay.name, now)) {
        continue;
      }
      catalogue.loadSummary(replay.name, replay.folderTime).then((summary) => {
        this.rows.get(replay.name)?.update(replay, summary);
      }, (error) => console.error(error));
    }
  }
}
