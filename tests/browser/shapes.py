"""Layouts of other shapes for the browser tests, each with what its text says must be seen:
the lines that run straight through normal legs (one row each, top to bottom as the drawing
lays them side by side), the crossovers between two of them, and routes to set. And the
scripts that read back what a page painted."""
import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def browser(size="1280,800"):
    opts = webdriver.ChromeOptions()
    for arg in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--window-size=" + size,
                "--user-data-dir=" + tempfile.mkdtemp(prefix="qelco-shapes-chromium-")]:
        opts.add_argument(arg)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")  # chromium refuses to run as root with its sandbox
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=opts)


class Shape:
    def __init__(self, name, text, lines, crossovers, routes, crosses=()):
        self.name = name
        self.text = text
        self.lines = lines            # [[section, ...], ...]
        self.crossovers = crossovers  # [(section, line index, line index)]
        self.routes = routes          # [(signal, exit, [section, ...] from the signal's own)]
        # The pairs of sections whose strokes may cross: the two sides of a diamond, or of a
        # scissors crossover. No other stroke of the track may meet another but end to end.
        self.crosses = list(crosses)
        self.switches, self.diamonds = [], []  # the diamonds: the `crossing` lines' pairs
        for line in text.splitlines():
            w = line.split("#")[0].split()
            if w and w[0] == "switch":
                self.switches.append(int(w[1]))
            elif w and w[0] == "crossing":
                self.diamonds.append(tuple(sorted((int(w[1]), int(w[2])))))


def terminus():
    """Two platform lines; a crossover from the first to the second (13 at 201, 15 at 212); a
    goods line running into the first through 17, whose normal leg is the joint 201-202 that is
    also 13's; a siding off the second (21); signals both ways."""
    text = """section 101 200
section 111 200
section 201 100
section 202 100
section 203 600
section 211 100
section 212 100
section 213 600
section 301 50
section 401 300
section 501 100
link 101 201
link 111 211
switch 13 at 201 up normal 202 reverse 301
switch 15 at 212 down normal 211 reverse 301
switch 17 at 202 down normal 201 reverse 401
link 202 203
switch 21 at 212 up normal 213 reverse 501
signal 2 at 101 up
signal 4 at 111 up
signal 12 at 203 down
signal 16 at 213 down
signal 20 at 401 up
exit 6 at 203 up
exit 8 at 213 up
exit 10 at 501 up
exit 14 at 101 down
exit 18 at 111 down
route 2 6 via 201 202 203 switches 13N 17N
route 2 8 via 201 301 212 213 switches 13R 15R 21N
route 2 10 via 201 301 212 501 switches 13R 15R 21R
route 4 8 via 211 212 213 switches 15N 21N
route 4 10 via 211 212 501 switches 15N 21R
route 12 14 via 202 201 101 switches 17N 13N
route 16 18 via 212 211 111 switches 21N 15N
route 20 6 via 202 203 switches 17R
"""
    return Shape("terminus", text, [[101, 201, 202, 203], [111, 211, 212, 213]], [(301, 0, 1)],
                 [(2, 8, [101, 201, 301, 212, 213]), (20, 6, [401, 202, 203]),
                  (12, 14, [203, 202, 201, 101]), (4, 10, [111, 211, 212, 501])])


