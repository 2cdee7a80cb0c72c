// Where the files of a saved-data folder served over HTTP are, and which listed names can be folders.
// The page and the folder are served by the same server (the page's Content-Security-Policy allows
// requests to its own origin only), so the folder is a path on the page's origin.

// The saved-data folder when neither the address nor index.html's <meta name="replay-saved-dir">
// names one.
const FallbackSavedPath = "/Saved/";

const MaxFolderNameBytes = 255;

function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

// Whether a listed name can be a folder's name at all; others are left out of every listing, as
// the host leaves them out, and nothing is ever requested for them.
export function isFolderName(name) {
  return (
    typeof name === "string" &&
    name !== "" &&
    name !== "." &&
    name !== ".." &&
    !name.includes("/") &&
    !name.includes("\0") &&
    utf8Length(name) <= MaxFolderNameBytes
  );
}

// The saved-data folder: a path on the page's origin ending in "/", from the address's "saved"
// parameter, else the page's <meta name="replay-saved-dir">. Answers null with the reason when the
// parameter names another origin or something that is not a path.
export function savedFolderFromPage(locationHref, metaPath) {
  const pageUrl = new URL(locationHref);
  const asked = pageUrl.searchParams.get("saved");
  const path = asked !== null ? asked : metaPath || FallbackSavedPath;
  let url;
  try {
    url = new URL(path, pageUrl);
  } catch {
    return { error: "the saved-data folder is not a URL" };
  }
  if (url.origin !== pageUrl.origin) {
    return { error: "the saved-data folder must be on this page's server (" + pageUrl.origin + ")" };
  }
  url.search = "";
  url.hash = "";
  // A user name and password the page was opened with are the browser's to send; fetch refuses a URL
  // holding them, and no command shown on the page may show them.
  url.username = "";
  url.password = "";
  if (!url.pathname.endsWith("/")) {
    url.pathname += "/";
  }
  return { folder: new SavedFolder(url) };
}

// URLs under one saved-data folder. Every name is percent-encoded as one path segment, so a name
// such as "%2e%2e" is sent as itself ("%252e%252e") and can never climb out of its folder.
export class SavedFolder {
  constructor(url) {
    this.url = url;
  }

  // The folder's URL as replay takes it in --saved-dir: absolute, without the trailing "/".
  commandUrl() {
    return this.url.href.replace(/\/+$/u, "");
  }

  demosUrl() {
    return new URL("Demos/", this.url).href;
  }

  replayFolderUrl(name) {
    return this.demosUrl() + encodeURIComponent(name) + "/";
  }

  infoFileUrl(name) {
    return this.replayFolderUrl(name) + encodeURIComponent(name + ".replayinfo");
  }

  // A file of the replay folder by its listed name, or a folder of it with a trailing "/".
  replayEntryUrl(name, entryName, isFolder) {
    return this.replayFolderUrl(name) + encodeURIComponent(entryName) + (isFolder ? "/" : "");
  }

  checkpointFolderUrl(name, folder) {
    return this.replayFolderUrl(name) + folder + "/";
  }

  snapshotUrl(name, index) {
    return this.checkpointFolderUrl(name, "checkpoints") + "checkpoint" + index;
  }

  recordUrl(name, index) {
    return this.checkpointFolderUrl(name, "events") + "event" + index;
  }
}
