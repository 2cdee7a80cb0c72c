#!/usr/bin/python3
"""The replay page in a real browser: headless Chromium, driven by chromedriver through Selenium, reads
replays that `replay record` made, served by a real nginx beside the page as docs/remote.md says.

Scenarios, sharing one nginx, one saved-data folder and one browser:
  list       every folder with its state, newest first, filtered by name and by friendly name
  live       a recording in progress grows on screen, in the list and on its own page, and finishes
  timeline   checkpoints placed where `replay info --json` puts them; the commands shown run as they are
  damaged    damaged info files are shown as damaged, with the words `replay info` uses; a replay
             that is not there is shown as gone
  hostile    markup, quotes, control characters, huge numbers, 1 MiB info files (a long name, deep
             nesting) in names and contents: nothing runs, nothing is parsed as markup, the page keeps
             answering, every request stays in its folder
  phone      at a phone's width nothing is wider than the screen
  big        a listing of 100,000 replays shows its first page quickly, reads only the rows on screen,
             with at most 4 requests at once, and the page keeps answering

Exits 0 when all pass, 1 when one fails, 77 (skipped) when chromium or chromedriver cannot start.
With --screenshots DIR it takes the documentation's screenshots instead, from a folder of plain replays.
"""

import argparse
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
import urllib.request

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
MAX_PARALLEL_REQUESTS = 4
BIG_LISTING_REPLAYS = 100_000

HOSTILE_NAME = "<img src=x onerror=alert(1)>"
HOSTILE_STORED_NAME = "<img_src=x_onerror=alert(1)>"
HOSTILE_FRIENDLY = "<script>alert(2)</script><b>bold</b>\x1b[31m\nline\u202eevil"
QUOTE_NAME = "it's"
CONTROL_NAME = "ctl\x1bname"
ENCODED_NAME = "%2e%2e"

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException, TimeoutException, WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as error:
    print("replay page test: FAILED: python3-selenium is not installed (" + str(error) + ")", file=sys.stderr)
    sys.exit(1)


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


# --- Replay files --------------------------------------------------------------------------------


