// The live view of qelma: draws the layout the server sends, applies its diffs as they come
// and turns clicks into action lines over the same WebSocket. No libraries, no build step.
'use strict';

const SVGNS = 'http://www.w3.org/2000/svg';
const CHUNK = 1500;  // width of one strip of the drawing, in drawing units
const COLLECTIONS = ['signals', 'exits', 'sections', 'switches', 'trains'];

// What the page knows, also read by the tests and the benchmark.
const view = {
  layout: null,
  state: null,
  seq: 0,
  log: [],        // {seq, t, paint}: when each message was applied and painted (epoch ms)
  busy: [],       // milliseconds spent applying each message
  frames: [],     // milliseconds between animation frames
  fullDraws: [],  // {bytes, applyMs, paintMs, sinceLoadMs} of each full snapshot drawn
};
window.qelmaView = view;

let socket = null;
let nextId = 1;
const pending = new Map();
let retryMs = 500;

// Geometry and drawn elements of the loaded layout.
let geo = null;
let zoom = 0;  // 0: fit the window when that stays legible

function el(name, attrs, parent) {
  const e = document.createElementNS(SVGNS, name);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}

function html(name, attrs, parent, text) {
  const e = document.createElement(name);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (text !== undefined) e.textContent = text;
  if (parent) parent.appendChild(e);
  return e;
}

function toast(text) {
  const t = document.getElementById('toast');
  t.textContent = text;
  t.hidden = false;
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => { t.hidden = true; }, 4000);
}

// ---- Talking to the simulator ---------------------------------------------------------

function act(line, onAnswer) {
  if (!socket || socket.readyState !== WebSocket.OPEN) {
    toast('Not connected to the simulator');
    return;
  }
  const id = nextId++;
  pending.set(id, { line, onAnswer });
  socket.send(id + ' ' + line);
}

function onReply(msg) {
  const p = pending.get(msg.id);
  pending.delete(msg.id);
  // The simulator's reason, when it gives one, says more than the refusal itself.
  if (!msg.ok) toast(msg.why || msg.error);
  else if (p && p.onAnswer) p.onAnswer(msg.answer, msg.why);
}

function connect() {
  const base = location.pathname.replace(/[^/]*$/, '');
  const conn = document.getElementById('conn');
  socket = new WebSocket('ws://' + location.host + base + 'ws');
  socket.onopen = () => {
    conn.dataset.state = 'open';
    conn.textContent = 'live';
    conn.title = '';
    retryMs = 500;
  };
  socket.onmessage = (ev) => {
    const start = performance.now();
    const msg = JSON.parse(ev.data);
    if (msg.type === 'full') {
      applyFull(msg);
      const applied = performance.now();
      // A full drawing: from the message's arrival to the start of the frame after the one
      // that paints it (style, layout and paint all done).
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const t = performance.now();
        view.fullDraws.push({ bytes: ev.data.length, applyMs: applied - start,
                              paintMs: t - start, sinceLoadMs: t });
      }));
    }
    else if (msg.type === 'diff') applyDiff(msg);
    else if (msg.type === 'reply') onReply(msg);
    keep(view.busy, performance.now() - start);
  };
  socket.onclose = () => {
    conn.dataset.state = 'closed';
    conn.textContent = 'not connected: retrying (a new simulator has a new address: qelma /view)';
    conn.title = conn.textContent;
    socket = null;
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 8000);
  };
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
// (`gap` moves it there); slid further either way; and last, further out on its own side.
// A placed glyph stays where the file puts it.
function place(taken, lanes, g) {
  if (!g.fixed) {
    const b = boxAt(g.rel, g.x, g.y);
    if (!taken.hits(b)) g.box = b;  // where it wants to be: most glyphs, and cheap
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
    const at = (side, m, list, free) => {
      const y0 = g.y + (side === g.side ? 0 : 2 * (g.gap || 0)), y = y0 + side * m * AWAY;
      const rel = side === g.side ? g.rel : g.relFlip;
      for (const dx of list) {
        const b = boxAt(rel, g.x + dx, y);
        if (taken.hits(b)) continue;
        if (m > 0 && !free) {
          const o = boxAt(rel, g.x + dx, y0);
          const way = { x1: b.x1, x2: b.x2, y1: Math.min(o.y1, b.y1), y2: Math.max(o.y2, b.y2) };
          if (lanes.hits(way)) continue;
        }
        return { x: g.x + dx, y, side, b };
      }
      return null;
    };
    let found = null;
    for (const list of [near, null]) {
      const tries = list || slides(g.slide + 120, true);  // made only when needed
      for (const side of sides)
        for (let m = 0; m <= 3 && !found; m++) found = found || at(side, m, tries, false);
      if (found) break;
    }
    for (let m = 4; m < 60 && !found; m++) found = at(g.side, m, near, true);
    if (found) { g.x = found.x; g.y = found.y; g.side = found.side; g.box = found.b; }
  }
  if (!g.box) g.box = boxAt(g.rel, g.x, g.y);
  taken.add(g.box);
  return g;
}

