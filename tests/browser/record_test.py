#!/usr/bin/env python3
"""Recording clicks on the live view: the Record button in a real browser, the clicks of a
person (an NX route, a refused throw, occupy and vacate, a train's buttons) and a command
from the shell beside them, made into a scenario by qelco-test --from-record, replayed 20
times, and replayed on a changed layout where it fails at the right line.

usage: record_test.py QELCO QELMA QELCO_TEST SOURCE_DIR [unittest arguments]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

QELCO, QELMA, QELCO_TEST, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.argv = [sys.argv[0], QELCO, QELMA, SOURCE, tempfile.gettempdir()] + sys.argv[5:]
import view_test  # noqa: E402  the browser and the helpers the view's tests use

JUNCTION = os.path.join(SOURCE, "examples", "junction.lay")


class Recording(unittest.TestCase):
    # The view tests' helpers: tools run in this test's OLE_HOME, waits, clicks, what is painted.
    View = view_test.View.__dict__
    run_tool, qelco = View["run_tool"], View["qelco"]
    js, attr, shown, painted = View["js"], View["attr"], View["shown"], View["painted"]
    wait_for, wait_attr, click = View["wait_for"], View["wait_attr"], View["click"]

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="qelma-record-test-")
        cls.layout = os.path.join(cls.home, "junction.lay")
        shutil.copy(JUNCTION, cls.layout)
        # A frozen clock: the session and every replay happen at the same simulated moments.
        cls.env = dict(os.environ, OLE_HOME=cls.home, QELMA_CLOCK_SCALE="0")
        cls.env.pop("QELMA_VIEW_PORT", None)
        cls.run_tool(QELMA, "/register")
        cls.qelco("load", cls.layout)
        cls.url = cls.run_tool(QELMA, "/view").strip()
        cls.driver = view_test.browser()
        cls.driver.get(cls.url)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        subprocess.run([QELCO, "quit"], env=cls.env, capture_output=True, timeout=30)
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        self.wait_attr("conn", "data-state", "open")

    def replay(self, *args):
        return subprocess.run([QELCO_TEST] + list(args), env=self.env, cwd=self.home,
                              capture_output=True, text=True, timeout=120)

    def test_clicks_recorded_replay_and_fail_where_the_layout_changed(self):
        self.click("#record")
        self.wait_attr("record", "data-recording", "true")
        label = self.driver.find_element(By.ID, "recording").text
        self.assertTrue(label.startswith("\u25cf recording to " + self.home + "/record-"), label)
        record = label[len("\u25cf recording to "):]
        self.assertEqual(self.painted("#record", "color"), ["rgb(224, 48, 42)"])

        self.click("#sig-12 .lamp")  # an NX route: the entrance, then the exit
        self.wait_attr("exit-14", "data-lit", "true")
        self.click("#exit-14 .button")
        self.wait_attr("sec-103", "data-route", "12-14")
        self.click("#sw-3 circle")  # locked by the route: refused
        self.wait_for(lambda d: self.js("return !document.getElementById('toast').hidden"),
                      "the refusal's toast")
        self.click("#sw-5 circle", Keys.SHIFT)
        self.wait_attr("sw-5", "data-held", "true")
        self.click("#sec-201")
        self.wait_attr("sec-201", "data-hand", "true")
        self.qelco("train", "105", "SPEED=0", "ID=4")  # the shell beside the page
        self.wait_for(lambda d: self.attr("train-4", "data-x") is not None, "the train's marker")
        self.driver.find_element(By.CSS_SELECTOR, "#panel-4 [data-do=Halt]").click()
        self.wait_attr("train-4", "data-state", "halted")
        self.click("#sec-201")
        self.wait_attr("sec-201", "data-hand", "false")
        self.click("#record")
        self.wait_attr("record", "data-recording", "false")
        self.assertFalse(self.shown("recording"))

        made = self.replay("--from-record", record, "-o", "clicks.qel")
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(self.home, "clicks.qel")) as f:
            scenario = f.read()
        self.assertEqual(scenario.split("\n", 1)[1],
                         "LOAD junction.lay\n"
                         "ROUTE 12 14\n"
                         "VERIFY 12INR 14NXR 12HR 12RSR 14ESR 3LK 102RR 103RR 3NWK\n"
                         "SWITCH 3 R   ; refused: Switch 3 is locked in route 12-14\n"
                         "SWITCH 5 R HOLD\n"
                         "VERIFY 5RWK 5HK !5NWK\n"
                         "OCCUPY 201\n"
                         "VERIFY !201TR\n"
                         "TRAIN 105 SPEED=0 ID=4\n"
                         "VERIFY !105TR\n"
                         "HALT 4\n"
                         "VACATE 201\n"
                         "VERIFY 201TR\n")

        # Green 20 times, with one transcript.
        replayed = self.replay("--repeat", "20", "clicks.qel")
        self.assertEqual(replayed.returncode, 0, replayed.stdout + replayed.stderr)
        self.assertTrue(replayed.stdout.startswith("PASS clicks.qel"), replayed.stdout)

        # Switch 5 now takes 6 s to move: the throw no longer changes what it did at once.
        with open(self.layout) as f:
            text = f.read()
        with open(self.layout, "w") as f:
            f.write(text.replace("normal 103 reverse 203", "normal 103 reverse 203 time 6"))
        broken = self.replay("clicks.qel")
        self.assertEqual(broken.returncode, 1)
        lines = broken.stdout.splitlines()
        self.assertEqual(lines[1], "  clicks.qel:7: VERIFY 5RWK 5HK !5NWK", broken.stdout)
        self.assertEqual(lines[2], "    Script Logic check failure: term 5RWK FALSE.")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