def ladder(lines=4, length=6):
    """Parallel lines, each with a crossover to the next below it, a little further up each
    time (section 1000 + l); a signal at the start of each line and an exit at its end, a
    route along each line and one across each crossover."""
    text, routes = [], []
    sec = lambda l, k: 100 * l + k
    up = lambda l: 4 * (l - 1) + 1    # the switch at the up end of sec(l, l): to crossover l
    down = lambda l: 4 * (l - 1) + 3  # the switch at the down end of sec(l + 1, l + 1)
    for l in range(1, lines + 1):
        for k in range(1, length + 1):
            text.append("section %d 200" % sec(l, k))
            if k > 1:
                text.append("link %d %d" % (sec(l, k - 1), sec(l, k)))
    for l in range(1, lines):
        x = 1000 + l
        text.append("section %d 50" % x)
        text.append("switch %d at %d up normal %d reverse %d" % (up(l), sec(l, l), sec(l, l + 1), x))
        text.append("switch %d at %d down normal %d reverse %d"
                    % (down(l), sec(l + 1, l + 1), sec(l + 1, l), x))
    for l in range(1, lines + 1):
        text.append("signal %d at %d up" % (2000 + 2 * l, sec(l, 1)))
        text.append("exit %d at %d up" % (4000 + 2 * l, sec(l, length)))
    for l in range(1, lines + 1):
        along = [sec(l, k) for k in range(1, length + 1)]
        needs = (["%dN" % down(l - 1)] if l > 1 else []) + (["%dN" % up(l)] if l < lines else [])
        text.append("route %d %d via %s switches %s" % (2000 + 2 * l, 4000 + 2 * l,
                                                        " ".join(map(str, along[1:])), " ".join(needs)))
        routes.append((2000 + 2 * l, 4000 + 2 * l, along))
        if l < lines:
            across = ([sec(l, k) for k in range(1, l + 1)] + [1000 + l] +
                      [sec(l + 1, k) for k in range(l + 1, length + 1)])
            needs = ((["%dN" % down(l - 1)] if l > 1 else []) + ["%dR" % up(l), "%dR" % down(l)] +
                     (["%dN" % up(l + 1)] if l + 1 < lines else []))
            text.append("route %d %d via %s switches %s" % (2000 + 2 * l, 4000 + 2 * (l + 1),
                                                            " ".join(map(str, across[1:])),
                                                            " ".join(needs)))
            routes.append((2000 + 2 * l, 4000 + 2 * (l + 1), across))
    lines_ = [[sec(l, k) for k in range(1, length + 1)] for l in range(1, lines + 1)]
    return Shape("ladder", "\n".join(text) + "\n", lines_,
                 [(1000 + l, l - 1, l) for l in range(1, lines)], routes)


def scissors():
    """Two lines with two crossovers over the same stretch, one each way, that cross on a
    diamond (crossing 21 22): the joints 2-3 and 12-13 are each the normal leg of two
    switches, one at each end."""
    text = """section 1 300
section 2 100
section 3 100
section 4 300
section 11 300
section 12 100
section 13 100
section 14 300
section 21 60
section 22 60
link 1 2
link 11 12
switch 1 at 2 up normal 3 reverse 21
switch 3 at 13 down normal 12 reverse 21
switch 5 at 12 up normal 13 reverse 22
switch 7 at 3 down normal 2 reverse 22
link 3 4
link 13 14
crossing 21 22
signal 2 at 1 up
signal 4 at 11 up
exit 6 at 4 up
exit 8 at 14 up
route 2 6 via 2 3 4 switches 1N 7N
route 2 8 via 2 21 13 14 switches 1R 3R
route 4 8 via 12 13 14 switches 5N 3N
route 4 6 via 12 22 3 4 switches 5R 7R
"""
    return Shape("scissors", text, [[1, 2, 3, 4], [11, 12, 13, 14]], [(21, 0, 1), (22, 0, 1)],
                 [(2, 8, [1, 2, 21, 13, 14]), (4, 6, [11, 12, 22, 3, 4]), (2, 6, [1, 2, 3, 4])],
                 crosses=[(21, 22)])


def plain_scissors():
    """The scissors crossover with no `crossing` line: drawn as the one on a diamond is, its
    two crossovers crossing between the rows, not one of them round the outside."""
    s = scissors()
    return Shape("plain_scissors", s.text.replace("crossing 21 22\n", ""), s.lines, s.crossovers,
                 s.routes, crosses=s.crosses)


def side_by_side():
    """Two crossovers the same way over one stretch (21 from 2 into 14, 22 from 3 into 15),
    long enough that their spans overlap, and a way back up from the second line (23)."""
    text = """section 1 400
section 2 100
section 3 60
section 4 60
section 5 400
section 11 400
section 12 100
section 13 100
section 14 60
section 15 60
section 16 400
section 21 150
section 22 150
section 23 60
link 1 2
link 11 12
link 4 5
link 12 13
switch 1 at 2 up normal 3 reverse 21
switch 3 at 3 up normal 4 reverse 22
switch 5 at 14 down normal 13 reverse 21
switch 7 at 15 down normal 14 reverse 22
switch 9 at 15 up normal 16 reverse 23
switch 11 at 5 down normal 4 reverse 23
signal 2 at 1 up
signal 4 at 11 up
signal 10 at 3 up
exit 6 at 5 up
exit 8 at 16 up
route 2 6 via 2 3 4 5 switches 1N 3N 11N
route 2 8 via 2 21 14 15 16 switches 1R 5R 7N 9N
route 10 8 via 22 15 16 switches 3R 7R 9N
route 4 8 via 12 13 14 15 16 switches 5N 7N 9N
route 4 6 via 12 13 14 15 23 5 switches 5N 7N 9R 11R
"""
    return Shape("side_by_side", text, [[1, 2, 3, 4, 5], [11, 12, 13, 14, 15, 16]],
                 [(21, 0, 1), (22, 0, 1), (23, 0, 1)], routes_of(text))


