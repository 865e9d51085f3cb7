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
  if (!msg.ok) toast(msg.error);
  else if (p && p.onAnswer) p.onAnswer(msg.answer);
}

function connect() {
  const base = location.pathname.replace(/[^/]*$/, '');
  const conn = document.getElementById('conn');
  socket = new WebSocket('ws://' + location.host + base + 'ws');
  socket.onopen = () => {
    conn.dataset.state = 'open';
    conn.textContent = 'live';
    retryMs = 500;
  };
  socket.onmessage = (ev) => {
    const start = performance.now();
    const msg = JSON.parse(ev.data);
    if (msg.type === 'full') applyFull(msg);
    else if (msg.type === 'diff') applyDiff(msg);
    else if (msg.type === 'reply') onReply(msg);
    keep(view.busy, performance.now() - start);
  };
  socket.onclose = () => {
    conn.dataset.state = 'closed';
    conn.textContent = 'not connected: retrying (a new simulator has a new address: qelma /view)';
    socket = null;
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 8000);
  };
}

// ---- Drawing the layout ----------------------------------------------------------------

function endPoint(sec, end) { return end === 'up' ? sec.b : sec.a; }

function buildLayout(layout) {
  geo = { sections: new Map(), signals: new Map(), exits: new Map(), switches: new Map(),
          links: [], legs: new Map(), trains: new Map(), exitSignals: new Map(),
          chunks: new Map() };
  document.getElementById('g-chunks').replaceChildren();
  document.getElementById('g-trains').replaceChildren();
  // Built apart from the document and put in at the end, with every strip hidden until
  // showChunks decides: a large layout is then laid out once, and only in part.
  const root = document.createElementNS(SVGNS, 'g');
  // The drawing is cut into vertical strips; strips out of sight are not displayed, so a
  // layout of 10,000 sections costs the browser only what is on the screen.
  const layer = (x, name) => {
    const i = Math.floor(x / CHUNK);
    let c = geo.chunks.get(i);
    if (!c) {
      const g = el('g', { class: 'chunk', style: 'display: none' }, root);
      c = { g, on: false, layers: {} };
      for (const n of ['links', 'sections', 'switches', 'signals', 'exits']) c.layers[n] = el('g', {}, g);
      geo.chunks.set(i, c);
    }
    return c.layers[name];
  };
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  const grow = (x, y) => {
    minX = Math.min(minX, x); maxX = Math.max(maxX, x);
    minY = Math.min(minY, y); maxY = Math.max(maxY, y);
  };
  for (const s of layout.sections) {
    const [x1, y1] = s.a, [x2, y2] = s.b;
    grow(x1, y1); grow(x2, y2);
    const gs = layer(x1, 'sections');
    const line = el('line', { class: 'sec', id: 'sec-' + s.n, x1: x1 + 2, y1, x2: x2 - 2, y2 }, gs);
    el('text', { class: 'sec-label', x: (x1 + x2) / 2, y: y1 + 16 }, gs).textContent = s.n;
    geo.sections.set(s.n, { def: s, node: line });
  }
  for (const k of layout.links) {
    const a = geo.sections.get(k.a).def, b = geo.sections.get(k.b).def;
    const attrs = { class: k.sw ? 'link leg' : 'link', x1: a.b[0] - 2, y1: a.b[1],
                    x2: b.a[0] + 2, y2: b.a[1] };
    const node = el('line', attrs, layer(a.b[0], 'links'));
    geo.links.push({ def: k, node });
    if (k.sw) {
      if (!geo.legs.has(k.sw)) geo.legs.set(k.sw, []);
      geo.legs.get(k.sw).push({ def: k, node });
    }
  }
  for (const w of layout.switches) {
    const at = geo.sections.get(w.at).def;
    // Above the line, a little into the switch's diagonal, clear of a signal at the points.
    const placed = w.x !== undefined;
    const e = endPoint(at, w.end);
    const p = placed ? [w.x, w.y] : [e[0] + (w.end === 'up' ? 12 : -12), e[1]];
    const dy = placed ? 0 : -14;
    const g = el('g', { class: 'sw', id: 'sw-' + w.n,
                        transform: 'translate(' + p[0] + ',' + (p[1] + dy) + ')' },
                 layer(p[0], 'switches'));
    el('circle', { r: 8 }, g);
    el('text', {}, g).textContent = w.n;
    el('text', { class: 'key', x: 11, y: -5 }, g).textContent = 'K';
    geo.switches.set(w.n, { def: w, node: g });
    grow(p[0], p[1] + dy - 8);
  }
  for (const sg of layout.signals) {
    const at = geo.sections.get(sg.at).def;
    const up = sg.end === 'up';
    // A signal stands on the left of the track as the train sees it: above for up trains.
    const side = up ? -1 : 1, face = up ? -1 : 1;
    const base = endPoint(at, sg.end);
    const placed = sg.x !== undefined;
    const x = placed ? sg.x : base[0] + face * 8, y = placed ? sg.y : base[1] + side * 14;
    const g = el('g', { class: 'sig', id: 'sig-' + sg.n, transform: 'translate(' + x + ',' + y + ')' },
                 layer(x, 'signals'));
    el('line', { class: 'post', x1: -face * 8, y1: 0, x2: 0, y2: 0 }, g);
    el('line', { class: 'post', x1: -face * 8, y1: -4, x2: -face * 8, y2: 4 }, g);
    el('circle', { class: 'ring', r: 8 }, g);
    el('circle', { class: 'lamp', r: 5 }, g);
    el('path', { class: 'trainstop', d: 'M' + (-face * 3) + ' ' + (-side * 8) + ' v' + (side * -5) + ' h' + (face * 6) }, g);
    el('text', { x: 0, y: side * 13 + 3 }, g).textContent = sg.n;
    geo.signals.set(sg.n, { def: sg, node: g });
    for (const x of sg.exits) {
      if (!geo.exitSignals.has(x)) geo.exitSignals.set(x, []);
      geo.exitSignals.get(x).push(sg.n);
    }
    grow(x, y + side * 18);
  }
  for (const xl of layout.exits) {
    const at = geo.sections.get(xl.at).def;
    const up = xl.end === 'up';
    const base = endPoint(at, xl.end);
    const side = up ? 1 : -1;
    const placed = xl.x !== undefined;
    const x = placed ? xl.x : base[0] + (up ? -8 : 8), y = placed ? xl.y : base[1] + side * 14;
    const g = el('g', { class: 'exit', id: 'exit-' + xl.n, transform: 'translate(' + x + ',' + y + ')' },
                 layer(x, 'exits'));
    el('rect', { x: -6, y: -5, width: 12, height: 10 }, g);
    el('text', { x: 0, y: side * 16 + (up ? 0 : 6) }, g).textContent = xl.n;
    geo.exits.set(xl.n, { def: xl, node: g });
    grow(x, y + side * 22);
  }
  if (!isFinite(minX)) { minX = 0; minY = 0; maxX = 100; maxY = 40; }
  geo.box = { x: minX - 30, y: minY - 30, w: maxX - minX + 60, h: maxY - minY + 60 };
  document.getElementById('g-chunks').appendChild(root);
  const name = document.getElementById('layout-name');
  name.textContent = layout.name.split('/').pop();
  name.title = layout.name;
  fit();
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
    else act('Signal ' + n + ' Initiate', (lit) => { if (!lit) toast('Signal ' + n + ': no exit can light'); });
  },
  exit(n) {
    const st = view.state.exits[n];
    if (st && st.lit && !st.set) act('ExitLight ' + n + ' Exit');
    else toast('Exit ' + n + ' is not lit');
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
    if (scale < 0.8) scale = 1.5;  // too small to read: scroll instead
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
    if (c.on !== on) {
      c.on = on;
      c.g.style.display = on ? '' : 'none';
    }
  }
}

