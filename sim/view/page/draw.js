// The drawing of a layout, shared by the live view (app.js) and the coverage page of
// qelco-test, so that both lay out and draw a layout alike: where each glyph goes, the legs
// of every switch, the joints each route runs over, the overlaps beyond exits, the diamonds,
// and the SVG elements of each strip.
'use strict';

const SVGNS = 'http://www.w3.org/2000/svg';
const CHUNK = 1500;  // width of one strip of the drawing, in drawing units

// The drawing of the loaded layout: its elements by kind and number, its strips.
let geo = null;

function el(name, attrs, parent) {
  const e = document.createElementNS(SVGNS, name);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}

// ---- Drawing the layout ----------------------------------------------------------------

// Glyph sizes, in drawing units. Numbers are drawn at FONT units; a digit is at most DIGIT
// wide and a line of text TEXT_H high in the sans fonts a browser picks, so a box worked out
// from them holds what is painted.
const FONT = 10, DIGIT = 7, TEXT_H = 13;
const MIN_SCALE = 1.1;  // a number of FONT units is then 11 pixels
// Kept free along every section: the train markers' lane above the line (LANE_UP units),
// and the stroke below it, so a marker hides neither a glyph nor the section's colour.
const LANE_UP = 19, LANE_DOWN = 5;
// An overlap's line stands OVERLAP_OFF units beside the track's middle, between the widest
// stroke (6) and the glyphs beyond LANE_DOWN; a diamond's mark is DIAMOND_R units each way.
const OVERLAP_OFF = 4.5, DIAMOND_R = 5;
const STEP = 4;     // how far a glyph slides along its line per try
const AWAY = 14;    // how far it moves away from the line per try, when sliding finds no room

function textWidth(s) { return String(s).length * DIGIT; }

// A switch's number is drawn at 9 units inside its circle.
function switchRadius(n) { return Math.max(8, String(n).length * DIGIT * 0.9 / 2 + 1.5); }

// Boxes already taken, hashed by cells, so checking a new box costs a few comparisons. A
// box may stand for a line segment (`seg`: x1 y1 x2 y2, `pad` either side): it is then hit
// only where the segment is.
const CELL = 100;
class Boxes {
  constructor() { this.cells = new Map(); }
  hits(b) {
    const i2 = Math.floor(b.x2 / CELL), j1 = Math.floor(b.y1 / CELL), j2 = Math.floor(b.y2 / CELL);
    for (let i = Math.floor(b.x1 / CELL); i <= i2; i++)
      for (let j = j1; j <= j2; j++) {
        const list = this.cells.get(i * 1048576 + j);
        if (!list) continue;
        for (let k = 0; k < list.length; k++) {
          const o = list[k];
          if (o.x1 < b.x2 && b.x1 < o.x2 && o.y1 < b.y2 && b.y1 < o.y2 && (!o.seg || segmentHits(o, b)))
            return true;
        }
      }
    return false;
  }
  add(b) {
    const i2 = Math.floor(b.x2 / CELL), j1 = Math.floor(b.y1 / CELL), j2 = Math.floor(b.y2 / CELL);
    for (let i = Math.floor(b.x1 / CELL); i <= i2; i++)
      for (let j = j1; j <= j2; j++) {
        const k = i * 1048576 + j, list = this.cells.get(k);
        if (list) list.push(b); else this.cells.set(k, [b]);
      }
  }
}

// Whether segment o.seg, widened by o.pad, meets box b: the segment clipped to the box grown
// by the pad (Liang-Barsky) is not empty.
function segmentHits(o, b) {
  const [x1, y1, x2, y2] = o.seg, dx = x2 - x1, dy = y2 - y1;
  let t0 = 0, t1 = 1;
  const clip = (p, q) => {
    if (p === 0) return q >= 0;
    const r = q / p;
    if (p < 0) { if (r > t1) return false; if (r > t0) t0 = r; }
    else { if (r < t0) return false; if (r < t1) t1 = r; }
    return true;
  };
  return clip(-dx, x1 - (b.x1 - o.pad)) && clip(dx, b.x2 + o.pad - x1) &&
         clip(-dy, y1 - (b.y1 - o.pad)) && clip(dy, b.y2 + o.pad - y1) && t0 < t1;
}

function boxAt(rel, x, y) { return { x1: x + rel.l, y1: y + rel.t, x2: x + rel.r, y2: y + rel.b }; }