def three_same_way():
    """Two lines and three crossovers the same way in close succession (21 from 2 into 15,
    22 from 3 into 16, 23 from 4 into 17), each overlapping the next: three diagonals side by
    side, each number by its own."""
    text = ["section %d %d" % (k, 400 if k in (1, 8) else 60) for k in range(1, 9)]
    text += ["section %d %d" % (10 + k, 400 if k in (1, 8) else 60) for k in range(1, 9)]
    text += ["link %d %d" % (k, k + 1) for k in range(1, 8)]
    text += ["link %d %d" % (10 + k, 11 + k) for k in range(1, 8)]
    for i, k in enumerate((2, 3, 4)):
        text += ["section %d 200" % (21 + i),
                 "switch %d at %d up normal %d reverse %d" % (4 * i + 1, k, k + 1, 21 + i),
                 "switch %d at %d down normal %d reverse %d" % (4 * i + 3, k + 13, k + 12, 21 + i)]
    text += ["signal 2 at 1 up", "signal 4 at 11 up", "exit 6 at 8 up", "exit 8 at 18 up",
             "route 2 6 via 2 3 4 5 6 7 8 switches 1N 5N 9N",
             "route 2 8 via 2 21 15 16 17 18 switches 1R 3R 7N 11N",
             "route 4 8 via 12 13 14 15 16 17 18 switches 3N 7N 11N"]
    text = "\n".join(text) + "\n"
    return Shape("three_same_way", text, [list(range(1, 9)), list(range(11, 19))],
                 [(21, 0, 1), (22, 0, 1), (23, 0, 1)], routes_of(text))


def crossover_over_a_line():
    """Three lines; a crossover (41) from the first into the third that crosses a section of
    the second (23) on a diamond, though the drawing puts the third line on the other side of
    the first: the two tracks of the diamond stand apart, each marked, a dotted line between."""
    text = []
    for l in (1, 2, 3):
        text += ["section %d %d" % (10 * l + k, 300 if k in (1, 5) else 80) for k in range(1, 6)]
        text += ["link %d %d" % (10 * l + k, 10 * l + k + 1) for k in range(1, 5)]
    text += ["section 41 200", "switch 1 at 12 up normal 13 reverse 41",
             "switch 3 at 34 down normal 33 reverse 41", "crossing 41 23",
             "signal 2 at 11 up", "signal 4 at 21 up", "signal 6 at 31 up",
             "exit 8 at 15 up", "exit 10 at 25 up", "exit 12 at 35 up",
             "route 2 8 via 12 13 14 15 switches 1N", "route 2 12 via 12 41 34 35 switches 1R 3R",
             "route 4 10 via 22 23 24 25", "route 6 12 via 32 33 34 35 switches 3N"]
    text = "\n".join(text) + "\n"
    return Shape("crossover_over_a_line", text,
                 [[31, 32, 33, 34, 35], [11, 12, 13, 14, 15], [21, 22, 23, 24, 25]],
                 [(41, 0, 1)], routes_of(text))


def flat_junction():
    """A branch (21-22-23) leaves the first line through switch 1 and crosses the second line
    on a diamond (22 over 13): drawn between the two lines up to the diamond, across the
    second's 13 middle on middle, and below it after."""
    text = """section 1 400
section 2 100
section 3 300
section 4 400
section 11 400
section 12 200
section 13 100
section 14 200
section 15 400
section 21 100
section 22 60
section 23 400
link 1 2
switch 1 at 2 up normal 3 reverse 21
link 3 4
link 11 12
link 12 13
link 13 14
link 14 15
link 21 22
link 22 23
crossing 22 13
signal 2 at 1 up
signal 4 at 11 up
exit 6 at 4 up
exit 8 at 15 up
exit 10 at 23 up
route 2 6 via 2 3 4 switches 1N
route 2 10 via 2 21 22 23 switches 1R
route 4 8 via 12 13 14 15
"""
    return Shape("flat_junction", text, [[1, 2, 3, 4], [11, 12, 13, 14, 15], [23]], [],
                 routes_of(text), crosses=[(13, 22)])