// ---- Drawing the state ------------------------------------------------------------------

function setData(node, key, value) {
  const v = value === null || value === undefined ? '' : String(value);
  if (node.dataset[key] !== v) node.dataset[key] = v;
}

function drawSection(n, st) {
  const g = geo.sections.get(+n);
  if (!g) return;
  setData(g.node, 'occupied', st.occupied);
  setData(g.node, 'hand', st.hand);
  setData(g.node, 'route', st.route);
}

function drawSwitch(n, st) {
  const g = geo.switches.get(+n);
  if (!g) return;
  setData(g.node, 'lie', st.lie);
  setData(g.node, 'moving', st.moving);
  setData(g.node, 'locked', st.locked);
  setData(g.node, 'held', st.held);
  for (const k of geo.legs.get(+n) || [])
    k.node.classList.toggle('lies', !st.moving && (k.def.leg === 'R') === (st.lie === 'reverse'));
}

function drawSignal(n, st) {
  const g = geo.signals.get(+n);
  if (!g) return;
  for (const k of ['aspect', 'initiated', 'fleet', 'route', 'fsd', 'trip']) setData(g.node, k, st[k]);
  drawFsd(n, st);
}

function drawExit(n, st) {
  const g = geo.exits.get(+n);
  if (!g) return;
  setData(g.node, 'lit', st.lit);
  setData(g.node, 'set', st.set);
  // An exit's state shows in the full displays of the signals that lead to it.
  for (const sn of geo.exitSignals.get(+n) || [])
    if (view.state.signals[sn] && view.state.signals[sn].fsd) drawFsd(sn, view.state.signals[sn]);
}