def archive_string(text):
    """The archive string byte form: 8-bit text when every unit is below 128, else UTF-16LE."""
    if all(ord(c) < 128 for c in text):
        data = text.encode("ascii") + b"\0"
        return struct.pack("<i", len(data)) + data
    data = text.encode("utf-16-le") + b"\0\0"
    return struct.pack("<i", -(len(data) // 2)) + data


def json_text(members):
    """Indented JSON as the project writes it: one tab per member, no line break after the brace."""
    lines = ["\t" + json.dumps(name) + ": " + json.dumps(value, ensure_ascii=False) for name, value in members]
    return "{\n" + ",\n".join(lines) + "\n}"


def info_bytes(length_ms, friendly, offset, network_version=0, changelist=0):
    return archive_string(json_text([("LengthInMS", length_ms), ("NetworkVersion", network_version),
                                     ("Changelist", changelist), ("FriendlyName", friendly),
                                     ("DemoFileLastOffset", offset)]))


class Recorder:
    def __init__(self, replay, saved):
        self.replay = replay
        self.saved = saved

    def run(self, *args, check=True):
        completed = subprocess.run([self.replay, "--saved-dir", self.saved, *args], capture_output=True, text=True,
                                   timeout=120)
        if check and completed.returncode != 0:
            raise Failure("replay " + " ".join(args) + " exited with " + str(completed.returncode) + ": " +
                          completed.stderr)
        return completed

    def record(self, name, *options):
        self.run("record", name, "-q", *options)

    def start_live(self, name, duration_ms, *options):
        return subprocess.Popen([self.replay, "--saved-dir", self.saved, "record", name, "--realtime", "-q",
                                 "--duration", str(duration_ms), *options])

    def info(self, name):
        return json.loads(self.run("--json", "info", name, check=False).stdout)

    def folder(self, name):
        return os.path.join(self.saved, "Demos", name)

    def info_path(self, name):
        return os.path.join(self.folder(name), name + ".replayinfo")


def copy_replay(source_folder, source_name, target_folder, target_name):
    """Copies a replay folder under another name, its files renamed after it."""
    os.makedirs(target_folder)
    for entry in os.listdir(source_folder):
        source = os.path.join(source_folder, entry)
        renamed = target_name + entry[len(source_name):] if entry.startswith(source_name + ".") else entry
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(target_folder, renamed))
        else:
            shutil.copy(source, os.path.join(target_folder, renamed))


def set_age(path, seconds, recursive=False):
    stamp = time.time() - seconds
    if recursive:
        for root, folders, files in os.walk(path):
            for entry in folders + files:
                os.utime(os.path.join(root, entry), (stamp, stamp))
    os.utime(path, (stamp, stamp))


def make_plain_replays(recorder):
    """Finished, kept, damaged and dead replays, each folder given an age so that the order is known.
    Answers the names by age, newest first."""
    recorder.record("cup-final", "--friendly-name", "Cup final", "--network-version", "3", "--duration", "10000")
    recorder.record("evening", "--friendly-name", "Evening match", "--duration", "6000", "--checkpoint-every", "1500")
    recorder.record("kept-one", "--friendly-name", "Kept for the season", "--duration", "4000")
    recorder.run("keep", "kept-one")
    recorder.record("broken-info", "--duration", "3000")
    with open(recorder.info_path("broken-info"), "r+b") as info:
        info.truncate(10)
    recorder.record("dead-match", "--friendly-name", "Server crashed", "--duration", "5000")
    os.remove(os.path.join(recorder.folder("dead-match"), "dead-match.final"))
    ages = [("cup-final", 300), ("evening", 400), ("kept-one", 500), ("broken-info", 600), ("dead-match", 700)]
    for name, age in ages:
        set_age(recorder.folder(name), age, recursive=True)
    return [name for name, _ in ages]


def make_hostile_replays(recorder):
    """Names and contents that must not run or break the page. Answers them by age, newest first."""
    recorder.record(HOSTILE_STORED_NAME, "--friendly-name", HOSTILE_FRIENDLY, "--duration", "3000")
    recorder.record(QUOTE_NAME, "--friendly-name", "Quote's match", "--duration", "3000")
    recorder.record(CONTROL_NAME, "--duration", "3000")
    copy_replay(recorder.folder("cup-final"), "cup-final", recorder.folder(HOSTILE_NAME), HOSTILE_NAME)
    copy_replay(recorder.folder("cup-final"), "cup-final", recorder.folder(ENCODED_NAME), ENCODED_NAME)
    recorder.record("not-json", "--duration", "2000")
    with open(recorder.info_path("not-json"), "wb") as info:
        info.write(archive_string("not a JSON object"))
    recorder.record("huge-numbers", "--duration", "2000")
    with open(recorder.info_path("huge-numbers"), "wb") as info:
        info.write(info_bytes(-5, "Huge numbers", 2147483647, 4294967295, 4294967295))
    recorder.record("oversized-info", "--duration", "2000")
    with open(recorder.info_path("oversized-info"), "wb") as info:
        info.write(info_bytes(2000, "x" * (1024 * 1024), 0))
    recorder.record("mebibyte-info", "--duration", "2000")
    with open(recorder.info_path("mebibyte-info"), "wb") as info:
        friendly = "<b>" + "y" * (1024 * 1024 - 300) + "</b>"
        data = info_bytes(2000, friendly, 0)
        expect(len(data) <= 1024 * 1024, "the 1 MiB info file is larger than the reader reads")
        info.write(data)
    recorder.record("nested-info", "--duration", "2000")
    with open(recorder.info_path("nested-info"), "wb") as info:
        depth = (1024 * 1024 - 100) // 2
        info.write(archive_string('{"FriendlyName": ' + "[" * depth + "]" * depth + "}"))
    os.makedirs(recorder.folder("empty-folder"))
    ages = [(HOSTILE_STORED_NAME, 800), (QUOTE_NAME, 810), (CONTROL_NAME, 820), (HOSTILE_NAME, 830),
            (ENCODED_NAME, 840), ("not-json", 850), ("huge-numbers", 860), ("oversized-info", 870),
            ("mebibyte-info", 880), ("nested-info", 885), ("empty-folder", 890)]
    for name, age in ages:
        set_age(recorder.folder(name), age, recursive=True)
    return [name for name, _ in ages]


def make_big_listing(saved, source_folder):
    """A replay folder of 100,000 folders without info files and one real replay, the newest."""
    demos = os.path.join(saved, "Demos")
    os.makedirs(demos)
    for number in range(BIG_LISTING_REPLAYS):
        path = os.path.join(demos, "r%06d" % number)
        os.mkdir(path)
    set_age(demos, 60, recursive=True)
    copy_replay(source_folder, "cup-final", os.path.join(demos, "real-one"), "real-one")


# --- nginx ---------------------------------------------------------------------------------------


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Nginx:
    """nginx serving the page at /replays-page/ and saved-data folders at /Saved/ and /Big/, with the
    configuration docs/remote.md gives, started without root on a free loopback port."""

    def __init__(self, program, home, web, saved_folders):
        self.home = home
        self.access_log = os.path.join(home, "access.log")
        for attempt in range(5):
            self.port = free_port()
            config = self.write_config(web, saved_folders)
            self.process = subprocess.Popen([program, "-p", home + "/", "-c", config, "-e",
                                             os.path.join(home, "error.log")])
            if self.wait_until_up():
                return
            self.stop()
        raise Failure("nginx did not start: " + open(os.path.join(home, "error.log")).read())

    def write_config(self, web, saved_folders):
        temp = "".join("    %s_temp_path \"%s\";\n" % (kind, os.path.join(self.home, kind))
                       for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        saved = "".join(
            "        location /%s/ {\n"
            "            alias \"%s/\";\n"
            "            autoindex on;\n"
            "            autoindex_format json;\n"
            "        }\n" % (url_path, folder) for url_path, folder in saved_folders.items())
        text = ("daemon off;\nmaster_process off;\npid \"%s\";\nerror_log \"%s\" warn;\n"
                "events { worker_connections 1024; }\nhttp {\n"
                "    log_format page '$status $request_method $request_uri';\n"
                "    access_log \"%s\" page;\n%s"
                "    default_type application/octet-stream;\n"
                "    server {\n"
                "        listen 127.0.0.1:%d;\n"
                "        location /replays-page/ {\n"
                "            alias \"%s/\";\n"
                "            types { text/html html; text/css css; application/javascript js; image/svg+xml svg; }\n"
                "        }\n%s"
                "    }\n}\n") % (os.path.join(self.home, "nginx.pid"), os.path.join(self.home, "error.log"),
                               self.access_log, temp, self.port, web, saved)
        path = os.path.join(self.home, "nginx.conf")
        with open(path, "w") as config:
            config.write(text)
        return path

    def wait_until_up(self):
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                urllib.request.urlopen(self.origin() + "/replays-page/index.html", timeout=2).read()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def requests(self):
        """The request targets nginx logged, as (status, method, target)."""
        with open(self.access_log) as log:
            return [tuple(line.split(" ", 2)) for line in log.read().splitlines() if line]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


# --- Browser -------------------------------------------------------------------------------------

# Runs before the page's own scripts: records every alert and counts the page's requests in flight.
WATCH_SCRIPT = """
window.__alerts = [];
for (const name of ["alert", "confirm", "prompt"]) {
  window[name] = (text) => { window.__alerts.push(String(text)); };
}
window.__inFlight = 0;
window.__maxInFlight = 0;
window.__requests = 0;
const pageFetch = window.fetch.bind(window);
window.fetch = (...args) => {
  window.__inFlight += 1;
  window.__requests += 1;
  window.__maxInFlight = Math.max(window.__maxInFlight, window.__inFlight);
  return pageFetch(...args).finally(() => { window.__inFlight -= 1; });
};
"""


def start_browser():
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            print("SKIP: %s is not installed (Debian packages chromium and chromium-driver)" % program)
            sys.exit(SKIP)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,900", "--lang=en-US"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except WebDriverException as error:
        print("SKIP: chromium or chromedriver cannot start: " + str(error).strip().splitlines()[0])
        sys.exit(SKIP)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_SCRIPT})
    return driver