def legs_both_ways():
    """Switches 3 and 5 share the joint 4-5 as their normal legs; 3's reverse leg leaves it
    for a siding (40), 5's comes into it from a goods line (50-51): the two go on either side
    of the main line, or their diagonals would cross. The goods line has a siding of its own
    (52), so it is drawn as a line, not as a siding ending at switch 5."""
    text = """section 1 400
section 2 100
section 3 300
section 4 100
section 5 100
section 6 300
section 40 150
section 50 300
section 51 80
link 1 2
link 2 3
link 3 4
switch 3 at 4 up normal 5 reverse 40
switch 5 at 5 down normal 4 reverse 51
link 50 51
link 5 6
section 52 40
switch 7 at 51 down normal 50 reverse 52
signal 10 at 1 up
signal 54 at 50 up
exit 24 at 6 up
exit 42 at 40 up
route 10 24 via 2 3 4 5 6 switches 3N 5N
route 10 42 via 2 3 4 40 switches 3R
route 54 24 via 51 5 6 switches 7N 5R
"""
    return Shape("legs_both_ways", text, [[1, 2, 3, 4, 5, 6], [40], [50, 51], [52]], [],
                 routes_of(text))


def double_track():
    """Two running lines with a crossover each way at different places, a branch off the
    first that a siding floats into, signals and exits at both ends."""
    text = """section 1 400
section 2 100
section 3 100
section 4 300
section 5 100
section 6 400
section 11 400
section 12 100
section 13 100
section 14 300
section 15 100
section 16 400
section 21 50
section 22 50
section 31 200
section 32 200
section 41 300
section 42 150
link 1 2
link 3 4
link 11 12
link 13 14
link 15 16
link 31 32
switch 1 at 2 up normal 3 reverse 21
switch 3 at 13 down normal 12 reverse 21
switch 5 at 14 up normal 15 reverse 22
switch 7 at 5 down normal 4 reverse 22
switch 9 at 5 up normal 6 reverse 31
switch 11 at 41 down normal 32 reverse 42
signal 2 at 1 up
signal 4 at 11 up
signal 6 at 6 down
signal 8 at 16 down
exit 10 at 6 up
exit 12 at 16 up
exit 14 at 1 down
exit 16 at 11 down
exit 18 at 41 up
route 2 10 via 2 3 4 5 6 switches 1N 7N 9N
route 2 12 via 2 21 13 14 15 16 switches 1R 3R 5N
route 4 10 via 12 13 14 22 5 6 switches 3N 5R 7R 9N
route 4 18 via 12 13 14 22 5 31 32 41 switches 3N 5R 7R 9R 11N
route 6 14 via 5 4 3 2 1 switches 9N 7N 1N
route 8 16 via 15 14 13 12 11 switches 5N 3N
"""
    return Shape("double_track", text, [[1, 2, 3, 4, 5, 6], [11, 12, 13, 14, 15, 16],
                                        [31, 32, 41], [42]],
                 [(21, 0, 1), (22, 0, 1)], routes_of(text))


def routes_of(text):
    """Every route of a layout's text, each with its path from the signal's own section."""
    at, out = {}, []
    for line in text.splitlines():
        w = line.split("#")[0].split()
        if w[:1] == ["signal"]:
            at[int(w[1])] = int(w[3])
        elif w[:1] == ["route"]:
            via = w[w.index("via") + 1:w.index("switches")] if "switches" in w else w[4:]
            out.append((int(w[1]), int(w[2]), [at[int(w[1])]] + [int(n) for n in via]))
    return out


def example(source, name, lines, crossovers=(), crosses=()):
    with open(os.path.join(source, "examples", name + ".lay")) as f:
        text = f.read()
    return lambda: Shape(name, text, lines, list(crossovers), routes_of(text), crosses)


SHAPES = [terminus, ladder, scissors, plain_scissors, side_by_side, three_same_way,
          crossover_over_a_line, flat_junction, legs_both_ways, double_track]


def all_shapes(source):
    """The generated shapes and the examples: the junction (a branch and a siding that
    floats back from its switch), the passing loop and the station."""
    return SHAPES + [
        example(source, "junction", [[101, 102, 103, 104, 105], [201, 202], [203]]),
        example(source, "passing_loop", [[10, 20, 40], [30]]),
        # A goods line with a crossover into the platform, a bay, and a branch that crosses
        # the main line on a diamond (105 and 502).
        example(source, "station", [[401, 402, 403], [101, 102, 103, 104, 105, 106], [201]],
                [(404, 0, 1)], [(105, 502)])]


