#!/usr/bin/env python3
"""The live view in a real browser: the real qelco and qelma in a private OLE_HOME, and
Debian's chromium driven by chromedriver. Every wait is for a condition, bounded.

usage: view_test.py QELCO QELMA SOURCE_DIR OUT_DIR [unittest arguments]
"""
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

QELCO, QELMA, SOURCE, OUT = sys.argv[1:5]
JUNCTION = os.path.join(SOURCE, "examples", "junction.lay")
PASSING_LOOP = os.path.join(SOURCE, "examples", "passing_loop.lay")
WAIT = 20  # seconds: a bound for every condition, far above what a slow machine needs


def browser():
    opts = webdriver.ChromeOptions()
    for arg in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--window-size=1280,800",
                "--user-data-dir=" + tempfile.mkdtemp(prefix="qelma-chromium-")]:
        opts.add_argument(arg)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")  # chromium refuses to run as root with its sandbox
    opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})  # to see the console
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=opts)


def loops_layout(blocks):
    """A line of passing loops with up and down signals at both ends of each loop, exits
    facing both ways, short and long sections: the glyphs crowd each other as they would
    on a real station."""
    lines = []
    for j in range(blocks):
        a, m, l, a2 = 100 * j + 10, 100 * j + 20, 100 * j + 30, 100 * (j + 1) + 10
        short = 60 if j % 2 else 250
        lines += ["section %d 400" % a, "section %d %d" % (m, short), "section %d 300" % l]
        if j == blocks - 1:
            lines.append("section %d 400" % a2)
    for j in range(blocks):
        a, m, l, a2 = 100 * j + 10, 100 * j + 20, 100 * j + 30, 100 * (j + 1) + 10
        sw_in, sw_out = 4 * j + 1, 4 * j + 3
        lines.append("switch %d at %d up normal %d reverse %d" % (sw_in, a, m, l))
        lines.append("switch %d at %d down normal %d reverse %d" % (sw_out, a2, m, l))
        s = 1000 + 10 * j
        x = 2000 + 10 * j
        lines += ["signal %d at %d up" % (s, a), "signal %d at %d down" % (s + 1, a2),
                  "signal %d at %d up" % (s + 2, m), "signal %d at %d up" % (s + 3, l),
                  "signal %d at %d down" % (s + 4, m), "signal %d at %d down" % (s + 5, l),
                  "exit %d at %d up" % (x, m), "exit %d at %d up" % (x + 2, l),
                  "exit %d at %d down" % (x + 4, m), "exit %d at %d down" % (x + 6, l)]
        lines += ["route %d %d via %d switches %dN" % (s, x, m, sw_in),
                  "route %d %d via %d switches %dR" % (s, x + 2, l, sw_in),
                  "route %d %d via %d switches %dN" % (s + 1, x + 4, m, sw_out),
                  "route %d %d via %d switches %dR" % (s + 1, x + 6, l, sw_out)]
    return "\n".join(lines) + "\n"


# The painted box of every glyph, in page pixels; and the pairs that overlap by more than a
# rounding error.
GLYPH_BOXES = """
const out = [];
// What a glyph paints: its children but the invisible box that takes its clicks.
const painted = (e) => {
  if (e.tagName !== 'g') return [e.getBoundingClientRect()];
  return [...e.children].filter((c) => !c.classList.contains('hit') &&
                                       getComputedStyle(c).display !== 'none')
                        .map((c) => c.getBoundingClientRect()).filter((r) => r.width || r.height);
};
for (const e of document.querySelectorAll('.sig, .exit, .sw, .sec-label, .train')) {
  if (e.closest('.chunk.off')) continue;
  const rs = painted(e);
  if (!rs.length) continue;
  out.push([e.id, Math.min(...rs.map((r) => r.left)), Math.min(...rs.map((r) => r.top)),
            Math.max(...rs.map((r) => r.right)), Math.max(...rs.map((r) => r.bottom))]);
}
return out;"""


def overlaps(boxes, slack=0.5):
    boxes = sorted(boxes, key=lambda b: b[1])
    found = []
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            if b[1] >= a[3] - slack:
                break
            if min(a[4], b[4]) - max(a[2], b[2]) > slack and min(a[3], b[3]) - max(a[1], b[1]) > slack:
                found.append((a[0], b[0]))
    return found


