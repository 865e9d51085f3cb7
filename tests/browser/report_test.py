#!/usr/bin/env python3
"""The HTML report of qelco-test in a real browser: Debian's chromium, driven by
chromedriver, on a suite with a failing VERIFY, a typo and a golden diff. It checks what is
painted (colours, the marked lines' boxes), that the page fetched nothing, and saves a
screenshot, report.png, in OUT_DIR.

usage: report_test.py QELCO_TEST SOURCE_DIR OUT_DIR [unittest arguments]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

QELCO_TEST, SOURCE, OUT = sys.argv[1:4]
JUNCTION = os.path.join(SOURCE, "examples", "junction.lay")


def browser():
    opts = webdriver.ChromeOptions()
    for arg in ["--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--window-size=1100,1400",
                "--user-data-dir=" + tempfile.mkdtemp(prefix="qelco-report-chromium-")]:
        opts.add_argument(arg)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=opts)


class Report(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qelco-report-")
        suite = os.path.join(cls.dir, "suite")
        os.mkdir(suite)
        files = {
            "fails.qel": "LOAD %s\nROUTE 12 14\nVERIFY 12HR 12DR\nROUET 16 18\n" % JUNCTION,
            "golden.qel": "LOAD %s\nROUTE 12 14\nRELAY 12HR\n" % JUNCTION,
            "golden.expected": "> LOAD %s\n> ROUTE 12 14\n> RELAY 12HR\nRelay 12HR is DROPPED\n"
                               % JUNCTION,
            "ok.qel": "LOAD %s\n" % JUNCTION,
        }
        for name, text in files.items():
            with open(os.path.join(suite, name), "w") as f:
                f.write(text)
        env = dict(os.environ, TMPDIR=cls.dir)
        run = subprocess.run([QELCO_TEST, "--html", "report.html", "suite"], cwd=cls.dir,
                             env=env, capture_output=True, text=True, timeout=120)
        assert run.returncode == 1, run.stdout + run.stderr
        cls.driver = browser()
        cls.driver.get("file://" + os.path.join(cls.dir, "report.html"))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def style(self, element, prop):
        return self.driver.execute_script(
            "return getComputedStyle(arguments[0]).getPropertyValue(arguments[1])", element, prop)

    def test_verdicts_are_painted_apart(self):
        badges = self.driver.find_elements(By.CSS_SELECTOR, "#verdicts .verdict")
        self.assertEqual([b.text for b in badges], ["FAIL", "FAIL", "PASS"])
        self.assertEqual(self.style(badges[0], "background-color"), "rgb(179, 38, 30)")
        self.assertEqual(self.style(badges[2], "background-color"), "rgb(31, 122, 54)")
        self.assertEqual(self.style(badges[0], "color"), "rgb(255, 255, 255)")

    def test_failing_lines_are_marked_in_the_transcript(self):
        marked = self.driver.find_elements(By.CSS_SELECTOR, "#s0 .transcript .failing")
        self.assertEqual([m.text.lstrip("0123456789 ") for m in marked],
                         ["> VERIFY 12HR 12DR", "> ROUET 16 18"])
        for m in marked:
            self.assertEqual(self.style(m, "background-color"), "rgb(255, 215, 213)")
            self.assertGreater(m.size["height"], 8)
            self.assertGreater(m.size["width"], 300)  # the whole row, not only the text
        marker = self.driver.execute_script(
            "return getComputedStyle(arguments[0].querySelector('.no'), '::after').content",
            marked[0])
        self.assertIn("\u25b6", marker)

    def test_relays_and_golden_diff(self):
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#s0 .relays tr")
        self.assertEqual([r.text for r in rows[1:]], ["12DR PICKED DROPPED suite/fails.qel:3"])
        added = self.driver.find_element(By.CSS_SELECTOR, "#s1 .diff .add")
        removed = self.driver.find_element(By.CSS_SELECTOR, "#s1 .diff .del")
        self.assertEqual(added.text, "+Relay 12HR is PICKED")
        self.assertEqual(removed.text, "-Relay 12HR is DROPPED")
        self.assertEqual(self.style(added, "background-color"), "rgb(218, 251, 225)")
        self.assertEqual(self.style(removed, "background-color"), "rgb(255, 235, 233)")

    def shown_frames(self):
        frames = self.driver.find_elements(By.CSS_SELECTOR, "#tl0 .frame")
        return [i for i, f in enumerate(frames) if self.style(f, "display") != "none"]

    def test_the_timeline_steps_with_the_keyboard_and_paints_each_state(self):
        from selenium.webdriver.common.keys import Keys
        labels = self.driver.find_elements(By.CSS_SELECTOR, "#tl0 .lines label")
        self.assertEqual([l.text for l in labels],
                         ["suite/fails.qel:1: LOAD %s" % JUNCTION,
                          "suite/fails.qel:2: ROUTE 12 14",
                          "\u25b6 suite/fails.qel:3: VERIFY 12HR 12DR",
                          "\u25b6 suite/fails.qel:4: ROUET 16 18"])
        # The first failing line is the one shown, its line marked.
        self.assertEqual(self.shown_frames(), [2])
        self.assertEqual(self.style(labels[2], "background-color"), "rgb(255, 224, 138)")
        self.assertEqual(self.style(labels[1], "background-color"), "rgba(0, 0, 0, 0)")
        route = "#tl0 .f%d #sec-102"  # the points of switch 3, drawn as the view draws them
        routed = self.driver.find_element(By.CSS_SELECTOR, route % 2)
        self.assertEqual(self.style(routed, "stroke"), "rgb(31, 122, 54)")
        self.assertEqual(self.style(routed, "stroke-width"), "6px")
        # Up steps back a line at a time; the layout as loaded has every track clear.
        self.driver.find_element(By.ID, "tl0-2").send_keys(Keys.ARROW_UP)
        self.assertEqual(self.shown_frames(), [1])
        self.driver.find_element(By.ID, "tl0-1").send_keys(Keys.ARROW_UP)
        self.assertEqual(self.shown_frames(), [0])
        clear = self.driver.find_element(By.CSS_SELECTOR, route % 0)
        self.assertEqual(self.style(clear, "stroke"), "rgb(140, 149, 159)")
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#tl0 .f3 .sec")), 0,
                         "a frame is drawn only once its line is shown")
        self.assertEqual(self.style(clear, "stroke-width"), "4px")
        self.assertEqual(self.style(labels[0], "background-color"), "rgb(255, 224, 138)")
        self.driver.find_element(By.ID, "tl0-0").send_keys(Keys.ARROW_DOWN)
        self.assertEqual(self.shown_frames(), [1])
        changed = self.driver.find_element(By.CSS_SELECTOR, "#tl0 .f1 .changed")
        self.assertEqual(changed.text, "picked: 12HR 12INR 12RSR 14NXR 14ESR 3LK 102RR 103RR")
        signal = self.driver.find_element(By.CSS_SELECTOR, "#tl0 .f1 #sig-12 .lamp")
        self.assertEqual(self.style(signal, "fill"), "rgb(31, 122, 54)")  # signal 12 proceeds

    def test_nothing_fetched_and_screenshot(self):
        fetched = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")
        self.assertEqual(fetched, [])
        self.driver.save_screenshot(os.path.join(OUT, "report.png"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
