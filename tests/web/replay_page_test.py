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
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
import urllib.request

# The helper modules beside this script are imported from the source tree, which stays as it is.
sys.dont_write_bytecode = True

try:
    from selenium.webdriver.common.by import By
except ImportError as error:
    print("replay page test: FAILED: python3-selenium is not installed (" + str(error) + ")", file=sys.stderr)
    sys.exit(1)

from browser_page import Page, start_browser
from checks import Failure, expect
from nginx_server import Nginx, find_nginx
from replay_files import (BIG_LISTING_REPLAYS, CONTROL_NAME, HOSTILE_NAME, HOSTILE_STORED_NAME,
                          QUOTE_NAME, Recorder, make_big_listing, make_hostile_replays, make_plain_replays)

MAX_PARALLEL_REQUESTS = 4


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
        page.wait(lambda: page.row(name) is not None, "the row of %r in the list" % name)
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

    targets = [target for _, _, target in fixture.nginx.requests()]
    expect(any("/Saved/Demos/%252e%252e/" in target for target in targets),
           "the name %2e%2e was not requested as itself")
    expect(not any("/../" in target or "/%2e%2e/" in target.lower() for target in targets),
           "a request climbs out of its folder: %r" % [t for t in targets if "/../" in t or "%2e%2e/" in t.lower()])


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
    folder_reads = [t for _, _, t in fixture.nginx.requests() if t.startswith("/Big/Demos/") and t != "/Big/Demos/"]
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
