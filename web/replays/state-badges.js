// The badges that say what a replay is: live, dead, finished (or not a replay at all), kept, damaged.

import { el } from "./dom.js";

const StateWords = {
  live: ["live", "being recorded: its files changed within the last minute"],
  dead: ["dead", "not finished, and its files have not changed for a minute: its recorder is gone"],
  finished: ["finished", "the recording is finished"],
  noinfo: ["no info file", "a folder without an info file (or with an empty one) is not a replay, or not yet"],
  gone: ["gone", "the replay folder is no longer there"],
  unreadable: ["unreadable", "the replay folder cannot be read"],
};

// The format reader's states as the list's LIVE column words them.
const ReaderStates = { recording: "live", abandoned: "dead", finished: "finished" };

export function stateOfReader(state) {
  return ReaderStates[state] ?? state;
}

function badge(kind, word, title) {
  return el("span", { className: "badge " + kind, title, dataset: { badge: kind } }, word);
}

// summary: { state, reason, infoDamage, kept, addressable }, as listEntryOf gives it.
export function stateBadges(summary) {
  const [word, title] = StateWords[summary.state] ?? [summary.state, ""];
  const badges = [badge(summary.state, word, summary.reason || title)];
  if (summary.infoDamage) {
    badges.push(badge("damaged", "damaged", summary.infoDamage));
  }
  if (summary.kept) {
    badges.push(badge("kept", "kept", "kept: replay prune passes it over, replay delete needs --force"));
  }
  if (!summary.addressable) {
    badges.push(badge("unaddressable", "no command",
      "replay cannot address this folder: its name is not in stored form"));
  }
  return badges;
}
