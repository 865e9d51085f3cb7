#!/usr/bin/env python3
"""The drawing of layouts of other shapes (tests/browser/shapes.py: a terminus with a
crossover, a goods line and a siding; a ladder of crossovers; two lines with crossovers each
way whose normal legs share joints) in a real browser, in the live view: lines straight, each
leg's paint by lie and route, glyphs apart from each other and from the track, and the
documented click targets clicked by their element ids.

usage: shapes_test.py QELCO QELMA SOURCE_DIR OUT_DIR [unittest arguments]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import shapes

QELCO, QELMA, SOURCE, OUT = sys.argv[1:5]
WAIT = 20  # seconds: a bound for every condition, far above what a slow machine needs

WHITE = "rgb(242, 242, 242)"
LIES = ("none", "1")           # dash and opacity of the leg a switch lies on
OTHER = ("3px, 3px", "0.35")   # of the other


class LiveShapes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="qelma-shapes-test-")
        cls.env = dict(os.environ, OLE_HOME=cls.home, QELMA_CLOCK_SCALE="0")
        cls.env.pop("QELMA_VIEW_PORT", None)
        cls.run_tool(QELMA, "/register")
        cls.paths = {}
        for make in shapes.SHAPES:
            s = make()
            cls.paths[s.name] = os.path.join(cls.home, s.name + ".lay")
            with open(cls.paths[s.name], "w") as f:
                f.write(s.text)
        cls.run_tool(QELCO, "load", cls.paths["terminus"])
        cls.url = cls.run_tool(QELMA, "/view").strip()
        cls.driver = shapes.browser("1400,900")
        cls.driver.get(cls.url)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        subprocess.run([QELCO, "quit"], env=cls.env, capture_output=True, timeout=30)
        shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def run_tool(cls, *args):
        p = subprocess.run(list(args), env=cls.env, capture_output=True, text=True, timeout=30)
        if p.returncode != 0:
            raise AssertionError("%s failed (%d): %s%s" % (args, p.returncode, p.stdout, p.stderr))
        return p.stdout

    def tearDown(self):
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def js(self, code):
        return self.driver.execute_script(code)

    def sync(self):
        """Waits until the page has drawn everything the simulator has done so far."""
        snap = json.loads(self.run_tool(QELMA, "/status", "--json"))
        WebDriverWait(self.driver, WAIT, poll_frequency=0.05).until(
            lambda d: self.js("const v = window.qelmaView; return !!v.layout && "
                              "v.layout.serial === %d && v.seq >= %d"
                              % (snap["layout"]["serial"], snap["seq"])),
            message="timed out waiting for the page to draw seq %d" % snap["seq"])
        return snap

    def commands(self, lines):
        path = os.path.join(self.home, "lines.qel")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.run_tool(QELCO, "file", path)
        return self.sync()

    def load(self, shape):
        self.run_tool(QELCO, "load", self.paths[shape.name])
        return self.sync()

    def each_shape(self):
        for make in shapes.SHAPES:
            shape = make()
            with self.subTest(shape=shape.name):
                self.load(shape)
                yield shape

    def test_lines_stay_on_one_row_and_crossovers_stand_between(self):
        for shape in self.each_shape():
            got = self.js(shapes.PAINTED_TRACK)["sections"]
            rows = []
            for line in shape.lines:
                ys = {round(got[str(n)][1], 1) for n in line}
                self.assertEqual(len(ys), 1, "line %s painted on rows %s" % (line, ys))
                rows.append(ys.pop())
            self.assertEqual(len(set(rows)), len(rows), "each line a row of its own")
            for n, a, b in shape.crossovers:
                y = got[str(n)][1]
                self.assertLess(min(rows[a], rows[b]), y, n)
                self.assertLess(y, max(rows[a], rows[b]), n)
            os.makedirs(OUT, exist_ok=True)
            self.driver.save_screenshot(os.path.join(OUT, "shape-%s.png" % shape.name))

    def test_every_leg_is_its_own_stroke_painted_by_its_lie(self):
        for shape in self.each_shape():
            for reverse in (True, False):
                self.commands(["SWITCH %d %s" % (w, "R" if reverse else "N")
                               for w in shape.switches])
                legs = self.js(shapes.PAINTED_TRACK)["legs"]
                for w in shape.switches:
                    lies, other = ("R", "N") if reverse else ("N", "R")
                    self.assertEqual(tuple(legs["leg-%d-%s" % (w, lies)][2:4]), LIES, (w, lies))
                    self.assertEqual(tuple(legs["leg-%d-%s" % (w, other)][2:4]), OTHER, (w, other))

    def test_a_set_route_lights_every_joint_and_leg_it_runs_over(self):
        for shape in self.each_shape():
            signals = {int(l.split()[1]): l.split()[4] for l in shape.text.splitlines()
                       if l.startswith("signal ")}
            for sig, exit_, path in shape.routes:
                self.commands(["ROUTE %d %d" % (sig, exit_)])
                got = self.js(shapes.PAINTED_TRACK)["joints"]
                on = set(shapes.joints(path, signals[sig] == "up"))
                for key, strokes in got.items():
                    for stroke, width, dash, opacity in strokes:
                        if key in on:
                            self.assertEqual((stroke, width, dash, opacity),
                                             (WHITE, "4px", "none", "1"), (sig, exit_, key))
                        else:
                            self.assertNotEqual(stroke, WHITE, (sig, exit_, key))
                self.assertTrue(on <= set(got), (sig, exit_, on - set(got)))
                self.commands(["CANCEL %d" % sig])

    def test_no_glyph_meets_another_glyph_or_a_line(self):
        for shape in self.each_shape():
            # Every glyph at its widest: every signal initiated, its exits lit and bold.
            self.commands(["SHOWSTOPS always"] + ["INITIATE %d" % s for s, _, _ in shape.routes])
            got = self.js(shapes.PAINTED_GLYPHS)
            self.assertGreater(len(got["boxes"]), 0)
            self.assertEqual(shapes.overlaps(got["boxes"]), [])
            self.assertEqual(shapes.crossings(got["boxes"], got["segs"]), [])
            self.commands(["CANCEL ALL"])

    def test_the_documented_click_targets_take_clicks_by_element_id(self):
        # WebDriver's own click, by id: it refuses when another element would take the click.
        shape = shapes.terminus()
        self.load(shape)
        click = lambda i: self.driver.find_element(By.ID, i).click()
        click("sig-2")
        self.sync_attr("sig-2", "data-initiated", "true")
        self.sync_attr("exit-8", "data-lit", "true")
        click("exit-8")
        self.sync_attr("sec-213", "data-route", "2-8")
        click("sw-17")
        self.sync_attr("sw-17", "data-lie", "reverse")
        click("label-111")  # a section's number stands for it
        self.sync_attr("sec-111", "data-hand", "true")
        click("label-111")
        self.sync_attr("sec-111", "data-hand", "false")
        click("sig-2")  # initiated: cancels
        self.sync_attr("sig-2", "data-initiated", "false")

    def sync_attr(self, element_id, name, value):
        WebDriverWait(self.driver, WAIT, poll_frequency=0.05).until(
            lambda d: self.js("const e = document.getElementById(%s); return e && e.getAttribute(%s)"
                              % (json.dumps(element_id), json.dumps(name))) == value,
            message="timed out waiting for %s %s=%s" % (element_id, name, value))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