class View(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="qelma-view-test-")
        cls.env = dict(os.environ, OLE_HOME=cls.home, QELMA_CLOCK_SCALE="4")
        cls.env.pop("QELMA_VIEW_PORT", None)
        cls.run_tool(QELMA, "/register")
        cls.qelco("load", JUNCTION)
        cls.url = cls.run_tool(QELMA, "/view").strip()
        parts = urllib.parse.urlsplit(cls.url)
        cls.port = parts.port
        cls.secret = parts.path.strip("/")
        cls.driver = browser()
        cls.driver.get(cls.url)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        subprocess.run([QELCO, "quit"], env=cls.env, capture_output=True, timeout=30)
        shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def run_tool(cls, *args, check=True):
        p = subprocess.run(list(args), env=cls.env, capture_output=True, text=True, timeout=30)
        if check and p.returncode != 0:
            raise AssertionError("%s failed (%d): %s%s" % (args, p.returncode, p.stdout, p.stderr))
        return p.stdout

    @classmethod
    def qelco(cls, *args, check=True):
        return cls.run_tool(QELCO, *args, check=check)

    def script(self, text):
        path = os.path.join(self.home, "lines.qel")
        with open(path, "w") as f:
            f.write(text)
        return self.qelco("file", path)

    def setUp(self):
        # A fresh interlocking for every test; the page receives it as a new layout.
        for cmd in (["window", "restore"], ["showstops", "tripping"], ["load", JUNCTION]):
            self.qelco(*cmd)
        serial = json.loads(self.run_tool(QELMA, "/status", "--json"))["layout"]["serial"]
        self.wait_for(lambda d: self.attr("conn", "data-state") == "open"
                      and self.js("return window.qelmaView.layout && "
                                  "window.qelmaView.layout.serial") == serial,
                      "the page showing the layout just loaded")

    def tearDown(self):
        # Nothing the page did logged an error: no refused inline style, no script error.
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    # ---- helpers -------------------------------------------------------------------------

    def load(self, path):
        self.qelco("load", path)
        serial = json.loads(self.run_tool(QELMA, "/status", "--json"))["layout"]["serial"]
        self.wait_for(lambda d: self.js("return window.qelmaView.layout && "
                                        "window.qelmaView.layout.serial") == serial,
                      "the page showing " + path)

    def write(self, name, text):
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def painted(self, selector, *props):
        return self.js("const s = getComputedStyle(document.querySelector(%s));"
                       "return [%s];" % (json.dumps(selector),
                                         ", ".join("s.getPropertyValue(%s)" % json.dumps(p)
                                                   for p in props)))

    def assert_no_glyph_overlaps(self, what):
        boxes = self.js(GLYPH_BOXES)
        self.assertGreater(len(boxes), 0)
        self.assertEqual(overlaps(boxes), [], what)

    def js(self, code):
        return self.driver.execute_script(code)

    def attr(self, element_id, name):
        return self.js("const e = document.getElementById(%s); return e && e.getAttribute(%s);"
                       % (json.dumps(element_id), json.dumps(name)))

    def shown(self, element_id):
        return self.js("const e = document.getElementById(%s); return !!e && "
                       "getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0;"
                       % json.dumps(element_id))

    def contrast(self, selector):
        """The contrast ratio (1 to 21) of an SVG text's fill against the page background."""
        return self.js(
            "function lum(c) { var v = c.match(/[0-9.]+/g).slice(0, 3).map(function (x) {"
            "  x = x / 255; return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4);"
            "}); return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2]; }"
            "var a = lum(getComputedStyle(document.querySelector(%s)).fill),"
            "    b = lum(getComputedStyle(document.body).backgroundColor);"
            "return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);" % json.dumps(selector))

    def wait_for(self, cond, what="condition"):
        WebDriverWait(self.driver, WAIT, poll_frequency=0.05).until(
            cond, message="timed out waiting for " + what)

    def wait_attr(self, element_id, name, value):
        self.wait_for(lambda d: self.attr(element_id, name) == value,
                      "%s %s=%r (is %r)" % (element_id, name, value, self.attr(element_id, name)))

    def click(self, selector, key=None):
        """Clicks the element as a person would: at the centre of what is drawn."""
        e = self.driver.find_element(By.CSS_SELECTOR, selector)
        chain = ActionChains(self.driver)
        if key:
            chain.key_down(key).click(e).key_up(key).perform()
        else:
            chain.click(e).perform()

    # ---- the drawing and its states ------------------------------------------------------

    def test_junction_is_drawn_with_its_states(self):
        for n in (101, 102, 103, 104, 105, 201, 202, 203):
            self.assertIsNotNone(self.attr("sec-%d" % n, "x1"), n)
            self.assertEqual(self.attr("sec-%d" % n, "data-occupied"), "false")
        for n in (12, 16, 22):
            self.assertEqual(self.attr("sig-%d" % n, "data-aspect"), "STOP")
        for n in (14, 18, 20, 24):
            self.assertEqual(self.attr("exit-%d" % n, "data-lit"), "false")
        for n in (3, 5):
            self.assertEqual(self.attr("sw-%d" % n, "data-lie"), "normal")
        # Up runs left to right: 101 is left of 102, which is left of 103.
        x = [float(self.attr("sec-%d" % n, "x1")) for n in (101, 102, 103, 104, 105)]
        self.assertEqual(x, sorted(x))

    def test_route_from_qelco_shows_proceed_and_routed_sections(self):
        self.qelco("route", "12", "14")
        self.wait_attr("sig-12", "data-aspect", "APPROACH")
        for n in (102, 103):
            self.wait_attr("sec-%d" % n, "data-route", "12-14")
        self.assertEqual(self.attr("sec-101", "data-route"), "")
        self.assertEqual(self.attr("exit-14", "data-lit"), "true")
        # A lit exit's number, drawn beside its button on the page's background, stays
        # readable (4.5:1 is the usual floor for text).
        self.assertGreaterEqual(self.contrast("#exit-14 text"), 4.5)
        self.assertGreaterEqual(self.contrast("#exit-18 text"), 4.5)
        self.assertEqual(self.attr("sw-3", "data-locked"), "12-14")
        # A reload and a second page show the same state.
        self.driver.refresh()
        self.wait_attr("sig-12", "data-aspect", "APPROACH")
        self.driver.switch_to.new_window("tab")
        try:
            self.driver.get(self.url)
            self.wait_attr("sec-103", "data-route", "12-14")
        finally:
            self.driver.close()
            self.driver.switch_to.window(self.driver.window_handles[0])

    def test_clicking_signal_16_then_exit_18_sets_the_route(self):
        self.click("#sig-16 .lamp")
        self.wait_attr("exit-18", "data-lit", "true")
        self.assertEqual(self.attr("exit-24", "data-lit"), "true")
        self.click("#exit-18 .button")
        self.wait_attr("sec-105", "data-route", "16-18")
        self.assertEqual(self.qelco("relay", "16RSR"), "Relay 16RSR is PICKED\n")
        with open(os.path.join(self.home, "qelma.log")) as f:
            self.assertIn("exit 18 pressed: route from signal 16 set", f.read())
        # A person and a script on one simulator: the script's route 12-14 now reads CLEAR.
        self.qelco("route", "12", "14")
        self.wait_attr("sig-12", "data-aspect", "CLEAR")

    def test_switch_and_section_clicks(self):
        self.click("#sw-3 circle")
        self.wait_attr("sw-3", "data-lie", "reverse")
        self.assertEqual(self.qelco("relay", "3RWK"), "Relay 3RWK is PICKED\n")
        self.click("#sw-5 circle", Keys.SHIFT)
        self.wait_attr("sw-5", "data-held", "true")
        self.click("#sec-105")
        self.wait_attr("sec-105", "data-hand", "true")
        self.assertEqual(self.qelco("relay", "105TR"), "Relay 105TR is DROPPED\n")
        self.click("#sec-105")
        self.wait_attr("sec-105", "data-hand", "false")
        # A refused throw says why, and changes nothing.
        self.qelco("route", "12", "14")
        self.click("#sw-3 circle")  # route 12-14 threw 3 back normal and locked it
        self.wait_for(lambda d: self.js("return !document.getElementById('toast').hidden"),
                      "the refusal's toast")

    def click_with(self, selector, *keys):
        """Clicks the element with every key in `keys` held down."""
        e = self.driver.find_element(By.CSS_SELECTOR, selector)
        chain = ActionChains(self.driver)
        for k in keys:
            chain.key_down(k)
        chain.click(e)
        for k in reversed(keys):
            chain.key_up(k)
        chain.perform()

    def test_failures_from_the_panel_and_from_qelco_show(self):
        self.qelco("route", "12", "14")
        self.wait_attr("sig-12", "data-aspect", "APPROACH")
        # A failed track circuit: occupied with nothing on it, in a colour of its own.
        self.click_with("#sec-103", Keys.CONTROL)
        self.wait_attr("sec-103", "data-failed", "true")
        self.wait_attr("sig-12", "data-aspect", "CALL-ON")
        self.assertEqual(self.qelco("relay", "103TR"), "Relay 103TR is DROPPED\n")
        self.qelco("occupy", "104")
        self.wait_attr("sec-104", "data-show", "hand")
        self.qelco("train", "105")
        self.wait_attr("sec-105", "data-show", "occupied")
        failed = self.painted("#sec-103", "stroke", "stroke-width")
        self.assertEqual(failed[1], self.painted("#sec-105", "stroke-width")[0])
        for other in ("#sec-104", "#sec-105", "#sec-102", "#sec-101"):
            self.assertNotEqual(failed[0], self.painted(other, "stroke")[0], other)
        self.click_with("#sec-103", Keys.CONTROL)  # again: repaired
        self.wait_attr("sec-103", "data-failed", "false")
        self.wait_attr("sig-12", "data-aspect", "APPROACH")
        # Points without detection: the signal over them at stop, their ring in stop's colour.
        self.click_with("#sw-3 circle", Keys.CONTROL)
        self.wait_attr("sw-3", "data-failed", "true")
        self.wait_attr("sig-12", "data-aspect", "STOP")
        self.assertEqual(self.qelco("relay", "3NWK"), "Relay 3NWK is DROPPED\n")
        stop = self.painted("#sig-12 .lamp", "fill")[0]
        self.assertEqual(self.painted("#sw-3 circle", "stroke")[0], stop)
        self.assertNotEqual(self.painted("#sw-5 circle", "stroke")[0], stop)
        # A lamp out from qelco: signal 12 at stop loses its red lamp and goes dark.
        self.qelco("fail", "lamp", "12")
        self.wait_attr("sig-12", "data-aspect", "DARK")
        self.assertEqual(self.attr("sig-12", "data-failed"), "true")
        self.assertEqual(self.painted("#sig-12 .lamp", "fill")[0], "rgb(0, 0, 0)")
        self.assertEqual(self.painted("#sig-12 .ring", "stroke")[0], stop)
        # The signal's lamp from the panel: 16 at stop goes dark too.
        self.click_with("#sig-16 .lamp", Keys.CONTROL)
        self.wait_attr("sig-16", "data-aspect", "DARK")
        self.assertEqual(self.attr("exit-18", "data-lit"), "false")  # no initiate from it
        self.click("#repair-all")
        for n in ("sec-103", "sw-3", "sig-12", "sig-16"):
            self.wait_attr(n, "data-failed", "false")
        self.wait_attr("sig-12", "data-aspect", "APPROACH")
        with open(os.path.join(self.home, "qelma.log")) as f:
            log = f.read()
        for line in ("fail track 103", "repair track 103", "fail points 3: detection lost",
                     "fail lamp of signal 12: STOP lamp out", "repair all: 3 failed"):
            self.assertIn(line, log)

    def test_failures_from_the_panel_on_a_terminus_with_a_crossover(self):
        # The terminus of tests/windows/automation/terminus.lay: route 20-22 out of the
        # platform runs over the crossover 6 and switches 1, 5 and 7.
        with open(os.path.join(SOURCE, "tests", "windows", "automation", "terminus.lay")) as f:
            self.load(self.write("terminus.lay", f.read()))
        self.qelco("route", "20", "22")
        self.wait_attr("sig-20", "data-aspect", "APPROACH")
        # The crossover's number, Ctrl-clicked: its track circuit fails, a call-on at most.
        self.click_with("#label-6", Keys.CONTROL)
        self.wait_attr("sec-6", "data-failed", "true")
        self.wait_attr("sig-20", "data-aspect", "CALL-ON")
        self.assertEqual(self.qelco("relay", "6TR"), "Relay 6TR is DROPPED\n")
        # The lamp it shows, the call-on lamp, goes out: STOP; clicked so again, repaired.
        self.click_with("#sig-20 .lamp", Keys.CONTROL)
        self.wait_attr("sig-20", "data-failed", "true")
        self.assertEqual(self.attr("sig-20", "data-aspect"), "STOP")
        self.assertEqual(self.qelco("relay", "20COR"), "Relay 20COR is DROPPED\n")
        self.click_with("#sig-20 .lamp", Keys.CONTROL)
        self.wait_attr("sig-20", "data-failed", "false")
        self.assertEqual(self.attr("sig-20", "data-aspect"), "CALL-ON")
        # Trailing points of the route lose detection: stop's colour on their ring alone.
        self.click_with("#sw-7 circle", Keys.CONTROL)
        self.wait_attr("sw-7", "data-failed", "true")
        self.assertEqual(self.qelco("relay", "7RWK"), "Relay 7RWK is DROPPED\n")
        self.assertNotEqual(self.painted("#sw-7 circle", "stroke")[0],
                            self.painted("#sw-1 circle", "stroke")[0])
        self.assertEqual(self.attr("sig-20", "data-aspect"), "STOP")
        # Signal 26 at stop: its red lamp is the one it shows, and it goes dark, painted black.
        self.click_with("#sig-26 .lamp", Keys.CONTROL)
        self.wait_attr("sig-26", "data-aspect", "DARK")
        self.assertEqual(self.painted("#sig-26 .lamp", "fill")[0], "rgb(0, 0, 0)")
        self.click("#repair-all")
        for n in ("sec-6", "sw-7", "sig-26"):
            self.wait_attr(n, "data-failed", "false")
        self.wait_attr("sig-20", "data-aspect", "APPROACH")
        self.wait_attr("sig-26", "data-aspect", "STOP")
        self.assertEqual(self.qelco("relay", "7RWK"), "Relay 7RWK is PICKED\n")

    def test_a_refusal_on_the_page_says_what_stood_in_the_way(self):
        toast = "return document.getElementById('toast').hidden ? '' : " \
                "document.getElementById('toast').textContent"
        self.click("#exit-24 rect")  # nothing initiated: refused by the simulator, with why
        self.wait_for(lambda d: self.js(toast).startswith("Exit 24 is not lit: "), "the toast")
        self.assertEqual(self.js(toast), "Exit 24 is not lit: route 16-24: signal 16 is not "
                         "initiated; route 22-24: signal 22 is not initiated")
        self.qelco("route", "22", "24")
        self.click("#sig-16 .lamp")  # both its routes need 104, which route 22-24 holds
        self.wait_for(lambda d: self.js(toast).startswith("Signal 16"), "the toast")
        self.assertEqual(self.js(toast), "Signal 16 lit no exit: route 16-24: track 104 is in "
                         "route 22-24; route 16-18: track 104 is in route 22-24")

    # ---- what is painted ------------------------------------------------------------------

    def test_sections_paint_occupied_over_routed_over_clear(self):
        self.qelco("route", "12", "14")
        self.qelco("route", "16", "18")
        self.qelco("train", "103", "SPEED=0")   # a train inside route 12-14
        self.qelco("train", "202", "SPEED=0")   # a train outside any route
        self.qelco("occupy", "105")             # by hand, inside route 16-18
        self.qelco("occupy", "203")             # by hand, outside any route
        self.wait_attr("sec-203", "data-hand", "true")
        self.wait_attr("sec-202", "data-occupied", "true")
        red, orange, white, grey = ("rgb(255, 74, 61)", 'url("#hand-hatch")',
                                    "rgb(242, 242, 242)", "rgb(123, 133, 145)")
        cases = [
            ("103", "a train in a route", (red, "8px", "none")),
            ("202", "a train outside any route", (red, "8px", "none")),
            ("105", "occupied by hand in a route", (orange, "8px", "none")),
            ("203", "occupied by hand outside any route", (orange, "8px", "none")),
            ("102", "clear, in a route", (white, "6px", "none")),
            ("104", "clear, in a route", (white, "6px", "none")),
            ("101", "clear", (grey, "4px", "none")),
            ("201", "clear", (grey, "4px", "none")),
        ]
        for n, what, want in cases:
            self.assertEqual(self.attr("sec-" + n, "data-route") != "", n in ("103", "105", "102", "104"), n)
            got = tuple(self.painted("#sec-" + n, "stroke", "stroke-width", "stroke-dasharray"))
            self.assertEqual(got, want, "%s: %s" % (n, what))
            # Each stands out from the background (3:1, the floor for graphics).
            paint = "#sec-" + n if got[0] != orange else "#hand-hatch .hatch-bg"
            self.assertGreaterEqual(self.contrast_of(paint, got[0] != orange and "stroke" or "fill"), 3, n)
        self.assertIn("4 occupied", self.driver.find_element(By.ID, "summary").text)

    def test_overlaps_flank_points_crossings_and_the_bay_countdown(self):
        station = os.path.join(SOURCE, "examples", "station.lay")
        self.load(station)
        self.qelco("route", "10", "18")
        self.wait_attr("sec-104", "data-show", "overlap")
        self.assertEqual(self.attr("sec-104", "data-overlap"), "10-18")
        # The overlap: a pattern of its own, neither routed white nor clear grey.
        self.assertEqual(tuple(self.painted("#sec-104", "stroke", "stroke-width", "stroke-dasharray")),
                         ("rgb(95, 184, 255)", "6px", "10px, 5px"))
        self.assertGreaterEqual(self.contrast_of("#sec-104", "stroke"), 3)
        # The flank point 7 locked by the route, its rim unlike a plain lock's.
        self.assertEqual(self.attr("sw-7", "data-flank"), "true")
        self.assertEqual(tuple(self.painted("#sw-7 circle", "stroke", "stroke-width")),
                         ("rgb(95, 184, 255)", "4px"))
        self.assertEqual(self.attr("sw-1", "data-flank"), "")  # no flank point
        self.assertEqual(tuple(self.painted("#sw-1 circle", "stroke", "stroke-width")),
                         ("rgb(255, 159, 26)", "2.5px"))
        # The diamond: a line from the middle of 105 to the middle of 502.
        ends = [float(self.attr("cross-105-502", k)) for k in ("x1", "y1", "x2", "y2")]
        for n, (x, y) in ((105, ends[:2]), (502, ends[2:])):
            a = [float(self.attr("sec-%d" % n, k)) for k in ("x1", "y1", "x2", "y2")]
            self.assertAlmostEqual(x, (a[0] + a[2]) / 2, delta=3)
            self.assertAlmostEqual(y, (a[1] + a[3]) / 2, delta=3)
        self.assertNotEqual(self.painted("#cross-105-502", "stroke")[0], "none")
        # Into the bay: the route's release counts down under the exit once the train stands.
        self.qelco("cancel", "10")
        self.qelco("route", "10", "14")
        self.qelco("train", "101", "SPEED=100")
        text = "const t = document.querySelector('#exit-14 text.countdown'); " \
               "return t ? t.textContent : ''"
        self.wait_for(lambda d: self.js(text).endswith(" s"), "the bay's countdown")
        first = int(self.js(text).split()[0])
        self.assertLessEqual(first, 60)
        self.wait_for(lambda d: self.js(text) and int(self.js(text).split()[0]) < first,
                      "the countdown going down")
        self.wait_for(lambda d: self.js(text) == "" and self.attr("exit-14", "data-set") == "false",
                      "the route released and the countdown gone")

    def test_aspects_differ_by_more_than_hue(self):
        self.qelco("route", "12", "14")
        self.qelco("route", "16", "18")   # 12 CLEAR, 16 APPROACH, 22 STOP
        self.qelco("initiate", "22")
        self.wait_attr("sig-12", "data-aspect", "CLEAR")
        lamp = lambda n: tuple(self.painted("#sig-%d .lamp" % n, "stroke-width", "stroke-dasharray")
                               + self.painted("#sig-%d .pip" % n, "display"))
        shapes = {"CLEAR": lamp(12), "APPROACH": lamp(16), "STOP": lamp(22)}
        self.qelco("occupy", "103")       # by hand in route 12-14: CALL-ON
        self.wait_attr("sig-12", "data-aspect", "CALL-ON")
        shapes["CALL-ON"] = lamp(12)
        self.assertEqual(len(set(shapes.values())), 4, shapes)
        for n in (12, 16, 22):
            self.assertGreaterEqual(self.contrast_of("#sig-%d .lamp" % n, "fill"), 3, n)

    def contrast_of(self, selector, prop):
        return self.js(
            "function lum(c) { var v = c.match(/[0-9.]+/g).slice(0, 3).map(function (x) {"
            "  x = x / 255; return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4);"
            "}); return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2]; }"
            "var a = lum(getComputedStyle(document.querySelector(%s)).getPropertyValue(%s)),"
            "    b = lum(getComputedStyle(document.body).backgroundColor);"
            "return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);"
            % (json.dumps(selector), json.dumps(prop)))

    def crowd(self):
        """Every glyph at its widest: all stops shown, every signal initiated (exits lit, in
        bold), keys held, and a train standing at a signal."""
        self.qelco("showstops", "always")
        snap = json.loads(self.run_tool(QELMA, "/status", "--json"))
        lines = ["INITIATE %d" % g["n"] for g in snap["layout"]["signals"]]
        self.script("\n".join(lines) + "\n")
        first = snap["layout"]["signals"][0]
        self.qelco("train", str(first["at"]), "SPEED=0")
        self.wait_for(lambda d: self.js("return !!document.querySelector('.train')"), "the marker")
        self.wait_for(lambda d: self.js("return document.querySelectorAll('.sig[data-initiated=\"true\"]').length > 0"))

    def test_no_glyph_covers_another_on_the_junction(self):
        self.qelco("switch", "3", "r", "hold")
        self.crowd()
        self.wait_attr("sw-3", "data-held", "true")
        # Two trains run to the end of the line and stand there, one head on the other, and a
        # third stands head to head with a train reversed: their markers would meet.
        for n in ("2", "3"):
            self.qelco("train", "104", "SPEED=400")
            self.wait_attr("train-" + n, "data-state", "at end of line")
        self.qelco("train", "102", "SPEED=0")
        self.qelco("reverse", "4")
        self.qelco("train", "103", "SPEED=0")
        self.wait_attr("train-4", "data-dir", "down")
        self.wait_attr("train-5", "data-at", "103")
        self.assert_no_glyph_overlaps("junction")

    def test_no_glyph_covers_another_on_the_passing_loop(self):
        self.load(PASSING_LOOP)
        # Signal 6 is its own to click, not the exit beside it.
        self.click("#sig-6 text")
        self.wait_attr("sig-6", "data-initiated", "true")
        self.crowd()
        self.assert_no_glyph_overlaps("passing loop")

    def test_no_glyph_covers_another_on_a_line_of_loops(self):
        self.load(self.write("loops.lay", loops_layout(4)))
        self.crowd()
        self.assert_no_glyph_overlaps("four loops")

    def test_placed_glyphs_stay_where_the_file_puts_them(self):
        with open(JUNCTION) as f:
            text = f.read() + "place signal 16 3 1\nplace exit 14 3 1\n"
        self.load(self.write("placed.lay", text))
        for e in ("sig-16", "exit-14"):
            self.assertEqual(self.attr(e, "transform"), "translate(60,20)")

    def test_a_marker_reads_the_speed_the_train_runs_at(self):
        self.qelco("train", "103", "SPEED=100")  # runs to signal 16 at stop, and waits there
        self.wait_attr("train-1", "data-state", "waiting")
        self.assertEqual(self.qelco("speed", "1"), "Speed = 0.00\n")
        self.assertEqual(self.js("return document.querySelector('#train-1 text').textContent"),
                         "1 \u25b6 0")
        self.assertIn("0.0 m/s", self.driver.find_element(By.ID, "panel-1").text)
        self.qelco("halt", "1")
        self.qelco("reverse", "1")
        self.qelco("speed", "1", "12")
        self.wait_for(lambda d: self.js("return document.querySelector('#train-1 text')"
                                        ".textContent") == "\u25c0 1 12", "the marker running down")
        # The marker covers neither its section's number nor a signal.
        self.assert_no_glyph_overlaps("a train on the junction")

    def test_the_header_keeps_its_controls_and_the_numbers_stay_readable(self):
        legend = "SAY " + "A very long legend that runs on and on " * 6
        self.script(legend + "\n")
        for width, height in ((1280, 800), (800, 600)):
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
            try:
                self.wait_for(lambda d: "A very long" in (self.attr("summary", "title") or ""))
                right = self.js("return document.getElementById('zoom-in')"
                                ".getBoundingClientRect().right")
                self.assertLessEqual(right, width, "the zoom buttons at %d px" % width)
                bar = self.js("return document.getElementById('bar').getBoundingClientRect().height")
                self.assertLess(bar, 60)
                px = self.js("return document.getElementById('label-101')"
                             ".getBoundingClientRect().height")
                self.assertGreaterEqual(px, 11, "numbers at %dx%d" % (width, height))
            finally:
                self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    # ---- the commands that change only what is shown -------------------------------------

    def test_say_fsd_panel_window_and_showstops_show(self):
        self.script("SAY The first legend\nSAY Trains run up from 101\n")
        self.wait_for(lambda d: self.driver.find_element(By.ID, "caption").text
                      == "Trains run up from 101", "the legend")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#history li").text,
                         "The first legend")

        self.qelco("fsd", "12")
        self.wait_for(lambda d: self.shown("fsd-12"), "the full display of 12")
        box = self.driver.find_element(By.ID, "fsd-12").text
        self.assertIn("STOP", box)
        self.assertIn("12RSR", box)
        self.qelco("route", "12", "14")
        self.wait_for(lambda d: "route 12-14" in self.driver.find_element(By.ID, "fsd-12").text)
        self.qelco("fsd", "12", "hide")
        self.wait_for(lambda d: not self.shown("fsd-12"), "the full display closed")

        self.qelco("train", "201", "PANEL=MIN", "SPEED=0")
        self.wait_attr("panel-1", "data-panel", "MIN")
        self.assertTrue(self.shown("panel-1"))
        self.qelco("panel", "1", "rest")
        self.wait_attr("panel-1", "data-panel", "REST")
        text = self.driver.find_element(By.ID, "panel-1").text
        for part in ("Train 1", "0.0 m/s", "autopilot", "track 201", "next signal"):
            self.assertIn(part, text)
        self.qelco("panel", "1", "hide")
        self.wait_for(lambda d: not self.shown("panel-1"), "the panel hidden")

        self.qelco("window", "maximize")
        self.wait_for(lambda d: not self.shown("legend") and self.shown("stage"), "maximized")
        self.qelco("window", "minimize")
        self.wait_for(lambda d: not self.shown("stage") and self.shown("bar"), "minimized")
        self.qelco("window", "restore")
        self.wait_for(lambda d: self.shown("stage") and self.shown("legend"), "restored")

        stop = "#sig-16 .trainstop"
        vis = "return getComputedStyle(document.querySelector(%s)).display !== 'none'" % json.dumps(stop)
        self.assertFalse(self.js(vis))  # tripping: shown only while a train is tripped
        self.qelco("showstops", "always")
        self.wait_for(lambda d: self.js(vis), "train stops shown always")
        self.qelco("showstops", "never")
        self.wait_for(lambda d: not self.js(vis), "train stops never shown")

    def test_a_manual_train_trips_and_its_stop_shows(self):
        self.qelco("train", "103", "CONTROLMODE=MANUAL", "SPEED=20")
        self.wait_attr("train-1", "data-state", "tripped")
        self.assertEqual(self.attr("sig-16", "data-trip"), "true")
        vis = "return getComputedStyle(document.querySelector('#sig-16 .trainstop')).display"
        self.assertNotEqual(self.js(vis), "none")

    # ---- trains --------------------------------------------------------------------------

    def test_a_moving_train_moves_and_its_panel_works(self):
        self.script("SAY A train runs up from 101 through route 12-14\n")
        self.qelco("route", "12", "14")
        self.qelco("fsd", "12")
        self.qelco("train", "101", "SPEED=15")
        self.wait_for(lambda d: self.attr("train-1", "data-x") is not None, "the train's marker")
        x0 = float(self.attr("train-1", "data-x"))
        self.wait_for(lambda d: float(self.attr("train-1", "data-x")) > x0 + 5, "the marker moving")
        self.wait_for(lambda d: self.attr("train-1", "data-at") == "102", "the train in 102")
        self.wait_attr("sig-12", "data-aspect", "STOP")
        os.makedirs(OUT, exist_ok=True)
        self.driver.save_screenshot(os.path.join(OUT, "view-demo.png"))
        # The panel's controls: halt it, then reverse it (only a train that stands may).
        self.driver.find_element(By.CSS_SELECTOR, "#panel-1 [data-do=Halt]").click()
        self.wait_attr("train-1", "data-state", "halted")
        self.driver.find_element(By.CSS_SELECTOR, "#panel-1 [data-do=Reverse]").click()
        self.wait_attr("train-1", "data-dir", "down")
        self.driver.find_element(By.CSS_SELECTOR, "#panel-1 [data-do=autopilot]").click()
        self.wait_for(lambda d: "manual" in self.driver.find_element(By.ID, "panel-1").text)
        box = self.driver.find_element(By.CSS_SELECTOR, "#panel-1 input")
        box.clear()
        box.send_keys("7")
        self.driver.find_element(By.CSS_SELECTOR, "#panel-1 [data-do=speed]").click()
        self.wait_for(lambda d: "7.0 m/s" in self.driver.find_element(By.ID, "panel-1").text)
        self.qelco("kill", "1")
        self.wait_for(lambda d: self.attr("train-1", "data-x") is None, "the marker removed")

    # ---- refusals ------------------------------------------------------------------------

    def raw(self, request):
        with socket.create_connection(("127.0.0.1", self.port), timeout=WAIT) as s:
            s.sendall(request.encode())
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        return data.decode(errors="replace").split("\r\n", 1)[0]

    def get(self, path, host=None, extra=""):
        host = host or "127.0.0.1:%d" % self.port
        return self.raw("GET %s HTTP/1.1\r\nHost: %s\r\n%sConnection: close\r\n\r\n"
                        % (path, host, extra))

    def upgrade(self, origin):
        return self.get("/%s/ws" % self.secret, extra=(
            "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: %s\r\n" % origin))

    def test_requests_without_the_secret_or_from_elsewhere_are_refused(self):
        ok = "HTTP/1.1 200 OK"
        self.assertEqual(self.get("/%s/app.js" % self.secret), ok)
        self.assertEqual(self.get("/%s/app.js" % self.secret, host="localhost:%d" % self.port), ok)
        refused = "HTTP/1.1 403 Forbidden"
        self.assertEqual(self.get("/app.js"), refused)
        self.assertEqual(self.get("/"), refused)
        self.assertEqual(self.get("/%s/app.js" % ("0" * 32)), refused)
        self.assertEqual(self.get("/%s/app.js" % self.secret, host="evil.example:%d" % self.port),
                         refused)
        self.assertEqual(self.get("/%s/app.js" % self.secret, host="evil.example"), refused)
        own = "http://127.0.0.1:%d" % self.port
        self.assertEqual(self.upgrade(own), "HTTP/1.1 101 Switching Protocols")
        self.assertEqual(self.upgrade("http://evil.example"), refused)
        self.assertEqual(self.upgrade("http://localhost:%d" % self.port), refused)
        # Actions only by POST with the secret; a GET changes nothing.
        self.assertEqual(self.get("/%s/action" % self.secret), "HTTP/1.1 405 Method Not Allowed")
        line = "Signal 12 Initiate"
        post = ("POST /%s/action HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n"
                "Connection: close\r\n\r\n%s")
        self.assertEqual(self.raw(post % ("0" * 32, self.port, len(line), line)), refused)
        self.assertEqual(self.qelco("relay", "12INR"), "Relay 12INR is DROPPED\n")
        self.assertEqual(self.raw(post % (self.secret, self.port, len(line), line)), ok)
        self.assertEqual(self.qelco("relay", "12INR"), "Relay 12INR is PICKED\n")

    def test_status_table_and_json(self):
        self.qelco("route", "12", "14")
        table = self.run_tool(QELMA, "/status")
        self.assertIn("12      APPROACH  12-14     no\n", table)
        snap = json.loads(self.run_tool(QELMA, "/status", "--json"))
        self.assertEqual(snap["type"], "full")
        self.assertEqual(snap["state"]["signals"]["12"]["aspect"], "APPROACH")
        self.assertEqual(snap["state"]["sections"]["103"]["route"], "12-14")
        self.assertEqual([s["n"] for s in snap["layout"]["sections"]][:2], [101, 102])