class Page:
    def __init__(self, driver, origin):
        self.driver = driver
        self.origin = origin
        self.console = []
        driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})

    def open(self, hash_part="#/", saved=None):
        query = "?saved=" + saved if saved else ""
        self.driver.get(self.origin + "/replays-page/index.html" + query + hash_part)

    def go(self, hash_part):
        self.driver.execute_script("window.location.hash = arguments[0];", hash_part)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, message, timeout=15):
        try:
            return WebDriverWait(self.driver, timeout, poll_frequency=0.1).until(lambda _: condition())
        except TimeoutException:
            raise Failure("waited %d s: %s" % (timeout, message)) from None

    def rows(self):
        """The list's rows: name, friendly name, length text, length ms, size, badges, state."""
        return self.js("""
            return [...document.querySelectorAll('#replay-rows tr')].map((row) => ({
              name: row.dataset.name,
              link: row.querySelector('.replay-name').textContent,
              friendly: row.querySelector('.friendly-name').textContent,
              length: row.querySelector('.length').textContent,
              lengthMs: row.querySelector('.length').dataset.ms,
              size: row.querySelector('.size').textContent,
              badges: [...row.querySelectorAll('.badge')].map((badge) => badge.dataset.badge),
              state: row.dataset.state,
            }));""")

    def read_every_row(self):
        """Scrolls through the list, as a person would, until every row was read: only rows on screen
        are."""
        for row in self.driver.find_elements(By.CSS_SELECTOR, "#replay-rows tr"):
            self.js("arguments[0].scrollIntoView({ block: 'center' });", row)
            self.wait(lambda: row.get_attribute("data-state") != "", "the row %r read" % row.get_attribute("data-name"))
        self.js("window.scrollTo(0, 0);")

    def row(self, name):
        return next((row for row in self.rows() if row["name"] == name), None)

    def field(self, name):
        return self.js("const f = document.querySelector('#replay-fields [data-field=\"' + arguments[0] + '\"]');"
                       "return f ? f.textContent : null;", name)

    def commands(self):
        return self.js("return [...document.querySelectorAll('#replay-commands .command-text')]"
                       ".map((code) => ({ shown: code.textContent, command: code.dataset.command }));")

    def copied(self, number):
        """Clicks the Copy button of the command block of that number; answers what the clipboard holds."""
        button = self.driver.find_elements(By.CSS_SELECTOR, "#replay-commands .copy")[number]
        self.js("navigator.clipboard.writeText('');")
        button.click()
        self.wait(lambda: button.text == "Copied", "the Copy button says %r" % button.text)
        return self.driver.execute_async_script(
            "const done = arguments[0]; navigator.clipboard.readText().then(done, (error) => done(null));")

    def marks(self):
        """The timeline's checkpoint marks with the fraction of the bar at which each is drawn."""
        return self.js("""
            const bar = document.getElementById('timeline-bar').getBoundingClientRect();
            return [...document.querySelectorAll('.timeline-mark')].map((mark) => {
              const box = mark.getBoundingClientRect();
              return { index: Number(mark.dataset.index), timeMs: Number(mark.dataset.timeMs),
                       usable: !mark.disabled, at: (box.left + box.width / 2 - bar.left) / bar.width };
            });""")

    def edge(self):
        return self.js("""
            const edge = document.getElementById('live-edge');
            const bar = document.getElementById('timeline-bar').getBoundingClientRect();
            const box = edge.getBoundingClientRect();
            return { hidden: edge.hidden, timeMs: Number(edge.dataset.timeMs),
                     at: (box.left + box.width / 2 - bar.left) / bar.width };""")

    def filter(self, text):
        box = self.driver.find_element(By.ID, "filter")
        box.clear()
        if text:
            box.send_keys(text)
        else:
            self.js("document.getElementById('filter').dispatchEvent(new Event('input'));")

    def expect_nothing_injected(self):
        try:
            alert = self.driver.switch_to.alert
            text = alert.text
            alert.dismiss()
            raise Failure("an alert fired: " + text)
        except NoAlertPresentException:
            pass
        alerts = self.js("return window.__alerts;")
        expect(alerts == [], "the page called alert: %r" % alerts)
        foreign = self.js("return [...document.querySelectorAll('img, iframe, object, embed, svg, b, i, style, "
                          "script:not([src]), [onerror], [onload]')].map((e) => e.outerHTML.slice(0, 80));")
        expect(foreign == [], "elements from replay data are in the page: %r" % foreign)
        scripts = self.js("return [...document.scripts].map((s) => s.getAttribute('src'));")
        expect(scripts == ["replay-format.js", "replays.js"], "unexpected scripts: %r" % scripts)

    def collect_console(self):
        self.console += self.driver.get_log("browser")


