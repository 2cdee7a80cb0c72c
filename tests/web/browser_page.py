"""Headless Chromium through chromedriver and Selenium, and what the replay page test reads of the page."""

import os
import sys

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from checks import Failure, expect

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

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