# What the page paints for every element it has drawn, read back from the document: the
# states the drawing carries and the colours they came out as.
PAINTED = """
const v = window.qelmaView, css = (e, p) => getComputedStyle(e).getPropertyValue(p);
const out = {seq: v.seq, signals: {}, exits: {}, sections: {}, switches: {}, trains: {}};
for (const e of document.querySelectorAll('.sig'))
  out.signals[e.id.slice(4)] = [e.dataset.aspect, e.dataset.initiated, e.dataset.route,
                                e.dataset.fleet, css(e.querySelector('.lamp'), 'fill')];
for (const e of document.querySelectorAll('.exit'))
  out.exits[e.id.slice(5)] = [e.dataset.lit, e.dataset.set, css(e.querySelector(".button"), "fill")];
for (const e of document.querySelectorAll('.sec'))
  out.sections[e.id.slice(4)] = [e.dataset.occupied, e.dataset.hand, e.dataset.route,
                                 css(e, 'stroke'), css(e, 'stroke-width')];
for (const e of document.querySelectorAll('.sw')) {
  const n = e.id.slice(3);
  out.switches[n] = [e.dataset.lie, e.dataset.moving, e.dataset.locked, e.dataset.held,
                     css(e.querySelector('circle'), 'stroke')];
}
// The legs each switch is drawn lying on.
out.lies = {};
for (const e of document.querySelectorAll('.link.leg.lies')) out.lies[e.id] = 1;
for (const e of document.querySelectorAll('.train'))
  out.trains[e.id.slice(6)] = [e.dataset.at, e.dataset.dir, e.getAttribute('transform'),
                               e.querySelector('text').textContent];
return out;"""