# --- Scenarios -----------------------------------------------------------------------------------


def scenario_list(page, fixture):
    page.open("#/")
    expected = ["live-match"] + fixture.plain + fixture.hostile
    page.wait(lambda: [row["name"] for row in page.rows()] == expected,
              "the rows in newest-first order %r, not %r" % (expected, [row["name"] for row in page.rows()]))
    count = page.js("return document.getElementById('replay-count').textContent;")
    expect(count == "%d replays" % len(expected), "the count says %r" % count)
    page.read_every_row()
    states = {row["name"]: (row["state"], sorted(row["badges"])) for row in page.rows()}
    wanted = {
        "cup-final": ("finished", ["finished"]),
        "kept-one": ("finished", ["finished", "kept"]),
        "broken-info": ("finished", ["damaged", "finished"]),
        "dead-match": ("dead", ["dead"]),
        "empty-folder": ("noinfo", ["noinfo"]),
    }
    for name, state in wanted.items():
        expect(states[name] == state, "%s shows %r, not %r" % (name, states[name], state))
    cup = page.row("cup-final")
    expect((cup["friendly"], cup["length"], cup["size"]) == ("Cup final", "0:10.000", "395.0 KiB"),
           "cup-final shows %r" % cup)
    expect(page.row("broken-info")["length"] == "?", "a damaged info file's length is shown, not '?'")

    page.filter("broken")
    page.wait(lambda: [row["name"] for row in page.rows()] == ["broken-info"], "the filter 'broken' keeps broken-info")
    page.filter("EVENING")
    page.wait(lambda: [row["name"] for row in page.rows()] == ["evening"],
              "the filter 'EVENING' finds the replay whose friendly name is 'Evening match'")
    page.filter("")
    page.wait(lambda: len(page.rows()) == len(expected), "an empty filter shows every replay again")