// Finds a place for a glyph whose box is rel around its anchor, trying in turn: where it
// wants to be, else slid along its line (first the way `along` points, up to `slide` units,
// then a little the other way; both ways, nearest first, when `along` is 0); the same a step
// or three further from the line, but never across another line; the other side when `flip`
// (`gap` moves it there); beyond either end of its line (`ends`, level with it); slid further
// either way; then near its place again but over the lane of a line (`solid` holds what is
// taken but the lanes: the strokes, the glyphs); and last, further out on its own side.
// A placed glyph stays where the file puts it.
function place(taken, lanes, solid, g) {
  if (!g.fixed) {
    // Where it wants to be: most glyphs, and cheap. A diagonal's number has two spots, and
    // takes one over a lane rather than none.
    for (const boxes of g.spots ? [taken, solid] : [taken])
      for (const [x, y] of g.spots || [[g.x, g.y]]) {
        const b = boxAt(g.rel, x, y);
        if (g.box || boxes.hits(b)) continue;
        g.box = b;
        g.x = x;
        g.y = y;
      }
  }
  if (!g.fixed && !g.box) {
    const sides = g.flip ? [g.side, -g.side] : [g.side];
    const slides = (reach, both) => {
      const out = [0];
      for (let k = 1; k * STEP <= reach; k++)
        if (g.along && !both) out.push(g.along * k * STEP);
        else out.push(-k * STEP, k * STEP);
      if (g.along && !both) for (let k = 1; k <= 3; k++) out.push(-g.along * k * STEP);
      return out;
    };
    const near = slides(g.slide, false);
    const at = (side, m, list, free, boxes = taken) => {
      const flipped = side !== g.side;
      const y0 = g.y + (flipped ? 2 * (g.gap || 0) : 0), y = y0 + side * m * AWAY;
      const x0 = g.x;
      const rel = flipped ? g.relFlip : g.rel;
      for (const dx of list) {
        const b = boxAt(rel, x0 + dx, y);
        if (boxes.hits(b)) continue;
        if (m > 0 && !free) {
          const o = boxAt(rel, x0 + dx, y0);
          const way = { x1: b.x1, x2: b.x2, y1: Math.min(o.y1, b.y1), y2: Math.max(o.y2, b.y2) };
          if (lanes.hits(way)) continue;
        }
        return { x: x0 + dx, y, side, b };
      }
      return null;
    };
    let found = null;
    for (const list of [near, null]) {
      const tries = list || slides(g.slide + 120, true);  // made only when needed
      // Each step out tried on both sides before the next, so a number takes the other side
      // of its own line before it is pushed towards another.
      for (let m = 0; m <= 3 && !found; m++)
        for (const side of sides) found = found || at(side, m, tries, false);
      if (found) break;
      // Else on its line's own level, just beyond either end, where nothing else is.
      for (const [x, y] of (list && g.ends) || []) {
        const b = boxAt(g.rel, x, y);
        if (!found && !taken.hits(b)) found = { x, y, side: g.side, b };
      }
      if (found) break;
    }
    // A number hemmed in between lines stays by its section, over a lane, rather than far off.
    for (let m = 0; m <= 3 && !found && g.lanesLast; m++)
      for (const side of sides) found = found || at(side, m, near, true, solid);
    for (let m = 4; m < 60 && !found; m++) found = at(g.side, m, near, true);
    if (found) { g.x = found.x; g.y = found.y; g.side = found.side; g.box = found.b; }
  }
  if (!g.box) g.box = boxAt(g.rel, g.x, g.y);
  taken.add(g.box);
  solid.add(g.box);
  return g;
}

function endPoint(sec, end) { return end === 'up' ? sec.b : sec.a; }

// The middles of the two tracks of a diamond.
function crossingMiddles(pair, sections = geo.sections) {
  return pair.map((n) => { const d = sections.get(n).def; return [(d.a[0] + d.b[0]) / 2, (d.a[1] + d.b[1]) / 2]; });
}

// Exit light x as the layout declares it, or undefined.
function layoutExit(x) { const e = geo.exits.get(x); return e && e.def; }

// How far from its line a glyph half `half` high stands, on `side` (-1 above, 1 below): just
// clear of the lane.
function beside(side, half) { return side < 0 ? -(LANE_UP + half + 1) : LANE_DOWN + half + 1; }