function trainPoint(st) {
  const s = geo.sections.get(st.at);
  if (!s) return null;
  const d = s.def, f = d.len > 0 ? Math.min(1, Math.max(0, st.pos / d.len)) : 0;
  return [d.a[0] + (d.b[0] - d.a[0]) * f, d.a[1] + (d.b[1] - d.a[1]) * f];
}

function drawTrain(n, st) {
  let g = geo.trains.get(+n);
  if (!g) {
    const node = el('g', { class: 'train', id: 'train-' + n }, document.getElementById('g-trains'));
    el('rect', { x: -22, y: -8, width: 44, height: 16 }, node);
    const text = el('text', {}, node);
    g = { node, text };
    geo.trains.set(+n, g);
  }
  const p = trainPoint(st);
  if (p) {
    g.node.setAttribute('transform', 'translate(' + p[0].toFixed(1) + ',' + p[1].toFixed(1) + ')');
    setData(g.node, 'x', p[0].toFixed(1));
  }
  setData(g.node, 'at', st.at);
  setData(g.node, 'state', st.state);
  setData(g.node, 'dir', st.dir);
  const label = st.dir === 'up' ? n + ' \u25b6 ' + Math.round(st.speed) : '\u25c0 ' + n + ' ' + Math.round(st.speed);
  if (g.text.textContent !== label) g.text.textContent = label;
  drawPanel(n, st);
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
    const speed = html('input', { type: 'number', min: 0, max: 1000, step: 1, value: st.speed, 'aria-label': 'speed' }, ctl);
    const set = html('button', { 'data-do': 'speed' }, ctl, 'Set speed');
    set.addEventListener('click', () => act('Train ' + n + ' Speed ' + Number(speed.value)));
    for (const [label, line] of [['Halt', 'Halt'], ['Reverse', 'Reverse'], ['Call-on', 'AcceptCallOn']]) {
      const b = html('button', { 'data-do': line }, ctl, label);
      b.addEventListener('click', () => act('Train ' + n + ' ' + line, (ok) => { if (!ok) toast('Train ' + n + ': refused (is it moving?)'); }));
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
  const caption = document.getElementById('caption');
  if (caption.textContent !== app.legend) caption.textContent = app.legend;
  const hist = document.getElementById('history');
  hist.replaceChildren();
  const older = app.legends.slice(0, -1).reverse();
  for (const l of older) html('li', {}, hist, l);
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
  if (e.textContent !== text) e.textContent = text;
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
  buildLayout(msg.layout);
  // Exits before signals: a signal's full display lists its exits' states.
  counts.routes = counts.occupied = 0;
  for (const c of ['exits', 'sections', 'switches', 'signals', 'trains'])
    for (const n in msg.state[c]) {
      DRAW[c](n, msg.state[c][n]);
      count(c, msg.state[c][n], 1);
    }
  drawApp(msg.state.app);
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
  drawSummary();
  stamp(msg.seq);
}

let lastFrame = null;
function countFrames(t) {
  if (lastFrame !== null) keep(view.frames, t - lastFrame);
  lastFrame = t;
  requestAnimationFrame(countFrames);
}

document.getElementById('zoom-in').addEventListener('click', () => { zoom = (view.scale || 1) * 1.25; fit(); });
document.getElementById('zoom-out').addEventListener('click', () => { zoom = (view.scale || 1) / 1.25; fit(); });
document.getElementById('zoom-fit').addEventListener('click', () => { zoom = 0; fit(); });
// The stage changes size with the window, the panels and the window state: fit again.
document.getElementById('stage').addEventListener('scroll', showChunks, { passive: true });
new ResizeObserver(() => { if (!zoom) fit(); }).observe(document.getElementById('stage'));
requestAnimationFrame(countFrames);
connect();