def scenario_live(page, fixture):
    page.open("#/")
    page.wait(lambda: (page.row("live-match") or {}).get("state") == "live", "live-match shown as live")
    page.wait(lambda: page.row("live-match")["lengthMs"] != "", "live-match's length shown")
    first = int(page.row("live-match")["lengthMs"])
    page.wait(lambda: int(page.row("live-match")["lengthMs"] or 0) >= first + 1500,
              "live-match's length grows on screen from %d ms" % first, timeout=10)

    page.driver.find_element(By.CSS_SELECTOR, "#replay-rows tr[data-name='live-match'] .replay-name").click()
    page.wait(lambda: page.js("return document.getElementById('replay-view')?.dataset.state;") == "recording",
              "live-match's page shows it recording")
    page.wait(lambda: not page.edge()["hidden"], "the live edge is drawn")
    before = page.edge()
    marks_before = len(page.marks())
    page.wait(lambda: page.edge()["timeMs"] >= before["timeMs"] + 1500 and page.edge()["at"] > before["at"],
              "the live edge advances from %r" % before, timeout=10)
    page.wait(lambda: len(page.marks()) > marks_before, "a new checkpoint appears on the timeline", timeout=10)
    follow = page.commands()[0]["command"]
    expect(follow == "replay --saved-dir '%s/Saved' play 'live-match' --follow" % page.origin,
           "the follow command is %r" % follow)

    page.wait(lambda: page.js("return document.getElementById('replay-view').dataset.state;") == "finished",
              "live-match's page shows it finished once its recording stops", timeout=30)
    fixture.live.wait(timeout=30)
    expect(page.edge()["hidden"], "a finished replay has no live edge")
    expect_timeline_as_replay_info(page, fixture, "live-match")
    page.go("#/")
    page.wait(lambda: page.row("live-match")["state"] == "finished", "the list shows live-match finished")


def expect_timeline_as_replay_info(page, fixture, name):
    info = fixture.recorder.info(name)
    expected = [(c["index"], c["timeMs"], c["usable"]) for c in info["checkpoints"]]
    page.wait(lambda: [(m["index"], m["timeMs"], m["usable"]) for m in page.marks()] == expected,
              "%s's marks are %r, as replay info says, not %r" % (name, expected, page.marks()))
    for mark in page.marks():
        wanted = mark["timeMs"] / info["lengthMs"]
        expect(abs(mark["at"] - wanted) < 0.005,
               "checkpoint %d is drawn at %.4f of the bar, not %.4f" % (mark["index"], mark["at"], wanted))
    end = page.js("return document.getElementById('timeline-end').textContent;")
    length = page.field("length")
    expect(length.endswith("(%d ms)" % info["lengthMs"]), "the length field says %r" % length)
    expect(end == length.split(" ")[0], "the timeline ends at %r, not at the length %r" % (end, length))


def run_shell_command(command, origin_bin):
    """Runs a command line as the page shows it, with the built replay first on PATH."""
    env = dict(os.environ, PATH=origin_bin + os.pathsep + os.environ.get("PATH", ""))
    return subprocess.run(["bash", "-c", command + " --out /dev/null -q"], env=env, capture_output=True, text=True,
                          timeout=120)


