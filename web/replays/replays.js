// The replay page: finds the saved-data folder, shows the list or one replay as the address's hash
// says, and reads what is due for the view on screen as it falls due. Nothing is read while the tab is
// hidden.

import { Catalogue } from "./catalogue.js";
import { el, replaceChildren } from "./dom.js";
import { ListView } from "./list-view.js";
import { ReplayView } from "./replay-view.js";
import { parseHash } from "./routes.js";
import { savedFolderFromPage } from "./saved-folder.js";

// How often the page looks at what is due; each read has its own interval (a live replay every second).
const TickMs = 250;

function savedFolderOfPage() {
  const meta = document.querySelector('meta[name="replay-saved-dir"]');
  return savedFolderFromPage(window.location.href, meta ? meta.content : "");
}

class ReplayPage {
  constructor(main, folder) {
    this.main = main;
    this.folder = folder;
    this.list = new ListView(new Catalogue(folder));
    this.replayView = null;
    this.notice = el("p", { className: "message error", id: "route-message" });
    window.addEventListener("hashchange", () => this.route());
    document.addEventListener("visibilitychange", () => this.tick());
    this.route();
    setInterval(() => this.tick(), TickMs);
  }

  route() {
    const target = parseHash(window.location.hash);
    this.notice.textContent = target.error ?? "";
    if (target.view === "replay") {
      if (this.replayView?.name !== target.name) {
        this.replayView = new ReplayView(this.folder, target.name);
      }
      replaceChildren(this.main, this.replayView.element);
      document.title = "Replay " + target.name;
    } else {
      this.replayView = null;
      replaceChildren(this.main, this.notice, this.list.element);
      this.list.render();
      document.title = "Replays";
    }
    window.scrollTo(0, 0);
    this.tick();
  }

  tick() {
    if (document.visibilityState === "hidden") {
      return;
    }
    const now = Date.now();
    if (this.replayView) {
      this.replayView.poll(now);
    } else {
      this.list.poll(now);
    }
  }
}

function start() {
  const main = document.getElementById("main");
  const source = document.getElementById("saved-dir");
  const { folder, error } = savedFolderOfPage();
  if (error) {
    replaceChildren(main, el("p", { className: "message error" }, "Cannot show replays: " + error + "."));
    return;
  }
  source.textContent = folder.commandUrl();
  new ReplayPage(main, folder);
}

start();