LAMPS = {"STOP": "rgb(224, 48, 42)", "CALL-ON": "rgb(245, 245, 245)",
         "APPROACH": "rgb(247, 197, 49)", "CLEAR": "rgb(53, 208, 90)"}
STROKES = {"hand": ('url("#hand-hatch")', "8px"), "occupied": ("rgb(255, 74, 61)", "8px"),
           "routed": ("rgb(242, 242, 242)", "6px"), "clear": ("rgb(123, 133, 145)", "4px")}


def expected(snap):
    """What the page must paint for the snapshot `qelma /status --json` printed."""
    st, lay = snap["state"], snap["layout"]
    b = lambda v: "true" if v else "false"
    r = lambda v: v or ""
    want = {"signals": {}, "exits": {}, "sections": {}, "switches": {}, "trains": {}, "lies": {}}
    for n, g in st["signals"].items():
        want["signals"][n] = [g["aspect"], b(g["initiated"]), r(g["route"]), b(g["fleet"]),
                              LAMPS[g["aspect"]]]
    for n, x in st["exits"].items():
        want["exits"][n] = [b(x["lit"]), b(x["set"]),
                            "rgb(255, 243, 176)" if x["lit"] else "rgb(42, 47, 53)"]
    for n, c in st["sections"].items():
        show = ("hand" if c["hand"] else "occupied" if c["occupied"] else
                "routed" if c["route"] else "clear")
        want["sections"][n] = [b(c["occupied"]), b(c["hand"]), r(c["route"])] + list(STROKES[show])
    for n, w in st["switches"].items():
        want["switches"][n] = [w["lie"], b(w["moving"]), r(w["locked"]), b(w["held"]),
                               "rgb(255, 159, 26)" if w["locked"] else "rgb(89, 97, 107)"]
    secs = {s["n"]: s for s in lay["sections"]}
    for n, w in st["switches"].items():
        if not w["moving"]:
            want["lies"]["leg-%s-%s" % (n, "R" if w["lie"] == "reverse" else "N")] = 1
    for n, t in st["trains"].items():
        s = secs[t["at"]]
        f = min(1, max(0, t["pos"] / s["len"])) if s["len"] > 0 else 0
        x = s["a"][0] + (s["b"][0] - s["a"][0]) * f
        y = s["a"][1] + (s["b"][1] - s["a"][1]) * f
        v = int(t["speed"] + 0.5)
        label = "%s \u25b6 %d" % (n, v) if t["dir"] == "up" else "\u25c0 %s %d" % (n, v)
        want["trains"][n] = [str(t["at"]), t["dir"], "translate(%.1f,%.1f)" % (x, y), label]
    return want