def joints(path, up=True):
    """The joints a route runs over, as the page names them ("101-102": the up end of 101 to
    the down end of 102)."""
    pairs = zip(path, path[1:])
    return ["%d-%d" % (a, b) if up else "%d-%d" % (b, a) for a, b in pairs]


# Where each section's stroke is painted (its middle, in page pixels), and each joint's and
# leg's stroke as painted. The argument names the <svg> to read, or null for the page's.
PAINTED_TRACK = """
const root = arguments[0] ? document.getElementById(arguments[0]) : document;
const css = (e, p) => getComputedStyle(e).getPropertyValue(p);
const mid = (e) => { const r = e.getBoundingClientRect(); return [(r.left + r.right) / 2, (r.top + r.bottom) / 2]; };
const out = {sections: {}, joints: {}, legs: {}};
for (const e of root.querySelectorAll('.sec, .track'))
  out.sections[e.id.replace(/^[a-z]+-/, '')] = mid(e);
for (const e of root.querySelectorAll('[data-join]')) {
  const k = e.dataset.join;
  if (!out.joints[k]) out.joints[k] = [];
  out.joints[k].push([css(e, 'stroke'), css(e, 'stroke-width'), css(e, 'stroke-dasharray'),
                      css(e, 'opacity')]);
}
for (const e of root.querySelectorAll('.leg'))
  out.legs[e.id] = [css(e, 'stroke'), css(e, 'stroke-width'), css(e, 'stroke-dasharray'),
                    css(e, 'opacity'), e.dataset.join];
return out;"""

# Every glyph's painted box (its children but the box that takes its clicks) and every track
# stroke as a segment, in page pixels. The argument as above.
PAINTED_GLYPHS = """
const root = arguments[0] ? document.getElementById(arguments[0]) : document;
const painted = (e) => {
  if (e.tagName !== 'g') return [e.getBoundingClientRect()];
  return [...e.children].filter((c) => !c.classList.contains('hit') &&
                                       getComputedStyle(c).display !== 'none')
                        .map((c) => c.getBoundingClientRect()).filter((r) => r.width || r.height);
};
const boxes = [], segs = [];
for (const e of root.querySelectorAll('.sig, .exit, .sw, .sec-label')) {
  if (e.closest('.chunk.off')) continue;
  const rs = painted(e);
  if (!rs.length) continue;
  boxes.push([e.id, Math.min(...rs.map((r) => r.left)), Math.min(...rs.map((r) => r.top)),
              Math.max(...rs.map((r) => r.right)), Math.max(...rs.map((r) => r.bottom))]);
}
const screen = (e) => { const m = e.getScreenCTM(); return (x, y) => [m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f]; };
for (const e of root.querySelectorAll('line.sec, line.link')) {
  const p = screen(e);
  const a = p(+e.getAttribute('x1'), +e.getAttribute('y1')), b = p(+e.getAttribute('x2'), +e.getAttribute('y2'));
  segs.push([e.id || e.dataset.join, a[0], a[1], b[0], b[1]]);
}
// The painted lines of the overlaps (a path of straight pieces), where they are shown.
const marks = [];
for (const e of root.querySelectorAll('path.ovl')) {
  if (getComputedStyle(e).display === 'none' || e.closest('.chunk.off')) continue;
  const p = screen(e), v = e.getAttribute('d').match(/-?[0-9.]+(e-?[0-9]+)?/g).map(Number);
  for (let i = 0; i + 3 < v.length; i += 2) {
    const a = p(v[i], v[i + 1]), b = p(v[i + 2], v[i + 3]);
    marks.push([e.id, a[0], a[1], b[0], b[1]]);
  }
}
return {boxes, segs, marks};"""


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


def crossings(boxes, segs, slack=1.0):
    """The (glyph, line) pairs where a track stroke runs through a glyph's painted box, shrunk
    by `slack` pixels on every side (Liang-Barsky clipping of the segment to the box)."""
    found = []
    for name, l, t, r, b in boxes:
        l, t, r, b = l + slack, t + slack, r - slack, b - slack
        if l >= r or t >= b:
            continue
        for seg, x1, y1, x2, y2 in segs:
            dx, dy, t0, t1, ok = x2 - x1, y2 - y1, 0.0, 1.0, True
            for p, q in ((-dx, x1 - l), (dx, r - x1), (-dy, y1 - t), (dy, b - y1)):
                if p == 0:
                    ok = ok and q >= 0
                    continue
                v = q / p
                if p < 0:
                    t0 = max(t0, v)
                else:
                    t1 = min(t1, v)
            if ok and t0 < t1:
                found.append((name, seg))
    return found