def scenario_timeline(page, fixture):
    page.open("#/replay/cup-final")
    page.wait(lambda: page.js("return document.getElementById('replay-view').dataset.state;") == "finished",
              "cup-final's page read")
    expect_timeline_as_replay_info(page, fixture, "cup-final")
    expect(page.field("networkVersion") == "3", "the network version field says %r" % page.field("networkVersion"))
    expect(page.field("published") == "404448", "the published bytes field says %r" % page.field("published"))
    page.driver.find_element(By.CSS_SELECTOR, ".timeline-mark[data-index='1']").click()
    saved = page.origin + "/Saved"
    page.wait(lambda: [c["command"] for c in page.commands()] == [
        "replay --saved-dir '%s' play 'cup-final' --follow" % saved,
        "replay --saved-dir '%s' play 'cup-final' --from-checkpoint 1" % saved],
        "the commands after picking checkpoint 1, not %r" % page.commands())
    for number, command in enumerate(page.commands()):
        copied = page.copied(number)
        expect(copied == command["command"], "Copy put %r on the clipboard, not %r" % (copied, command["command"]))
        completed = run_shell_command(command["command"], fixture.bin)
        expect(completed.returncode == 0, "%r exits with %d: %s" % (command["command"], completed.returncode,
                                                                      completed.stderr))
    files = page.js("return [...document.querySelectorAll('#replay-files a')].map((a) => a.getAttribute('href'));")
    expect(saved + "/Demos/cup-final/cup-final.replayinfo" in files, "no link to the info file in %r" % files)
    for href in files:
        with urllib.request.urlopen(href, timeout=10) as answer:
            expect(answer.status == 200, "%s answers %d" % (href, answer.status))


def scenario_damaged(page, fixture):
    for name in ("broken-info", "not-json", "oversized-info"):
        page.open("#/replay/" + name)
        damage = fixture.recorder.info(name)["infoDamage"]
        expect(damage.startswith("the info file is damaged"), "replay info says %r of %s" % (damage, name))
        page.wait(lambda: page.field("info") == damage,
                  "%s's info field says %r, as replay info does, not %r" % (name, damage, page.field("info")))
        badges = page.js("return [...document.querySelectorAll('#replay-badges .badge')].map((b) => b.dataset.badge);")
        expect("damaged" in badges, "%s has the badges %r" % (name, badges))
        expect(page.field("length") == "?", "%s's length is %r, not unknown" % (name, page.field("length")))


    page.open("#/replay/no-such-replay")
    page.wait(lambda: page.js("return document.getElementById('replay-view').dataset.state;") == "gone",
              "a replay that is not there is shown as gone")
    expect(not page.js("return document.querySelector('.replay-details').checkVisibility();"),
           "a replay that is not there is shown with a timeline, commands or fields")


def scenario_hostile(page, fixture):
    page.open("#/")
    page.wait(lambda: len(page.rows()) > 0, "the list shown")
    page.read_every_row()
    page.expect_nothing_injected()
    rows = {row["name"]: row for row in page.rows()}
    expect(rows[HOSTILE_NAME]["link"] == HOSTILE_NAME, "the hostile name is shown as %r" % rows[HOSTILE_NAME]["link"])
    expect("unaddressable" in rows[HOSTILE_NAME]["badges"], "a name replay cannot address offers no command")
    expect(rows[HOSTILE_STORED_NAME]["friendly"] == "<script>alert(2)</script><b>bold</b>\\e[31m\\nline\\u202eevil",
           "the hostile friendly name is shown as %r" % rows[HOSTILE_STORED_NAME]["friendly"])
    expect(rows[CONTROL_NAME]["link"] == "ctl\\ename", "a name with ESC is shown as %r" % rows[CONTROL_NAME]["link"])
    expect(rows["huge-numbers"]["length"] == "71582:47.291", "a stored length of -5 is shown as %r" %
           rows["huge-numbers"]["length"])
    expect(len(rows["mebibyte-info"]["friendly"]) < 1000 and rows["mebibyte-info"]["friendly"].startswith("<b>yyy"),
           "the 1 MiB friendly name is shown cut, starting with its text")
    expect(rows["mebibyte-info"]["badges"] == ["finished"], "the 1 MiB info file is read as %r" %
           rows["mebibyte-info"]["badges"])
    expect("damaged" in rows["oversized-info"]["badges"], "an info file over 1 MiB is not damaged")
    expect("damaged" in rows["nested-info"]["badges"], "an info file nested 500,000 deep is not damaged")
    answered = time.time()
    page.js("return 1;")
    expect(time.time() - answered < 1, "the page takes %.1f s to answer" % (time.time() - answered))

    for name in (HOSTILE_NAME, HOSTILE_STORED_NAME, QUOTE_NAME, CONTROL_NAME, "huge-numbers", "mebibyte-info"):
        page.driver.find_element(By.ID, "filter")  # the list is on screen
        page.js("document.querySelector('#replay-rows tr[data-name=\"' + CSS.escape(arguments[0]) + '\"] a').click();",
                name)
        page.wait(lambda: page.js("return document.getElementById('replay-view')?.dataset.state || '';") != "",
                  "the page of %r read" % name)
        page.wait(lambda: page.js("return document.querySelectorAll('.timeline-mark').length;") > 0
                  or name in ("huge-numbers", "mebibyte-info"), "the checkpoints of %r read" % name)
        title = page.js("return document.getElementById('replay-title').textContent;")
        shown = "ctl\\ename" if name == CONTROL_NAME else name
        expect(title == shown, "the page of %r has the title %r" % (name, title))
        page.expect_nothing_injected()
        commands = page.commands()
        if name == HOSTILE_NAME:
            expect(commands == [], "commands are offered for a name replay cannot address: %r" % commands)
        elif name in (HOSTILE_STORED_NAME, QUOTE_NAME, CONTROL_NAME):
            for command in commands:
                completed = run_shell_command(command["command"], fixture.bin)
                expect(completed.returncode == 0, "%r exits with %d: %s" % (command["command"], completed.returncode,
                                                                              completed.stderr))
            if name == CONTROL_NAME:
                expect("'ctl\\ename'" in commands[0]["shown"], "the command shows %r" % commands[0]["shown"])
                copied = page.copied(0)
                expect(copied == commands[0]["command"] and "'" + CONTROL_NAME + "'" in copied,
                       "Copy put %r on the clipboard" % copied)
        page.go("#/")
    page.open("#/replay/huge-numbers")
    page.wait(lambda: page.field("networkVersion") == "4294967295", "the network version 4294967295 shown")
    expect(page.field("changelist") == "4294967295", "the changelist shown is %r" % page.field("changelist"))
    expect(page.field("published") == "2147483647", "the published offset shown is %r" % page.field("published"))

    targets = [target for _, _, target in page_requests(fixture)]
    expect(any("/Saved/Demos/%252e%252e/" in target for target in targets),
           "the name %2e%2e was not requested as itself")
    expect(not any("/../" in target or "/%2e%2e/" in target.lower() for target in targets),
           "a request climbs out of its folder: %r" % [t for t in targets if "/../" in t or "%2e%2e/" in t.lower()])