// Where the glyphs go. The section strokes and their lanes, and the joins' diagonals, are
// taken first; hand-placed glyphs next, where the file puts them. The others are placed a
// strip of the drawing at a time, when the strip or one beside it first comes into sight
// (signals, exits, switches, then section numbers), each where none of those before it is.
function glyphPlacer(layout, sections) {
  const taken = new Boxes(), lanes = new Boxes(), solid = new Boxes();
  // What glyphs must keep off, by strip, added when a strip's glyphs or its neighbours' are
  // first placed: a glyph never moves as far as a strip's width.
  const obstacles = new Map(), added = new Set();
  const obstacle = (x, b) => {
    const i = Math.floor(x / CHUNK);
    if (!obstacles.has(i)) obstacles.set(i, []);
    obstacles.get(i).push(b);
  };
  for (const s of layout.sections) {
    if (s.a[1] === s.b[1]) {
      obstacle(s.a[0], { x1: s.a[0], y1: s.a[1] - LANE_UP, x2: s.b[0], y2: s.b[1] + LANE_DOWN, lane: true });
      continue;
    }
    // A diagonal (a diamond's): the stroke itself and a little either side.
    const pad = 5;
    obstacle(s.a[0], { x1: s.a[0] - pad, y1: Math.min(s.a[1], s.b[1]) - pad, x2: s.b[0] + pad,
                       y2: Math.max(s.a[1], s.b[1]) + pad, seg: [s.a[0], s.a[1], s.b[0], s.b[1]], pad });
  }
  // The diagonals of the joins between rows.
  for (const k of layout.links) {
    const a = sections.get(k.a).def.b, b = sections.get(k.b).def.a;
    if (a[1] === b[1]) {
      // A join along one row is part of the line, lane and all.
      if (b[0] > a[0])
        obstacle(a[0], { x1: a[0], y1: a[1] - LANE_UP, x2: b[0], y2: a[1] + LANE_DOWN, lane: true });
      continue;
    }
    const pad = 1.5;
    obstacle(a[0], { x1: Math.min(a[0], b[0]) - pad, y1: Math.min(a[1], b[1]) - pad,
                     x2: Math.max(a[0], b[0]) + pad, y2: Math.max(a[1], b[1]) + pad,
                     seg: [a[0], a[1], b[0], b[1]], pad });
  }
  // Each diamond's marks, and the dotted line between its tracks' middles where they are apart.
  for (const pair of layout.crossings || []) {
    const [[x1, y1], [x2, y2]] = crossingMiddles(pair, sections), r = DIAMOND_R + 1;
    for (const [x, y] of [[x1, y1], [x2, y2]]) obstacle(x, { x1: x - r, y1: y - r, x2: x + r, y2: y + r });
    if (Math.hypot(x2 - x1, y2 - y1) <= 1) continue;
    const pad = 2;
    obstacle(Math.min(x1, x2), { x1: Math.min(x1, x2) - pad, y1: Math.min(y1, y2) - pad,
                                 x2: Math.max(x1, x2) + pad, y2: Math.max(y1, y2) + pad,
                                 seg: [x1, y1, x2, y2], pad });
  }
  const around = (x) => {
    const i = Math.floor(x / CHUNK);
    for (let j = i - 1; j <= i + 1; j++) {
      if (added.has(j)) continue;
      added.add(j);
      for (const b of obstacles.get(j) || []) {
        taken.add(b);
        if (!b.lane) { solid.add(b); continue; }
        lanes.add(b);
        // Of a lane, only the stroke it is kept beside and an overlap's line beside that.
        solid.add({ x1: b.x1, y1: b.y2 - LANE_DOWN - 6, x2: b.x2, y2: b.y2 + 1 });
      }
    }
  };
  const placed = (d) => d.x !== undefined;
  const width = (at) => at.b[0] - at.a[0];
  const drawers = {
    signals(sg) {
      const at = sections.get(sg.at).def, up = sg.end === 'up', e = endPoint(at, sg.end);
      // On the left of the track as the train sees it: above the line for up trains. The
      // post points the way the train runs; the number stands behind the lamp.
      const run = up ? 1 : -1, side = up ? -1 : 1, tw = textWidth(sg.n) + 1;
      const rel = up ? { l: -10 - tw, t: -8.5, r: 9.5, b: 8.5 } : { l: -9.5, t: -8.5, r: 10 + tw, b: 8.5 };
      return { def: sg, fixed: placed(sg), x: placed(sg) ? sg.x : e[0] - run * 10,
               y: placed(sg) ? sg.y : e[1] + beside(side, 8.5), side, along: -run,
               slide: Math.max(0, width(at) - 30 - tw), rel, run };
    },
    exits(xl) {
      const at = sections.get(xl.at).def, up = xl.end === 'up', e = endPoint(at, xl.end);
      // Beside the line on the right as the train sees it, the number behind the button.
      const run = up ? 1 : -1, side = up ? 1 : -1, tw = textWidth(xl.n) + 1;
      const rel = up ? { l: -9 - tw, t: -7, r: 7, b: 7 } : { l: -7, t: -7, r: 9 + tw, b: 7 };
      return { def: xl, fixed: placed(xl), x: placed(xl) ? xl.x : e[0] - run * 9,
               y: placed(xl) ? xl.y : e[1] + beside(side, 7), side, along: -run,
               slide: Math.max(0, width(at) - 25 - tw), rel, run };
    },
    switches(w) {
      const at = sections.get(w.at).def, e = endPoint(at, w.end);
      const out1 = w.end === 'up' ? 1 : -1;
      // Above the line unless the reverse leg leaves upwards; a little into the diagonal.
      const rev = sections.get(w.reverse);
      const revY = rev ? (w.end === 'up' ? rev.def.a[1] : rev.def.b[1]) : e[1] + 1;
      const side = revY < e[1] ? 1 : -1;
      // The circle grows to hold a long number; the key's K stands on its right.
      const r = switchRadius(w.n), rel = { l: -r - 1, t: -r - 1, r: r + 10, b: r + 1 };
      return { def: w, fixed: placed(w), x: placed(w) ? w.x : e[0] + out1 * 12,
               y: placed(w) ? w.y : e[1] + beside(side, r + 1), side, along: out1, slide: 24, rel, r };
    },
    labels(s) {
      const half = textWidth(s.n) / 2 + 1;
      const rel = { l: -half, t: -TEXT_H / 2, r: half, b: TEXT_H / 2 };
      const ends = [[s.a[0] - half - 8, s.a[1]], [s.b[0] + half + 8, s.b[1]]];  // clear of a diagonal
      const mx = (s.a[0] + s.b[0]) / 2, my = (s.a[1] + s.b[1]) / 2, level = s.a[1] === s.b[1];
      // Below the middle of the line, slid towards either end, or above it, when taken.
      const g = { def: s, x: mx, y: level ? s.a[1] + beside(1, TEXT_H / 2) : my, side: 1, ends,
                  along: 0, slide: Math.max(0, width(s) / 2 - half), rel, relFlip: rel, flip: true,
                  gap: (beside(-1, TEXT_H / 2) - beside(1, TEXT_H / 2)) / 2, lanesLast: true };
      if (!level) {
        // Beside the middle of a diagonal, just clear of it, below it first, then above: so a
        // number stands by its own diagonal among others side by side. Else level with the
        // middle, slid along either way (beside a diamond's crossing pair).
        const dx = s.b[0] - s.a[0], dy = s.b[1] - s.a[1], len = Math.hypot(dx, dy);
        let nx = -dy / len, ny = dx / len;
        if (ny < 0) { nx = -nx; ny = -ny; }
        const d = Math.abs(nx) * half + Math.abs(ny) * TEXT_H / 2 + 7;  // past its pad of 5
        g.spots = [[mx + nx * d, my + ny * d], [mx - nx * d, my - ny * d]];
      }
      return g;
    },
  };
  // Where a glyph is drawn before it is placed: the strip it belongs to.
  const anchor = (kind, d) => {
    if (kind === 'labels') return (d.a[0] + d.b[0]) / 2;
    if (placed(d)) return d.x;
    return endPoint(sections.get(d.at).def, d.end)[0];
  };
  return {
    place(kind, d) {
      const g = drawers[kind](d);
      around(g.x);
      return place(taken, lanes, solid, g);
    },
    anchor, placed };
}

