// The replays of a saved-data folder: the listing of its Demos/ folder, newest first, read again every
// few seconds, and the summary of each replay, read only when asked for (for the rows on screen) and
// again only while it can still change.

import { readListing } from "./folder-listing.js";
import { listEntryOf } from "./list-entry.js";
import { readReplayFiles } from "./replay-files.js";

// A listing of 100,000 replays with short names is about 8 MiB; far larger ones are not read.
const DemosListingByteLimit = 64 * 1048576;
// The Demos/ listing is read again every 5 s, less often when it is long (5 ms per entry, at most a
// minute apart): nginx gives a listing no validator, so each read is a whole one.
const ListingIntervalMs = { least: 5000, perEntry: 5, most: 60000 };
// How long a summary is good for: a live replay's info file is read again every second, which is
// what a player reads in one frame; a dead replay's or an unreadable one's every 10 s; a finished
// one's never, until its folder changes (recorded again, kept or let go).
const SummaryAgeMs = { live: 1000, other: 10000 };

export class Catalogue {
  constructor(folder) {
    this.folder = folder;
    this.replays = [];
    this.listingError = "";
    this.emptyReason = "";
    this.skipped = 0;
    this.listedAt = 0;
    this.listing = null;
    this.summaries = new Map();
  }

  listingIntervalMs() {
    const { least, perEntry, most } = ListingIntervalMs;
    return Math.min(most, Math.max(least, this.replays.length * perEntry));
  }

  isListingDue(now) {
    return this.listing === null && now - this.listedAt >= this.listingIntervalMs();
  }

  // Reads Demos/ again. The replays are its folders, newest first by the folder's time (the time of
  // the replay's last publication), then by name.
  refreshListing() {
    if (this.listing === null) {
      this.listedAt = Date.now();
      this.listing = this.readReplays().finally(() => {
        this.listing = null;
      });
    }
    return this.listing;
  }

  async readReplays() {
    const listing = await readListing(this.folder.demosUrl(), DemosListingByteLimit);
    this.listingError = "";
    this.emptyReason = "";
    if (listing.missing) {
      await this.explainMissingDemos();
      this.replays = [];
      this.skipped = 0;
      return;
    }
    if (listing.error) {
      this.listingError = "cannot read the replay folder " + this.folder.demosUrl() + ": " + listing.error;
      return;
    }
    const replays = listing.entries.filter((entry) => entry.isFolder)
      .map((entry) => ({ name: entry.name, folderTime: entry.time }));
    replays.sort((a, b) => b.folderTime - a.folderTime || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    this.forgetChangedSummaries(replays);
    this.replays = replays;
    this.skipped = listing.skipped;
  }

  // A missing Demos/ is a saved-data folder without replays yet only when the folder itself is there.
  async explainMissingDemos() {
    const saved = await readListing(this.folder.url.href, DemosListingByteLimit);
    if (saved.missing) {
      this.listingError = "the saved-data folder " + this.folder.url.href + " does not exist";
    } else if (saved.error) {
      this.listingError = "cannot read the saved-data folder " + this.folder.url.href + ": " + saved.error;
    } else {
      this.emptyReason = "No replays yet.";
    }
  }

  forgetChangedSummaries(replays) {
    const folderTimes = new Map(replays.map((replay) => [replay.name, replay.folderTime]));
    for (const [name, slot] of this.summaries) {
      const time = folderTimes.get(name);
      if (time === undefined) {
        this.summaries.delete(name);
      } else if (time !== slot.folderTime && !slot.loading) {
        slot.folderTime = time;
        slot.stale = true;
      }
    }
  }

  // What the list shows of the replay (listEntryOf), null until it was read.
  summaryOf(name) {
    return this.summaries.get(name)?.entry ?? null;
  }

  isSummaryDue(name, now) {
    const slot = this.summaries.get(name);
    if (!slot) {
      return true;
    }
    if (slot.loading) {
      return false;
    }
    if (slot.stale) {
      return true;
    }
    if (slot.entry === null) {
      return now - slot.loadedAt >= SummaryAgeMs.other;
    }
    const { state, reason } = slot.entry;
    if (state === "finished" && reason === "") {
      return false;
    }
    return now - slot.loadedAt >= (state === "live" ? SummaryAgeMs.live : SummaryAgeMs.other);
  }

  // Reads the replay's files again (the info file conditionally where the last read allows);
  // answers what the list shows of it.
  async loadSummary(name, folderTime) {
    let slot = this.summaries.get(name);
    if (!slot) {
      slot = { files: null, entry: null, loadedAt: 0, loading: false, stale: false, folderTime };
      this.summaries.set(name, slot);
    }
    slot.loading = true;
    slot.stale = false;
    // Counted from the start of the read, so that a replay read every second is read every second.
    slot.loadedAt = Date.now();
    try {
      slot.files = await readReplayFiles(this.folder, name, slot.files);
      slot.entry = listEntryOf(slot.files);
    } finally {
      slot.loading = false;
    }
    return slot.entry;
  }
}
