#!/usr/bin/env python3
"""The drawing of layouts of other shapes (tests/browser/shapes.py: a terminus with a
crossover, a goods line and a siding; a ladder of crossovers; two lines with crossovers each
way whose normal legs share joints) in a real browser, in the live view and on the coverage
page of qelco-test: lines straight, each leg's paint by lie and route (on the coverage page,
by what was covered), glyphs apart from each other and from the track, the two pages drawn
alike, and the documented click targets clicked by their element ids.

usage: shapes_test.py QELCO QELMA QELCO_TEST SOURCE_DIR OUT_DIR [unittest arguments]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

import shapes

QELCO, QELMA, QELCO_TEST, SOURCE, OUT = sys.argv[1:6]
WAIT = 20  # seconds: a bound for every condition, far above what a slow machine needs

WHITE = "rgb(242, 242, 242)"
GREEN, RED = "rgb(26, 127, 55)", "rgb(198, 40, 40)"  # the coverage page's all and nothing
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
        for make in shapes.all_shapes(SOURCE):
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
        for make in shapes.all_shapes(SOURCE):
            shape = make()
            with self.subTest(shape=shape.name):
                self.load(shape)
                yield shape

    def test_lines_stay_on_one_row_and_crossovers_stand_between(self):
        for shape in self.each_shape():
            got = self.driver.execute_script(shapes.PAINTED_TRACK, None)["sections"]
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
                legs = self.driver.execute_script(shapes.PAINTED_TRACK, None)["legs"]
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
                got = self.driver.execute_script(shapes.PAINTED_TRACK, None)["joints"]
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
            got = self.driver.execute_script(shapes.PAINTED_GLYPHS, None)
            self.assertGreater(len(got["boxes"]), 0)
            self.assertEqual(shapes.overlaps(got["boxes"]), [])
            self.assertEqual(shapes.crossings(got["boxes"], got["segs"]), [])
            self.commands(["CANCEL ALL"])

    def test_no_stroke_of_the_track_meets_another_but_end_to_end(self):
        # A leg hidden under another stroke, or running over a line where it has no points,
        # is a crossing the layout does not have: only a diamond's or a scissors' sides cross.
        for shape in self.each_shape():
            got = self.driver.execute_script(shapes.PAINTED_GLYPHS, None)
            self.assertGreater(len(got["segs"]), 0)
            self.assertEqual(shapes.tangles(got["segs"], shape.crosses), [])

    def test_the_number_of_a_diagonal_stands_by_its_own_stroke(self):
        # Among crossovers drawn aslant side by side, each number is nearer its own stroke
        # than any other diagonal's (a diamond's crossing pair share their middle: left out).
        for shape in self.each_shape():
            got = self.driver.execute_script(shapes.PAINTED_GLYPHS, None)
            crossing = {"sec-%d" % n for pair in shape.crosses for n in pair}
            diagonals = [seg for seg in got["segs"] if seg[0].startswith("sec-") and
                         abs(seg[2] - seg[4]) > 1 and seg[0] not in crossing]
            if len(diagonals) < 2:
                continue
            nearest = shapes.nearest_strokes(got["boxes"], diagonals)
            for seg in diagonals:
                n = seg[0][len("sec-"):]
                self.assertEqual(nearest[n], n, "the number of %s" % n)

    def test_the_two_tracks_of_a_diamond_cross_where_its_mark_is(self):
        # Both tracks' strokes meet, middle on middle, and one mark stands there; where the
        # drawing keeps the middles apart, each has a mark. Two crossovers that cross with no
        # `crossing` line cross unmarked.
        for shape in self.each_shape():
            got = self.driver.execute_script(shapes.PAINTED_GLYPHS, None)
            mid = self.driver.execute_script(shapes.PAINTED_TRACK, None)["sections"]
            marks = self.driver.execute_script(shapes.PAINTED_DIAMONDS, None)
            self.assertEqual(sorted(marks), sorted("%d-%d" % d for d in shape.diamonds))
            for a, b in shape.crosses:
                pair = [seg for seg in got["segs"] if seg[0] in ("sec-%d" % a, "sec-%d" % b)]
                self.assertEqual(shapes.tangles(pair), [("sec-%d" % a, "sec-%d" % b)], (a, b))
            for a, b in shape.diamonds:
                key, ma, mb = "%d-%d" % (a, b), mid[str(a)], mid[str(b)]
                together = abs(ma[0] - mb[0]) <= 1.5 and abs(ma[1] - mb[1]) <= 1.5
                self.assertEqual(together, (a, b) in shape.crosses or (b, a) in shape.crosses, key)
                want = [ma] if together else [ma, mb]
                self.assertEqual(len(marks[key]), len(want), key)
                for (x, y, stroke, _, display), (wx, wy) in zip(marks[key], want):
                    self.assertNotEqual(display, "none", key)
                    self.assertNotEqual(stroke, "none", key)
                    self.assertAlmostEqual(wx, x, delta=1.5, msg=key)
                    self.assertAlmostEqual(wy, y, delta=1.5, msg=key)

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
        # With Ctrl, the number fails its track circuit, and repairs it, as the stroke does.
        number = self.driver.find_element(By.ID, "label-111")
        for failed in ("true", "false"):
            ActionChains(self.driver).key_down(Keys.CONTROL).click(number).key_up(Keys.CONTROL).perform()
            self.sync_attr("sec-111", "data-failed", failed)
        click("sig-2")  # initiated: cancels
        self.sync_attr("sig-2", "data-initiated", "false")

    def sync_attr(self, element_id, name, value):
        WebDriverWait(self.driver, WAIT, poll_frequency=0.05).until(
            lambda d: self.js("const e = document.getElementById(%s); return e && e.getAttribute(%s)"
                              % (json.dumps(element_id), json.dumps(name))) == value,
            message="timed out waiting for %s %s=%s" % (element_id, name, value))


# Where everything is drawn, in drawing units, by element id: what the two pages must share.
GEOMETRY = """
const root = arguments[0] ? document.getElementById(arguments[0]) : document;
const out = {};
for (const e of root.querySelectorAll('.sec, .leg, .sig, .exit, .sw, .sec-label, .ovl, .xing')) {
  if (e.classList.contains('xing')) out[e.id] = e.querySelector('.diamond').getAttribute('d');
  else if (e.tagName === 'path') out[e.id] = e.getAttribute('d');
  else if (e.tagName === 'line')
    out[e.id] = ['x1', 'y1', 'x2', 'y2'].map((a) => (+e.getAttribute(a)).toFixed(2));
  else if (e.tagName === 'text') out[e.id] = [e.getAttribute('x'), e.getAttribute('y')];
  else out[e.id] = e.getAttribute('transform');
}
return out;"""


class CoverageShapes(unittest.TestCase):
    """Each shape loaded by a scenario that sets its first route, the coverage page of the
    run opened beside the live view of the same layouts."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="qelco-shapes-coverage-")
        cls.shapes = [make() for make in shapes.all_shapes(SOURCE)]
        os.mkdir(os.path.join(cls.home, "suite"))
        for s in cls.shapes:
            with open(os.path.join(cls.home, s.name + ".lay"), "w") as f:
                f.write(s.text)
            sig, exit_, _ = s.routes[0]
            with open(os.path.join(cls.home, "suite", s.name + ".qel"), "w") as f:
                f.write("LOAD %s.lay\nROUTE %d %d\n" % (s.name, sig, exit_))
        env = dict(os.environ, TMPDIR=cls.home)
        run = subprocess.run([QELCO_TEST, "--coverage", "cov.json", "--coverage-html", "cov.html",
                              "suite"], cwd=cls.home, env=env, capture_output=True, text=True,
                             timeout=120)
        assert run.returncode == 0, run.stdout + run.stderr
        cls.driver = shapes.browser("1400,900")
        cls.driver.get("file://" + os.path.join(cls.home, "cov.html"))
        # The page lists its layouts by path, in order; each one's drawing by its index.
        names = [h.text for h in cls.driver.find_elements(By.TAG_NAME, "h2")]
        cls.index = {s.name: "layout-%d" % names.index(s.name + ".lay") for s in cls.shapes}

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.home, ignore_errors=True)

    def tearDown(self):
        errors = [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def scoped(self, script, shape):
        """A page script run on one layout's drawing."""
        return self.driver.execute_script(script, self.index[shape.name])

    def test_lines_stay_on_one_row_and_crossovers_stand_between(self):
        for s in self.shapes:
            with self.subTest(shape=s.name):
                got = self.scoped(shapes.PAINTED_TRACK, s)["sections"]
                rows = []
                for line in s.lines:
                    ys = {round(got[str(n)][1], 1) for n in line}
                    self.assertEqual(len(ys), 1, "line %s painted on rows %s" % (line, ys))
                    rows.append(ys.pop())
                self.assertEqual(len(set(rows)), len(rows))
                for n, a, b in s.crossovers:
                    self.assertLess(min(rows[a], rows[b]), got[str(n)][1], n)
                    self.assertLess(got[str(n)][1], max(rows[a], rows[b]), n)
        self.driver.save_screenshot(os.path.join(OUT, "shapes-coverage.png"))

    def test_each_leg_is_graded_by_what_its_switch_was_thrown_to(self):
        for s in self.shapes:
            with self.subTest(shape=s.name):
                sig, exit_, _ = s.routes[0]
                route = [l for l in s.text.splitlines()
                         if l.startswith("route %d %d " % (sig, exit_))][0]
                # The positions it runs over; its flank points are not thrown by it.
                needs = set(route.split("switches")[1].split("flank")[0].split())
                legs = self.scoped(shapes.PAINTED_TRACK, s)["legs"]
                for w in s.switches:
                    for leg in "NR":
                        stroke, width, dash = legs["leg-%d-%s" % (w, leg)][:3]
                        if "%d%s" % (w, leg) in needs:
                            self.assertEqual((stroke, width, dash), (GREEN, "3px", "none"), (w, leg))
                        else:
                            self.assertEqual((stroke, width, dash), (RED, "2px", "2px, 3px"), (w, leg))

    def test_no_glyph_meets_another_glyph_or_a_line(self):
        for s in self.shapes:
            with self.subTest(shape=s.name):
                got = self.scoped(shapes.PAINTED_GLYPHS, s)
                self.assertGreater(len(got["boxes"]), 0)
                self.assertEqual(shapes.overlaps(got["boxes"]), [])
                # Clear of the track, and of the overlaps' lines beside it.
                self.assertEqual(shapes.crossings(got["boxes"], got["segs"] + got["marks"]), [])

    def test_no_stroke_of_the_track_meets_another_but_end_to_end(self):
        for s in self.shapes:
            with self.subTest(shape=s.name):
                got = self.scoped(shapes.PAINTED_GLYPHS, s)
                self.assertGreater(len(got["segs"]), 0)
                self.assertEqual(shapes.tangles(got["segs"], s.crosses), [])

    def test_overlaps_and_diamonds_are_drawn_and_graded(self):
        # The station's scenario sets route 10-18: the overlap beyond exit 18 was set, never
        # released (some of its items: dashed amber); the diamond never refused a route
        # (none: dotted red).
        s = [x for x in self.shapes if x.name == "station"][0]
        line = self.driver.execute_script(
            "const e = document.querySelector('#%s #ovl-18'), r = e.getBoundingClientRect(),"
            " c = getComputedStyle(e); return [c.stroke, c.strokeWidth, c.strokeDasharray,"
            " r.left, r.right, (r.top + r.bottom) / 2];" % self.index[s.name])
        self.assertEqual(line[:3], ["rgb(178, 94, 0)", "1.5px", "10px, 5px"])
        track = self.scoped(shapes.PAINTED_TRACK, s)["sections"]["104"]
        box = self.driver.execute_script(
            "const r = document.querySelector('#%s #sec-104').getBoundingClientRect();"
            " return [r.left, r.right];" % self.index[s.name])
        # Along 104, just below its middle (exit 18 faces up: below the line).
        self.assertLess(line[3], box[0])
        self.assertGreater(line[4], box[1])
        self.assertLess(line[4] - line[3], box[1] - box[0] + 12)
        self.assertGreater(line[5] - track[1], 2)
        self.assertLess(line[5] - track[1], 9)
        marks = self.scoped(shapes.PAINTED_DIAMONDS, s)["105-502"]
        self.assertEqual(len(marks), 1)
        self.assertEqual(marks[0][2:4], [RED, "2px, 2px"])
        mid = self.scoped(shapes.PAINTED_TRACK, s)["sections"]
        for n in ("105", "502"):
            self.assertAlmostEqual(mid[n][0], marks[0][0], delta=1.5)
            self.assertAlmostEqual(mid[n][1], marks[0][1], delta=1.5)

    def test_the_page_draws_each_layout_as_the_live_view_does(self):
        home = tempfile.mkdtemp(prefix="qelma-alike-")
        env = dict(os.environ, OLE_HOME=home, QELMA_CLOCK_SCALE="0")
        env.pop("QELMA_VIEW_PORT", None)
        run = lambda *a: subprocess.run(list(a), env=env, capture_output=True, text=True,
                                        timeout=30, check=True).stdout
        run(QELMA, "/register")
        run(QELCO, "load", os.path.join(self.home, "terminus.lay"))
        live = shapes.browser("1400,900")
        try:
            live.get(run(QELMA, "/view").strip())
            for s in self.shapes:
                with self.subTest(shape=s.name):
                    run(QELCO, "load", os.path.join(self.home, s.name + ".lay"))
                    serial = json.loads(run(QELMA, "/status", "--json"))["layout"]["serial"]
                    WebDriverWait(live, WAIT, poll_frequency=0.05).until(
                        lambda d: d.execute_script("const v = window.qelmaView; return !!v.layout"
                                                   " && v.layout.serial === %d" % serial))
                    want = live.execute_script(GEOMETRY, None)
                    got = self.driver.execute_script(GEOMETRY, self.index[s.name])
                    self.assertGreater(len(want), 3 * len(s.lines))
                    self.assertEqual(got, want)
        finally:
            live.quit()
            subprocess.run([QELCO, "quit"], env=env, capture_output=True, timeout=30)
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