const GLYPHS = ['signals', 'exits', 'switches', 'labels'];

// The legs of every switch, by joint ("101-102": the up end of 101 to the down end of 102):
// which switch divides which end of it, and as which leg. A joint may be a leg of two
// switches, one at each end; each leg is then drawn from its own points to the middle.
function switchLegs(layout) {
  const out = new Map();
  for (const w of layout.switches)
    for (const [leg, to] of [['N', w.normal], ['R', w.reverse]]) {
      const key = w.end === 'up' ? w.at + '-' + to : to + '-' + w.at;
      if (!out.has(key)) out.set(key, []);
      out.get(key).push({ sw: w.n, leg, near: w.end === 'up' ? 'a' : 'b' });
    }
  return out;
}

// The joints each route runs over, from its signal's section on, each with the section it
// leads into: a joint shows the route while that section is held by it.
function routeJoints(layout) {
  const out = new Map(), signals = new Map(layout.signals.map((g) => [g.n, g]));
  for (const r of layout.routes) {
    const g = signals.get(r.signal);
    if (!g) continue;
    const path = [g.at].concat(r.via), name = r.signal + '-' + r.exit;
    for (let i = 1; i < path.length; i++) {
      const key = g.end === 'up' ? path[i - 1] + '-' + path[i] : path[i] + '-' + path[i - 1];
      if (!out.has(key)) out.set(key, []);
      out.get(key).push([name, path[i]]);
    }
  }
  return out;
}