class Parity(unittest.TestCase):
    """After each of many random actions, everything the page shows equals what `qelma
    /status --json` says. The clock is frozen, so the two are one moment."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="qelma-parity-test-")
        cls.env = dict(os.environ, OLE_HOME=cls.home, QELMA_CLOCK_SCALE="0")
        cls.env.pop("QELMA_VIEW_PORT", None)
        View.run_tool.__func__(cls, QELMA, "/register")
        View.run_tool.__func__(cls, QELCO, "load", JUNCTION)
        cls.url = View.run_tool.__func__(cls, QELMA, "/view").strip()
        cls.driver = browser()
        cls.driver.get(cls.url)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        subprocess.run([QELCO, "quit"], env=cls.env, capture_output=True, timeout=30)
        shutil.rmtree(cls.home, ignore_errors=True)

    def run_tool(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=30).stdout

    def post(self, line):
        parts = urllib.parse.urlsplit(self.url)
        req = urllib.request.Request(self.url + "action", data=line.encode(), method="POST")
        with urllib.request.urlopen(req, timeout=WAIT) as r:
            return json.loads(r.read())

    def status(self):
        return json.loads(self.run_tool(QELMA, "/status", "--json"))

    def painted(self, seq):
        end = time.time() + WAIT
        while True:
            got = self.driver.execute_script(PAINTED)
            if got["seq"] >= seq or time.time() > end:
                return got
            time.sleep(0.005)

    def run_actions(self, path, count, seed):
        self.run_tool(QELCO, "load", path)
        snap = self.status()
        WebDriverWait(self.driver, WAIT, poll_frequency=0.05).until(
            lambda d: d.execute_script("return window.qelmaView.layout && "
                                       "window.qelmaView.layout.serial") == snap["layout"]["serial"])
        lay = snap["layout"]
        rnd = random.Random(seed)
        mismatches, kinds = [], {}
        for i in range(count):
            trains = sorted(snap["state"]["trains"])
            kind = rnd.choice(["route", "route", "cancel", "fleet", "throw", "occupy", "occupy",
                               "train", "train"])
            kinds[kind] = kinds.get(kind, 0) + 1
            if kind == "route":
                r = rnd.choice(lay["routes"])
                self.post("Signal %d Initiate" % r["signal"])
                self.post("ExitLight %d Exit" % r["exit"])
            elif kind == "cancel":
                self.post("Signal %d Cancel" % rnd.choice(lay["signals"])["n"])
            elif kind == "fleet":
                self.post("Signal %d %s" % (rnd.choice(lay["signals"])["n"],
                                            rnd.choice(["Fleet", "UnFleet"])))
            elif kind == "throw":
                self.post("Switch %d Throw %d %d" % (rnd.choice(lay["switches"])["n"],
                                                     rnd.randint(0, 1), rnd.random() < 0.2))
            elif kind == "occupy":
                self.post("Track %d Occupied %d" % (rnd.choice(lay["sections"])["n"],
                                                    rnd.randint(0, 1)))
            elif not trains or (len(trains) < 3 and rnd.random() < 0.3):
                self.run_tool(QELCO, "train", str(rnd.choice(lay["sections"])["n"]),
                              "SPEED=%d" % rnd.choice([0, 5, 20]))
            else:
                t = rnd.choice(trains)
                what = rnd.choice(["Halt", "Reverse", "Speed", "Autopilot", "kill"])
                if what == "kill":
                    self.run_tool(QELCO, "kill", t)
                elif what == "Speed":
                    self.post("Train %s Speed %d" % (t, rnd.choice([0, 3, 12, 400])))
                elif what == "Autopilot":
                    self.post("Train %s Autopilot %d" % (t, rnd.randint(0, 1)))
                else:
                    self.post("Train %s %s" % (t, what))
            snap = self.status()
            got = self.painted(snap["seq"])
            want = expected(snap)
            for c in ("signals", "exits", "sections", "switches"):
                for n, v in got[c].items():  # the elements the page has drawn
                    if want[c].get(n) != v:
                        mismatches.append((i, kind, c, n, v, want[c].get(n)))
            # The legs drawn lying are the ones the switches lie on.
            if got["lies"] != want["lies"]:
                mismatches.append((i, kind, "lies", got["lies"], want["lies"]))
            if got["trains"] != want["trains"]:
                mismatches.append((i, kind, "trains", got["trains"], want["trains"]))
            if mismatches:
                break
        self.assertEqual(mismatches, [], "after the action of each row")
        # The page drew every element of these layouts, and the actions changed things.
        self.assertEqual(len(got["sections"]), len(lay["sections"]))
        self.assertGreater(len([1 for n in snap["state"]["sections"].values() if n["occupied"]]), 0)
        return kinds

    def test_junction_after_1000_random_actions(self):
        self.run_actions(JUNCTION, 1000, 27)

    def test_a_line_of_loops_after_1000_random_actions(self):
        path = os.path.join(self.home, "loops.lay")
        with open(path, "w") as f:
            f.write(loops_layout(3))
        self.run_actions(path, 1000, 31)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