function endPoint(sec, end) { return end === 'up' ? sec.b : sec.a; }

// How far from its line a glyph half `half` high stands, on `side` (-1 above, 1 below): just
// clear of the lane.
function beside(side, half) { return side < 0 ? -(LANE_UP + half + 1) : LANE_DOWN + half + 1; }

// Where the glyphs go. The section strokes and their lanes, and the joins' diagonals, are
// taken first; hand-placed glyphs next, where the file puts them. The others are placed a
// strip of the drawing at a time, when the strip or one beside it first comes into sight
// (signals, exits, switches, then section numbers), each where none of those before it is.
function glyphPlacer(layout, sections) {
  const taken = new Boxes(), lanes = new Boxes();
  // What glyphs must keep off, by strip, added when a strip's glyphs or its neighbours' are
  // first placed: a glyph never moves as far as a strip's width.
  const obstacles = new Map(), added = new Set();
  const obstacle = (x, b) => {
    const i = Math.floor(x / CHUNK);
    if (!obstacles.has(i)) obstacles.set(i, []);
    obstacles.get(i).push(b);
  };
  for (const s of layout.sections)
    obstacle(s.a[0], { x1: s.a[0], y1: s.a[1] - LANE_UP, x2: s.b[0], y2: s.b[1] + LANE_DOWN, lane: true });
  // The diagonals of the joins between rows.
  for (const k of layout.links) {
    const a = sections.get(k.a).def.b, b = sections.get(k.b).def.a;
    if (a[1] === b[1]) continue;
    const pad = 1.5;
    obstacle(a[0], { x1: Math.min(a[0], b[0]) - pad, y1: Math.min(a[1], b[1]) - pad,
                     x2: Math.max(a[0], b[0]) + pad, y2: Math.max(a[1], b[1]) + pad,
                     seg: [a[0], a[1], b[0], b[1]], pad });
  }
  const around = (x) => {
    const i = Math.floor(x / CHUNK);
    for (let j = i - 1; j <= i + 1; j++) {
      if (added.has(j)) continue;
      added.add(j);
      for (const b of obstacles.get(j) || []) {
        taken.add(b);
        if (b.lane) lanes.add(b);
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
      // Below the middle of the line, slid towards either end, or above it, when taken.
      return { def: s, x: (s.a[0] + s.b[0]) / 2, y: s.a[1] + beside(1, TEXT_H / 2), side: 1,
               along: 0, slide: Math.max(0, width(s) / 2 - half), rel, relFlip: rel, flip: true,
               gap: (beside(-1, TEXT_H / 2) - beside(1, TEXT_H / 2)) / 2 };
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
      return place(taken, lanes, g);
    },
    anchor, placed };
}

const GLYPHS = ['signals', 'exits', 'switches', 'labels'];

function buildLayout(layout) {
  geo = { sections: new Map(), signals: new Map(), exits: new Map(), switches: new Map(),
          labels: new Map(), legs: new Map(), trains: new Map(), exitSignals: new Map(),
          chunks: new Map() };
  document.getElementById('g-chunks').replaceChildren();
  document.getElementById('g-trains').replaceChildren();
  for (const s of layout.sections) geo.sections.set(s.n, { def: s, node: null });
  const placer = glyphPlacer(layout, geo.sections);
  geo.placer = placer;
  // The drawing is cut into vertical strips, and a strip's elements are made only when it
  // first comes into sight: a layout of 10,000 sections costs the browser what is on the
  // screen, when it loads and after.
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
  for (const k of layout.links) {
    const a = geo.sections.get(k.a).def;
    const link = { def: k, node: null };
    chunkOf(a.b[0]).items.push(['links', link]);
    if (k.sw) {
      if (!geo.legs.has(k.sw)) geo.legs.set(k.sw, []);
      geo.legs.get(k.sw).push(link);
    }
  }
  // Hand-placed glyphs first, all of them; the rest wait for their strips, where they are
  // placed kind by kind: signals, exits, switches, numbers.
  for (const kind of GLYPHS) {
    const list = kind === 'labels' ? layout.sections : layout[kind];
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
  const name = document.getElementById('layout-name');
  name.textContent = layout.name.split('/').pop();
  name.title = layout.name;
  fit();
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

// Makes the elements of one strip, in layers (links under sections under the glyphs), and
// draws each in its present state.
const MAKE = {
  links(parent, link) {
    const k = link.def;
    const a = geo.sections.get(k.a).def, b = geo.sections.get(k.b).def;
    link.node = el('line', { class: k.sw ? 'link leg' : 'link', x1: a.b[0] - 2, y1: a.b[1],
                             x2: b.a[0] + 2, y2: b.a[1] }, parent);
    if (k.sw) link.node.dataset.join = k.a + '-' + k.b;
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
    el('circle', { r: g.r }, s.node);
    el('text', {}, s.node).textContent = n;
    el('text', { class: 'key', x: g.r + 5, y: -3 }, s.node).textContent = 'K';
  },
  signals(parent, n) {
    const s = geo.signals.get(n), g = s.glyph, run = g.run;
    s.node = el('g', { class: 'sig', id: 'sig-' + n, transform: 'translate(' + g.x + ',' + g.y + ')' }, parent);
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
    el('rect', { x: -6, y: -5, width: 12, height: 10 }, s.node);
    el('text', { class: run > 0 ? 'before' : 'after', x: -run * 9, y: 0 }, s.node).textContent = n;
  },
};
const LAYERS = ['links', 'sections', 'labels', 'switches', 'signals', 'exits'];

function buildChunk(c) {
  // Its neighbours' glyphs too, so that none placed later lands on one of these.
  for (const i of [c.i - 1, c.i, c.i + 1]) placeChunk(i);
  c.g = el('g', { class: 'chunk' });
  const layers = {};
  for (const n of LAYERS) layers[n] = el('g', {}, c.g);
  for (const [kind, item] of c.items) MAKE[kind](layers[kind], item);
  document.getElementById('g-chunks').appendChild(c.g);
  const st = view.state;
  for (const [kind, item] of c.items) {
    if (kind === 'links' || kind === 'labels') continue;
    if (st[kind][item]) DRAW[kind](item, st[kind][item]);
  }
  // A leg drawn in this strip shows the lie of a switch whose circle may be in another.
  for (const [kind, item] of c.items)
    if (kind === 'links' && item.def.sw && st.switches[item.def.sw]) drawLegs(item.def.sw, st.switches[item.def.sw]);
}

// One listener for the whole drawing: what was clicked is found from the element's id.
const CLICKS = {
  sec(n) {
    const st = view.state.sections[n];
    act('Track ' + n + ' Occupied ' + (st && st.hand ? 0 : 1));
  },
  sw(n, ev) {
    const st = view.state.switches[n];
    act('Switch ' + n + ' Throw ' + (st && st.lie === 'normal' ? 1 : 0) + ' ' + (ev.shiftKey ? 1 : 0));
  },
  sig(n, ev) {
    const st = view.state.signals[n];
    if (ev.altKey) act('Signal ' + n + ' FullSigWin ' + (st && st.fsd ? 0 : 1));
    else if (ev.shiftKey) act('Signal ' + n + (st && st.fleet ? ' UnFleet' : ' Fleet'));
    else if (st && st.initiated) act('Signal ' + n + ' Cancel');
    else act('Signal ' + n + ' Initiate', (lit, why) => { if (!lit) toast(why || 'Signal ' + n + ': no exit can light'); });
  },
  exit(n) {
    const st = view.state.exits[n];
    if (st && st.set) toast('Exit ' + n + ' is not lit');
    else act('ExitLight ' + n + ' Exit');  // refused when it is not lit, with the reason
  },
};

document.getElementById('schematic').addEventListener('click', (ev) => {
  const t = ev.target.closest('.sec, .sw, .sig, .exit');
  if (!t || !view.state) return;
  const dash = t.id.indexOf('-');
  CLICKS[t.id.slice(0, dash)](t.id.slice(dash + 1), ev);
});

function fit() {
  if (!geo) return;
  const svg = document.getElementById('schematic');
  const stage = document.getElementById('stage');
  const b = geo.box;
  let scale = zoom;
  if (!scale) {
    scale = Math.min((stage.clientWidth - 4) / b.w, (stage.clientHeight - 4) / b.h, 2.5);
    // Numbers under 11 pixels are hard to read: scroll a drawing that would need them.
    if (scale < MIN_SCALE) scale = Math.max(MIN_SCALE, Math.min(1.5, (stage.clientHeight - 20) / b.h));
  }
  svg.setAttribute('viewBox', b.x + ' ' + b.y + ' ' + b.w + ' ' + b.h);
  svg.setAttribute('width', Math.round(b.w * scale));
  svg.setAttribute('height', Math.round(b.h * scale));
  view.scale = scale;
  showChunks();
}

function showChunks() {
  if (!geo) return;
  const stage = document.getElementById('stage');
  const s = view.scale || 1, b = geo.box;
  const from = b.x + stage.scrollLeft / s - CHUNK, to = b.x + (stage.scrollLeft + stage.clientWidth) / s + CHUNK;
  for (const [i, c] of geo.chunks) {
    const on = (i + 1) * CHUNK >= from && i * CHUNK <= to;
    if (c.on === on) continue;
    c.on = on;
    if (on && !c.g) buildChunk(c);
    else if (c.g) c.g.classList.toggle('off', !on);
  }
}

// ---- Drawing the state ------------------------------------------------------------------

function setData(node, key, value) {
  const v = value === null || value === undefined ? '' : String(value);
  if (node.dataset[key] !== v) node.dataset[key] = v;
}

// What a section shows, strongest first: occupied by hand, occupied by a train, in a set
// route, clear (docs/view.md). One value drives its colour, width and pattern.
function sectionShows(st) {
  return st.hand ? 'hand' : st.occupied ? 'occupied' : st.route ? 'routed' : 'clear';
}

function drawSection(n, st) {
  const g = geo.sections.get(+n);
  if (!g || !g.node) return;
  setData(g.node, 'occupied', st.occupied);
  setData(g.node, 'hand', st.hand);
  setData(g.node, 'route', st.route);
  setData(g.node, 'show', sectionShows(st));
}

function drawLegs(n, st) {
  // Points on the move lie on neither leg: both show dashed until they arrive.
  for (const k of geo.legs.get(+n) || [])
    if (k.node) k.node.classList.toggle('lies', !st.moving && (k.def.leg === 'R') === (st.lie === 'reverse'));
}

function drawSwitch(n, st) {
  drawLegs(n, st);
  const g = geo.switches.get(+n);
  if (!g || !g.node) return;
  setData(g.node, 'lie', st.lie);
  setData(g.node, 'moving', st.moving);
  setData(g.node, 'locked', st.locked);
  setData(g.node, 'held', st.held);
}

function drawSignal(n, st) {
  drawFsd(n, st);
  const g = geo.signals.get(+n);
  if (!g || !g.node) return;
  for (const k of ['aspect', 'initiated', 'fleet', 'route', 'fsd', 'trip']) setData(g.node, k, st[k]);
}

function drawExit(n, st) {
  // An exit's state shows in the full displays of the signals that lead to it.
  for (const sn of geo.exitSignals.get(+n) || [])
    if (view.state.signals[sn] && view.state.signals[sn].fsd) drawFsd(sn, view.state.signals[sn]);
  const g = geo.exits.get(+n);
  if (!g || !g.node) return;
  setData(g.node, 'lit', st.lit);
  setData(g.node, 'set', st.set);
}

function trainPoint(st) {
  const s = geo.sections.get(st.at);
  if (!s) return null;
  const d = s.def, f = d.len > 0 ? Math.min(1, Math.max(0, st.pos / d.len)) : 0;
  return [d.a[0] + (d.b[0] - d.a[0]) * f, d.a[1] + (d.b[1] - d.a[1]) * f];
}

// A marker's text: number, direction and the speed the train runs at now, as `speed` reads
// it (0 while it stands, waits or is tripped).
function trainLabel(n, st) {
  const v = Math.round(st.speed);
  return st.dir === 'up' ? n + ' \u25b6 ' + v : '\u25c0 ' + n + ' ' + v;
}

function drawTrain(n, st) {
  let g = geo.trains.get(+n);
  if (!g) {
    const node = el('g', { class: 'train', id: 'train-' + n }, document.getElementById('g-trains'));
    // A flag above the line, on a staff at the head.
    el('line', { class: 'staff', x1: 0, y1: -6, x2: 0, y2: -1 }, node);
    const rect = el('rect', { y: -18, height: 12, rx: 3 }, node);
    const text = el('text', { y: -12 }, node);
    g = { node, rect, text, w: 0 };
    geo.trains.set(+n, g);
  }
  const label = trainLabel(n, st);
  if (g.text.textContent !== label) {
    g.text.textContent = label;
    // In the lane kept free of other glyphs, behind its head: it covers neither a number,
    // nor the signal it runs to, nor the colour of the line under it.
    g.w = textWidth(label) + 6;
  }
  g.up = st.dir === 'up';
  markersMoved = true;
  const p = trainPoint(st);
  if (p) {
    g.p = p;
    g.sec = geo.sections.get(st.at).def;
    g.node.setAttribute('transform', 'translate(' + p[0].toFixed(1) + ',' + p[1].toFixed(1) + ')');
    setData(g.node, 'x', p[0].toFixed(1));
  }
  setData(g.node, 'at', st.at);
  setData(g.node, 'state', st.state);
  setData(g.node, 'dir', st.dir);
  drawPanel(n, st);
}

// Markers that would meet on one line move apart along it, in the order of where they want
// to be: the one further up gives way; a marker also stays over its own section. Only the label moves; the marker's own position
// stays the train's head.
let markersMoved = false;
function layoutMarkers() {
  if (!markersMoved) return;
  markersMoved = false;
  const rows = new Map();
  for (const g of geo.trains.values()) {
    if (!g.p) continue;
    // Behind the head, but inside its section's lane where the section is long enough.
    const d = g.sec, y = g.p[1];
    const from = Math.max(d.a[0], Math.min(g.p[0] + (g.up ? -g.w : 0), d.b[0] - g.w));
    if (!rows.has(y)) rows.set(y, []);
    rows.get(y).push({ g, from });
  }
  for (const list of rows.values()) {
    list.sort((a, b) => a.from - b.from);
    let end = -Infinity;
    for (const m of list) {
      const from = Math.max(m.from, end + 1), x = String(+(from - m.g.p[0]).toFixed(1));
      end = from + m.g.w;
      if (m.g.rect.getAttribute('x') !== x || m.g.rect.getAttribute('width') !== String(m.g.w)) {
        m.g.rect.setAttribute('x', x);
        m.g.rect.setAttribute('width', m.g.w);
        m.g.text.setAttribute('x', +x + m.g.w / 2);
      }
    }
  }
}

function removeTrain(n) {
  const g = geo.trains.get(+n);
  if (g) g.node.remove();
  geo.trains.delete(+n);
  const p = document.getElementById('panel-' + n);
  if (p) p.remove();
}

// A train's panel: REST shows it whole, MIN only its title, HIDE not at all.
function drawPanel(n, st) {
  let p = document.getElementById('panel-' + n);
  if (!p) {
    p = html('div', { class: 'tpanel', id: 'panel-' + n }, document.getElementById('panels'));
    const head = html('header', {}, p);
    html('strong', {}, head, 'Train ' + n);
    const btn = (label, title, line) => {
      const b = html('button', { title }, head, label);
      b.addEventListener('click', () => act('Train ' + n + ' ' + line));
    };
    btn('\u2013', 'Minimise', 'Panel MIN');
    btn('\u25a1', 'Restore', 'Panel REST');
    btn('\u00d7', 'Hide', 'Panel HIDE');
    const c = html('div', { class: 'content' }, p);
    const dl = html('dl', {}, c);
    for (const [k, label] of [['speed', 'speed'], ['mode', 'mode'], ['state', 'state'],
                              ['position', 'position'], ['next', 'next signal']]) {
      html('dt', {}, dl, label);
      html('dd', { 'data-field': k }, dl);
    }
    const ctl = html('div', { class: 'controls' }, c);
    const speed = html('input', { type: 'number', min: 0, max: 1000, step: 1, value: st.setSpeed, 'aria-label': 'speed' }, ctl);
    const set = html('button', { 'data-do': 'speed' }, ctl, 'Set speed');
    set.addEventListener('click', () => act('Train ' + n + ' Speed ' + Number(speed.value)));
    for (const [label, line] of [['Halt', 'Halt'], ['Reverse', 'Reverse'], ['Call-on', 'AcceptCallOn']]) {
      const b = html('button', { 'data-do': line }, ctl, label);
      b.addEventListener('click', () => act('Train ' + n + ' ' + line, (ok, why) => { if (!ok) toast(why || 'Train ' + n + ': refused (is it moving?)'); }));
    }
    const auto = html('button', { 'data-do': 'autopilot' }, ctl, 'Autopilot');
    auto.addEventListener('click', () => {
      const now = view.state.trains[n];
      act('Train ' + n + ' Autopilot ' + (now && now.mode === 'auto' ? 0 : 1));
    });
  }
  setData(p, 'panel', st.panel);
  const f = (k, v) => {
    const d = p.querySelector('[data-field="' + k + '"]');
    if (d.textContent !== v) d.textContent = v;
  };
  f('speed', st.speed.toFixed(1) + ' m/s');
  f('mode', st.mode === 'auto' ? 'autopilot' : 'manual');
  f('state', st.state);
  f('position', 'track ' + st.at + ', ' + st.pos.toFixed(0) + ' m, ' + st.dir);
  f('next', st.next === null ? 'none' : String(st.next));
}

// The full signal display: aspect, route, relays and exits of one signal.
function drawFsd(n, st) {
  let box = document.getElementById('fsd-' + n);
  if (!st.fsd) {
    if (box) box.remove();
    return;
  }
  if (!box) {
    box = html('div', { class: 'fsd', id: 'fsd-' + n }, document.getElementById('fsds'));
    const head = html('header', {}, box);
    html('span', {}, head, 'Signal ' + n);
    const close = html('button', { title: 'Close' }, head, '\u00d7');
    close.addEventListener('click', () => act('Signal ' + n + ' FullSigWin 0'));
    html('div', { class: 'aspect' }, box);
    html('div', { class: 'route' }, box);
    html('div', { class: 'relays' }, box);
    html('div', { class: 'exits' }, box);
  }
  const aspect = box.querySelector('.aspect');
  aspect.textContent = st.aspect;
  aspect.dataset.aspect = st.aspect;
  box.querySelector('.route').textContent = 'route ' + (st.route || 'none') + (st.fleet ? ', fleeted' : '');
  const relays = box.querySelector('.relays');
  relays.replaceChildren();
  for (const k in st.relays)
    html('span', { class: 'relay', 'data-relay': k, 'data-picked': st.relays[k] }, relays, n + k);
  const exits = box.querySelector('.exits');
  exits.replaceChildren();
  html('span', {}, exits, 'exits');
  const def = geo.signals.get(+n).def;
  for (const x of def.exits) {
    const xs = view.state.exits[x];
    html('span', { 'data-exit': x, 'data-lit': xs ? xs.lit : false }, exits, String(x));
  }
}

function drawApp(app) {
  document.body.dataset.window = app.window;
  document.getElementById('schematic').dataset.stops = app.stops;
  document.getElementById('stops-policy').textContent = 'train stops: ' + app.stops;
  drawRecording(app.recording || '');
  const caption = document.getElementById('caption');
  if (caption.textContent !== app.legend) caption.textContent = app.legend;
  const hist = document.getElementById('history');
  hist.replaceChildren();
  const older = app.legends.slice(0, -1).reverse();
  for (const l of older) html('li', {}, hist, l);
}

// The Record button follows the simulator's recording, whichever client started it.
function drawRecording(path) {
  const button = document.getElementById('record');
  const label = document.getElementById('recording');
  button.dataset.recording = path ? 'true' : 'false';
  button.textContent = path ? 'Stop' : 'Record';
  button.title = path ? 'Stop recording' : "Record every client's actions, to make a scenario of them";
  label.hidden = !path;
  label.textContent = path ? '\u25cf recording to ' + path : '';
  label.title = path ? 'qelco-test --from-record ' + path + ' -o NAME.qel makes a scenario of it' : '';
}

// Counts for the status bar, kept as diffs arrive rather than recounted over every section.
const counts = { routes: 0, occupied: 0 };

function countOf(c, st) {
  if (c === 'signals') return { routes: st.route ? 1 : 0, occupied: 0 };
  if (c === 'sections') return { routes: 0, occupied: st.occupied ? 1 : 0 };
  return null;
}

function count(c, st, sign) {
  const k = st && countOf(c, st);
  if (!k) return;
  counts.routes += sign * k.routes;
  counts.occupied += sign * k.occupied;
}

function drawSummary() {
  const s = view.state;
  const trains = Object.keys(s.trains).length;
  const text = trains + ' train' + (trains === 1 ? '' : 's') + ', ' + counts.routes + ' route' +
    (counts.routes === 1 ? '' : 's') + ' set, ' + counts.occupied + ' occupied' +
    (s.app.legend ? ' \u2014 ' + s.app.legend : '');
  const e = document.getElementById('summary');
  if (e.textContent !== text) {
    e.textContent = text;
    e.title = text;  // the header cuts a long one short; the whole of it is the tooltip
  }
}

const DRAW = { signals: drawSignal, exits: drawExit, sections: drawSection, switches: drawSwitch,
               trains: drawTrain };

function keep(list, value) {
  list.push(value);
  if (list.length > 5000) list.splice(0, 1000);
}

function now() { return performance.timeOrigin + performance.now(); }

function stamp(seq) {
  view.seq = seq;
  const entry = { seq, t: now(), paint: null };
  keep(view.log, entry);
  requestAnimationFrame(() => { entry.paint = now(); });
}

function applyFull(msg) {
  view.layout = msg.layout;
  view.state = msg.state;
  for (const id of ['panels', 'fsds']) document.getElementById(id).replaceChildren();
  // The strips in sight draw their elements' states as they are made; what lies outside
  // the drawing is drawn here: trains, their panels and the open full displays.
  buildLayout(msg.layout);
  counts.routes = counts.occupied = 0;
  for (const c of ['sections', 'signals'])
    for (const n in msg.state[c]) count(c, msg.state[c][n], 1);
  for (const n in msg.state.signals)
    if (msg.state.signals[n].fsd) drawFsd(n, msg.state.signals[n]);
  for (const n in msg.state.trains) drawTrain(n, msg.state.trains[n]);
  drawApp(msg.state.app);
  layoutMarkers();
  drawSummary();
  stamp(msg.seq);
}

function applyDiff(msg) {
  const s = view.state;
  if (!s) return;
  if (msg.set.app) { s.app = msg.set.app; drawApp(s.app); }
  for (const c of COLLECTIONS) {
    const set = msg.set[c];
    if (set) for (const n in set) {
      count(c, s[c][n], -1);
      count(c, set[n], 1);
      s[c][n] = set[n];
    }
  }
  for (const c of ['exits', 'sections', 'switches', 'signals', 'trains']) {
    const set = msg.set[c];
    if (set) for (const n in set) DRAW[c](n, set[n]);
  }
  for (const c of COLLECTIONS) {
    const del = msg.del[c];
    if (!del) continue;
    for (const n of del) {
      delete s[c][n];
      if (c === 'trains') removeTrain(n);
    }
  }
  layoutMarkers();
  drawSummary();
  stamp(msg.seq);
}

let lastFrame = null;
function countFrames(t) {
  if (lastFrame !== null) keep(view.frames, t - lastFrame);
  lastFrame = t;
  requestAnimationFrame(countFrames);
}

document.getElementById('record').addEventListener('click', (ev) => {
  const recording = ev.currentTarget.dataset.recording === 'true';
  act(recording ? 'App StopRecording' : 'App Record');
});
document.getElementById('zoom-in').addEventListener('click', () => { zoom = (view.scale || 1) * 1.25; fit(); });
document.getElementById('zoom-out').addEventListener('click', () => { zoom = (view.scale || 1) / 1.25; fit(); });
document.getElementById('zoom-fit').addEventListener('click', () => { zoom = 0; fit(); });
// The stage changes size with the window, the panels and the window state: fit again.
document.getElementById('stage').addEventListener('scroll', showChunks, { passive: true });
new ResizeObserver(() => { if (!zoom) fit(); }).observe(document.getElementById('stage'));
requestAnimationFrame(countFrames);
connect();