def tangles(segs, crosses=(), slack=1.0):
    """The pairs of track strokes (sections, joints, legs, as PAINTED_GLYPHS gives them) that
    meet other than end to end: one crossing another, or lying along it, so that a leg hides
    under another stroke or runs over a line with no points there. The pairs of sections in
    `crosses` (a diamond's, a scissors') may cross each other."""
    allowed = {frozenset(("sec-%d" % a, "sec-%d" % b)) for a, b in crosses}
    found = []
    near = lambda p, q: abs(p[0] - q[0]) <= slack and abs(p[1] - q[1]) <= slack
    for i, (n1, ax, ay, bx, by) in enumerate(segs):
        for n2, cx, cy, dx, dy in segs[i + 1:]:
            if frozenset((n1, n2)) in allowed:
                continue
            if max(ax, bx) < min(cx, dx) - slack or max(cx, dx) < min(ax, bx) - slack or \
               max(ay, by) < min(cy, dy) - slack or max(cy, dy) < min(ay, by) - slack:
                continue
            ends = [(ax, ay), (bx, by)]
            rx, ry, sx, sy = bx - ax, by - ay, dx - cx, dy - cy
            cross = rx * sy - ry * sx
            la, lc = (rx * rx + ry * ry) ** 0.5, (sx * sx + sy * sy) ** 0.5
            if la == 0 or lc == 0:
                continue
            if abs(cross) < 1e-9 * la * lc or abs(cross) / (la * lc) < 0.02:
                # Parallel: a tangle only when they lie along each other for more than the slack.
                off = abs((cx - ax) * ry - (cy - ay) * rx) / la
                if off > slack:
                    continue
                u = [((cx - ax) * rx + (cy - ay) * ry) / la ** 2, ((dx - ax) * rx + (dy - ay) * ry) / la ** 2]
                overlap = (min(1.0, max(u)) - max(0.0, min(u))) * la
                if overlap > slack:
                    found.append((n1, n2))
                continue
            t = ((cx - ax) * sy - (cy - ay) * sx) / cross
            u = ((cx - ax) * ry - (cy - ay) * rx) / cross
            if not (-slack / la <= t <= 1 + slack / la and -slack / lc <= u <= 1 + slack / lc):
                continue
            p = (ax + t * rx, ay + t * ry)
            # Meeting end to end (a joint, a leg at its points or at the middle of its joint).
            if any(near(p, e) for e in ends) and any(near(p, e) for e in [(cx, cy), (dx, dy)]):
                continue
            found.append((n1, n2))
    return found


# Where each diamond's marks are painted (their middles, in page pixels) and how, by its
# tracks ("105-502"): [[x, y, stroke, dash, display], ...]. The argument as above.
PAINTED_DIAMONDS = """
const root = arguments[0] ? document.getElementById(arguments[0]) : document;
const out = {};
for (const e of root.querySelectorAll('.xing'))
  out[e.id.replace(/^xing-/, '')] = [...e.querySelectorAll('.diamond')].map((d) => {
    const r = d.getBoundingClientRect(), css = getComputedStyle(d);
    return [(r.left + r.right) / 2, (r.top + r.bottom) / 2, css.stroke, css.strokeDasharray,
            css.display];
  });
return out;"""


def nearest_strokes(boxes, segs):
    """For each section number's painted box, the section among `segs` (section strokes)
    whose stroke passes nearest its middle: {"21": "21", ...}."""
    def dist(px, py, x1, y1, x2, y2):
        dx, dy = x2 - x1, y2 - y1
        t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)))
        return ((px - x1 - t * dx) ** 2 + (py - y1 - t * dy) ** 2) ** 0.5
    out = {}
    for name, l, t, r, b in boxes:
        if not name.startswith("label-"):
            continue
        px, py = (l + r) / 2, (t + b) / 2
        best = min((dist(px, py, *seg[1:]), seg[0]) for seg in segs)
        out[name[len("label-"):]] = best[1][len("sec-"):]
    return out