// The drawing of a layout before any of it is made: sections, joints and legs, the glyphs
// placed by hand, and the strips that hold them. The other glyphs are placed a strip at a
// time (placeChunk). Sets geo; returns it.
function newGeo(layout) {
  geo = { sections: new Map(), signals: new Map(), exits: new Map(), switches: new Map(),
          labels: new Map(), legs: new Map(), joints: new Map(), into: new Map(),
          overlaps: new Map(), crossings: new Map(),
          trains: new Map(), exitSignals: new Map(), chunks: new Map() };
  for (const s of layout.sections) geo.sections.set(s.n, { def: s, node: null });
  const placer = glyphPlacer(layout, geo.sections);
  geo.placer = placer;
  const chunkOf = (x) => {
    const i = Math.floor(x / CHUNK);
    let c = geo.chunks.get(i);
    if (!c) {
      c = { i, g: null, on: false, items: [], placed: false, pending: [] };
      geo.chunks.set(i, c);
    }
    return c;
  };
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  const grow = (b) => {
    minX = Math.min(minX, b.x1); maxX = Math.max(maxX, b.x2);
    minY = Math.min(minY, b.y1); maxY = Math.max(maxY, b.y2);
  };
  for (const s of layout.sections) {
    // Room for the glyphs beside each line, as far out as they are placed but for the last
    // resort of a glyph with no room near its line.
    if (s.a[0] < minX) minX = s.a[0];
    if (s.b[0] > maxX) maxX = s.b[0];
    if (s.a[1] < minY) minY = s.a[1];
    if (s.a[1] > maxY) maxY = s.a[1];
    chunkOf(s.a[0]).items.push(['sections', s.n]);
  }
  if (isFinite(minX)) {
    const out = 3 * AWAY + 20;
    grow({ x1: minX - 40, y1: minY - LANE_UP - out, x2: maxX + 40, y2: maxY + LANE_DOWN + out });
  }
  const legs = switchLegs(layout), routes = routeJoints(layout);
  for (const k of layout.links) {
    const key = k.a + '-' + k.b, a = geo.sections.get(k.a).def;
    const joint = { key, def: k, legs: legs.get(key) || [], routes: routes.get(key) || [],
                    nodes: [] };
    geo.joints.set(key, joint);
    chunkOf(a.b[0]).items.push(['links', joint]);
    for (const leg of joint.legs) {
      if (!geo.legs.has(leg.sw)) geo.legs.set(leg.sw, []);
      geo.legs.get(leg.sw).push(leg);
    }
    for (const [, into] of joint.routes) {
      if (!geo.into.has(into)) geo.into.set(into, []);
      if (geo.into.get(into).indexOf(joint) < 0) geo.into.get(into).push(joint);
    }
  }
  // The overlap beyond each exit that has one, and each diamond, in the strip where they
  // begin: drawn over the sections, under every glyph.
  for (const o of layout.overlaps || []) {
    if (!o.via.length) continue;
    geo.overlaps.set(o.exit, { def: o, node: null });
    chunkOf(geo.sections.get(o.via[0]).def.a[0]).items.push(['overlaps', o.exit]);
  }
  for (const [a, b] of layout.crossings || []) {
    const key = a + '-' + b;
    geo.crossings.set(key, { def: [a, b], node: null });
    chunkOf(geo.sections.get(a).def.a[0]).items.push(['crossings', key]);
  }
  // Hand-placed glyphs first, all of them; the rest wait for their strips, where they are
  // placed kind by kind: signals, exits, switches, numbers.
  for (const kind of GLYPHS) {
    // The numbers of diagonals first: they have the least room, beside their own stroke.
    const list = kind !== 'labels' ? layout[kind]
      : layout.sections.filter((s) => s.a[1] !== s.b[1]).concat(layout.sections.filter((s) => s.a[1] === s.b[1]));
    for (const d of list) {
      const entry = { def: d, glyph: null, node: null };
      geo[kind].set(d.n, entry);
      const c = chunkOf(placer.anchor(kind, d));
      c.items.push([kind, d.n]);
      if (kind !== 'labels' && placer.placed(d)) {
        entry.glyph = placer.place(kind, d);
        grow(entry.glyph.box);
      } else {
        c.pending.push(kind, d);
      }
    }
  }
  for (const sg of layout.signals)
    for (const x of sg.exits) {
      if (!geo.exitSignals.has(x)) geo.exitSignals.set(x, []);
      geo.exitSignals.get(x).push(sg.n);
    }
  if (!isFinite(minX)) { minX = 0; minY = 0; maxX = 100; maxY = 40; }
  geo.box = { x: minX, y: minY, w: maxX - minX, h: maxY - minY };
  return geo;
}