def page_requests(fixture):
    return fixture.nginx.requests()


def scenario_phone(page, fixture):
    page.driver.set_window_size(390, 844)
    try:
        for hash_part in ("#/", "#/replay/cup-final", "#/replay/" + urllib.parse.quote(HOSTILE_STORED_NAME, safe="")):
            page.open(hash_part)
            page.wait(lambda: page.js("return !!document.querySelector('#replay-rows tr[data-state]:not("
                                      "[data-state=\"\"]), #replay-view[data-state]');"), "the view read")
            time.sleep(0.5)
            widths = page.js("return [document.documentElement.scrollWidth, window.innerWidth];")
            expect(widths[1] <= 400, "the window is %d px wide, not a phone's width" % widths[1])
            expect(widths[0] <= widths[1], "%s is %d px wide at a %d px screen" % (hash_part, widths[0], widths[1]))
        page.open("#/")
        page.wait(lambda: len(page.rows()) > 0, "the list read")
        display = page.js("return getComputedStyle(document.querySelector('#replay-rows tr')).display;")
        expect(display == "block", "a row at a phone's width is drawn as %r, not as a card" % display)
    finally:
        page.driver.set_window_size(1280, 900)


def scenario_big(page, fixture):
    started = time.time()
    page.open("#/", saved="/Big/")
    total = BIG_LISTING_REPLAYS + 1
    page.wait(lambda: page.js("return document.getElementById('replay-count').textContent;") ==
              "%s replays, showing 100" % format(total, ","), "the first page of the big listing", timeout=30)
    shown_after = time.time() - started
    expect(len(page.rows()) == 100, "the first page has %d rows" % len(page.rows()))
    expect(page.rows()[0]["name"] == "real-one", "the newest replay is not first")
    page.wait(lambda: page.row("real-one")["state"] == "finished", "the real replay among 100,000 read")
    page.driver.find_element(By.ID, "show-more").click()
    page.wait(lambda: len(page.rows()) == 200, "'Show more' shows 200 rows")
    page.filter("r099998")
    page.wait(lambda: [row["name"] for row in page.rows()] == ["r099998"], "the filter finds one of 100,000")
    answered = time.time()
    page.js("return 1;")
    expect(time.time() - answered < 1, "the page takes %.1f s to answer" % (time.time() - answered))
    time.sleep(2)
    most = page.js("return window.__maxInFlight;")
    expect(0 < most <= MAX_PARALLEL_REQUESTS, "%d requests were in flight at once" % most)
    folder_reads = [t for _, _, t in page_requests(fixture) if t.startswith("/Big/Demos/") and t != "/Big/Demos/"]
    expect(len(folder_reads) < 400, "%d replay folders of the big listing were read" % len(folder_reads))
    print("big listing: first page after %.1f s, %d folder reads, at most %d requests at once"
          % (shown_after, len(folder_reads), most))