// Places the glyphs of strip i, once.
function placeChunk(i) {
  const c = geo.chunks.get(i);
  if (!c || c.placed) return;
  c.placed = true;
  const p = c.pending;  // kind, element, kind, element, ... in the order they are placed
  for (let k = 0; k < p.length; k += 2) geo[p[k]].get(p[k + 1].n).glyph = geo.placer.place(p[k], p[k + 1]);
  c.pending = null;
}

// A glyph takes a click anywhere in its box, not only on its painted strokes: an
// invisible rectangle under them, the box the glyph was placed in.
function hitBox(node, g) {
  const r = g.rel;
  el('rect', { class: 'hit', x: r.l, y: r.t, width: r.r - r.l, height: r.b - r.t }, node);
}

// How each kind of element is made, into its layer of a strip.
const MAKE = {
  // A joint: one stroke, or a leg of each switch that divides one of its ends, each from
  // its own points (to the middle when both ends are divided), so every lie reads.
  links(parent, joint) {
    const k = joint.def;
    const a = geo.sections.get(k.a).def.b, b = geo.sections.get(k.b).def.a;
    const A = [a[0] - 2, a[1]], B = [b[0] + 2, b[1]], M = [(A[0] + B[0]) / 2, (A[1] + B[1]) / 2];
    const line = (p, q, attrs) => {
      const n = el('line', Object.assign({ x1: p[0], y1: p[1], x2: q[0], y2: q[1] }, attrs), parent);
      n.dataset.join = joint.key;
      joint.nodes.push(n);
      return n;
    };
    if (!joint.legs.length) { line(A, B, { class: 'link' }); return; }
    const both = joint.legs.length > 1;
    for (const leg of joint.legs) {
      const from = leg.near === 'a' ? A : B, to = both ? M : leg.near === 'a' ? B : A;
      leg.node = line(from, to, { class: 'link leg', id: 'leg-' + leg.sw + '-' + leg.leg });
      leg.node.dataset.sw = leg.sw;
      leg.node.dataset.leg = leg.leg;
    }
  },
  // An overlap: a thin line of the overlap's long dashes along its sections, just beside them
  // on its exit's side (below the line for an exit facing up), clear of the strokes and of
  // every glyph. The coverage page grades it; the view shows the overlap's own sections.
  overlaps(parent, x) {
    const o = geo.overlaps.get(x), exit = layoutExit(x), up = !exit || exit.end === 'up';
    const off = up ? OVERLAP_OFF : -OVERLAP_OFF, points = [];
    for (const n of o.def.via) {
      const d = geo.sections.get(n).def, ends = up ? [d.a, d.b] : [d.b, d.a];
      for (const [x1, y1] of ends) points.push(x1 + ' ' + (y1 + off));
    }
    o.node = el('path', { class: 'ovl', id: 'ovl-' + x, d: 'M' + points.join(' L') }, parent);
  },
  // A diamond: its two tracks cross where the drawing puts their middles together; a small
  // diamond marks the place. Where the middles are apart (placed by hand, or a crossover
  // over a line it is not drawn across), each middle has a mark and a dotted line joins them,
  // so the two read as one place.
  crossings(parent, key) {
    const c = geo.crossings.get(key);
    c.node = el('g', { class: 'xing', id: 'xing-' + key }, parent);
    const [[x1, y1], [x2, y2]] = crossingMiddles(c.def), r = DIAMOND_R;
    el('line', { class: 'crossing', id: 'cross-' + key, x1, y1, x2, y2 }, c.node);
    const apart = Math.hypot(x2 - x1, y2 - y1) > 1;
    for (const [x, y] of apart ? [[x1, y1], [x2, y2]] : [[x1, y1]])
      el('path', { class: 'diamond', d: 'M' + (x - r) + ' ' + y + ' L' + x + ' ' + (y - r) + ' L' +
                   (x + r) + ' ' + y + ' L' + x + ' ' + (y + r) + ' Z' }, c.node);
  },
  sections(parent, n) {
    const s = geo.sections.get(n), [x1, y1] = s.def.a, [x2, y2] = s.def.b;
    s.node = el('line', { class: 'sec', id: 'sec-' + n, x1: x1 + 2, y1, x2: x2 - 2, y2 }, parent);
  },
  labels(parent, n) {
    const g = geo.labels.get(n).glyph;
    el('text', { class: 'sec-label', id: 'label-' + n, x: g.x, y: g.y }, parent).textContent = n;
  },
  switches(parent, n) {
    const s = geo.switches.get(n), g = s.glyph;
    s.node = el('g', { class: 'sw', id: 'sw-' + n, transform: 'translate(' + g.x + ',' + g.y + ')' }, parent);
    hitBox(s.node, g);
    el('circle', { r: g.r }, s.node);
    el('text', {}, s.node).textContent = n;
    el('text', { class: 'key', x: g.r + 5, y: -3 }, s.node).textContent = 'K';
  },
  signals(parent, n) {
    const s = geo.signals.get(n), g = s.glyph, run = g.run;
    s.node = el('g', { class: 'sig', id: 'sig-' + n, transform: 'translate(' + g.x + ',' + g.y + ')' }, parent);
    hitBox(s.node, g);
    el('line', { class: 'post', x1: 0, y1: 0, x2: run * 8, y2: 0 }, s.node);
    el('line', { class: 'post', x1: run * 8, y1: -4, x2: run * 8, y2: 4 }, s.node);
    el('path', { class: 'trainstop', d: 'M' + run * 8 + ' -7 V 7' }, s.node);
    el('circle', { class: 'ring', r: 7.5 }, s.node);
    el('circle', { class: 'lamp', r: 5 }, s.node);
    el('circle', { class: 'pip', r: 1.6 }, s.node);
    el('text', { class: run > 0 ? 'before' : 'after', x: -run * 10, y: 0 }, s.node).textContent = n;
  },
  exits(parent, n) {
    const s = geo.exits.get(n), g = s.glyph, run = g.run;
    s.node = el('g', { class: 'exit', id: 'exit-' + n, transform: 'translate(' + g.x + ',' + g.y + ')' }, parent);
    hitBox(s.node, g);
    el('rect', { class: 'button', x: -6, y: -5, width: 12, height: 10 }, s.node);
    el('text', { class: run > 0 ? 'before' : 'after', x: -run * 9, y: 0 }, s.node).textContent = n;
  },
};
const LAYERS = ['links', 'sections', 'overlaps', 'crossings', 'labels', 'switches', 'signals', 'exits'];

// Makes the elements of strip c (after placing its glyphs and its neighbours', so that none
// placed later lands on one of these), in layers: joints under sections under the glyphs.
function makeChunk(c) {
  for (const i of [c.i - 1, c.i, c.i + 1]) placeChunk(i);
  c.g = el('g', { class: 'chunk' });
  const layers = {};
  for (const n of LAYERS) layers[n] = el('g', {}, c.g);
  for (const [kind, item] of c.items) MAKE[kind](layers[kind], item);
  return c.g;
}

// The whole drawing at once, for a page that draws a layout and keeps it (the coverage
// page): every strip made into parent.
function drawWhole(layout, parent) {
  newGeo(layout);
  // In the order the view makes the strips in sight, so glyphs are placed as it places them.
  for (const c of geo.chunks.values()) parent.appendChild(makeChunk(c));
  return geo;
}