SCENARIOS = [("live", scenario_live), ("list", scenario_list), ("timeline", scenario_timeline),
             ("damaged", scenario_damaged), ("hostile", scenario_hostile), ("phone", scenario_phone),
             ("big", scenario_big)]


# --- Screenshots ---------------------------------------------------------------------------------


def take_screenshots(page, fixture, folder):
    os.makedirs(folder, exist_ok=True)
    page.open("#/")
    page.wait(lambda: page.row("live-match") and page.row("live-match")["state"] == "live"
              and all(row["state"] for row in page.rows()), "the list read")
    time.sleep(3)
    page.driver.save_screenshot(os.path.join(folder, "replay-page-list.png"))
    page.go("#/replay/live-match")
    page.wait(lambda: len(page.marks()) >= 4, "live-match's checkpoints", timeout=20)
    page.driver.set_window_size(1280, 1500)
    time.sleep(1)
    page.driver.save_screenshot(os.path.join(folder, "replay-page-replay.png"))
    page.driver.set_window_size(390, 844)
    page.go("#/")
    time.sleep(2)
    page.driver.save_screenshot(os.path.join(folder, "replay-page-list-phone.png"))


# --- Main ----------------------------------------------------------------------------------------


class Fixture:
    pass


def find_nginx(given):
    for candidate in ([given] if given else []) + ["/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"]:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise Failure("nginx is not installed (Debian package nginx-light)")


def run(arguments, work):
    fixture = Fixture()
    fixture.bin = os.path.dirname(os.path.abspath(arguments.replay))
    saved = os.path.join(work, "Saved")
    fixture.recorder = Recorder(arguments.replay, saved)
    fixture.plain = make_plain_replays(fixture.recorder)
    screenshots = arguments.screenshots is not None
    fixture.hostile = [] if screenshots else make_hostile_replays(fixture.recorder)
    folders = {"Saved": saved}
    if not screenshots:
        big = os.path.join(work, "Big")
        make_big_listing(big, fixture.recorder.folder("cup-final"))
        folders["Big"] = big
    nginx_home = os.path.join(work, "nginx")
    os.makedirs(nginx_home)
    fixture.nginx = Nginx(find_nginx(arguments.nginx), nginx_home, os.path.abspath(arguments.web), folders)
    driver = start_browser()
    page = Page(driver, fixture.nginx.origin())
    print("browser: " + driver.capabilities.get("browserVersion", "?") + ", chromedriver " +
          driver.capabilities.get("chrome", {}).get("chromedriverVersion", "?").split(" ")[0])
    try:
        fixture.live = fixture.recorder.start_live("live-match", 20000 if screenshots else 12000,
                                                   "--friendly-name", "Live match", "--checkpoint-every", "2000")
        if screenshots:
            take_screenshots(page, fixture, arguments.screenshots)
            return 0
        return run_scenarios(page, fixture, arguments.only)
    finally:
        if fixture.live.poll() is None:
            fixture.live.terminate()
            fixture.live.wait(timeout=30)
        driver.quit()
        fixture.nginx.stop()


def run_scenarios(page, fixture, only):
    passed, failed = 0, 0
    for name, scenario in SCENARIOS:
        if only and name not in only:
            continue
        started = time.time()
        try:
            scenario(page, fixture)
            page.collect_console()
            passed += 1
            print("PASS %s (%.1f s)" % (name, time.time() - started))
        except Exception as error:
            failed += 1
            print("FAIL %s: %s" % (name, error))
            if not isinstance(error, Failure):
                traceback.print_exc()
    # The browser logs every 404 it gets; the one the damaged scenario asks for is expected.
    expected = "/Saved/Demos/no-such-replay/ - Failed to load resource: the server responded with a status of 404"
    problems = [entry for entry in page.console
                if entry["level"] in ("SEVERE", "WARNING") and expected not in entry["message"]]
    if problems:
        failed += 1
        print("FAIL console: the browser reported %r" % problems[:10])
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--replay", required=True, help="the replay program, built with its plug-in beside it")
    parser.add_argument("--web", required=True, help="the page's folder (web/replays)")
    parser.add_argument("--nginx", help="the nginx program (default: found in /usr/sbin, /usr/bin)")
    parser.add_argument("--screenshots", help="take the documentation's screenshots into this folder instead")
    parser.add_argument("--only", nargs="*", help="run only these scenarios")
    arguments = parser.parse_args()
    work = tempfile.mkdtemp(prefix="replay-page-test.")
    try:
        return run(arguments, work)
    except Failure as error:
        print("replay page test: FAILED: " + str(error), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
