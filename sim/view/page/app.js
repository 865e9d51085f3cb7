// The live view of qelma: draws the layout the server sends, applies its diffs as they come
// and turns clicks into action lines over the same WebSocket. No libraries, no build step.
'use strict';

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
let zoom = 0;  // 0: fit the window when that stays legible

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

function buildLayout(layout) {
  document.getElementById('g-chunks').replaceChildren();
  document.getElementById('g-trains').replaceChildren();
  // The drawing is cut into vertical strips, and a strip's elements are made only when it
  // first comes into sight: a layout of 10,000 sections costs the browser what is on the
  // screen, when it loads and after.
  newGeo(layout);
  const name = document.getElementById('layout-name');
  name.textContent = layout.name.split('/').pop();
  name.title = layout.name;
  fit();
}

// Makes the elements of one strip and draws each in its present state.
function buildChunk(c) {
  document.getElementById('g-chunks').appendChild(makeChunk(c));
  const st = view.state;
  for (const [kind, item] of c.items) {
    if (kind === 'links') drawJoint(item);
    else if (DRAW[kind] && st[kind][item]) DRAW[kind](item, st[kind][item]);
  }
  // A leg drawn in this strip shows the lie of a switch whose circle may be in another.
  for (const [kind, item] of c.items)
    if (kind === 'links')
      for (const leg of item.legs) if (st.switches[leg.sw]) drawLegs(leg.sw, st.switches[leg.sw]);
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
  // A section's number stands for it: a stroke a few units high is a small target.
  label(n) { CLICKS.sec(n); },
  exit(n) {
    const st = view.state.exits[n];
    if (st && st.set) toast('Exit ' + n + ' is not lit');
    else act('ExitLight ' + n + ' Exit');  // refused when it is not lit, with the reason
  },
};

// Ctrl-click fails a track circuit, a switch's points detection or the lamp a signal shows,
// and repairs the element when it has failed.
const FAILS = { sec: ['Track', 'sections'], label: ['Track', 'sections'], sw: ['Switch', 'switches'],
                sig: ['Signal', 'signals'] };

document.getElementById('schematic').addEventListener('click', (ev) => {
  const t = ev.target.closest('.sec, .sec-label, .sw, .sig, .exit');
  if (!t || !view.state) return;
  const dash = t.id.indexOf('-'), kind = t.id.slice(0, dash), n = t.id.slice(dash + 1);
  if ((ev.ctrlKey || ev.metaKey) && FAILS[kind]) {
    const [object, states] = FAILS[kind], st = view.state[states][n];
    act(object + ' ' + n + (st && st.failed ? ' Repair' : ' Fail'));
  } else {
    CLICKS[kind](n, ev);
  }
});
document.getElementById('repair-all').addEventListener('click', () => act('App RepairAll'));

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
// route, held by an overlap, clear (docs/view.md). One value drives its colour, width and
// pattern.
function sectionShows(st) {
  return st.hand ? 'hand' : st.occupied ? 'occupied' : st.route ? 'routed'
    : st.overlap ? 'overlap' : 'clear';
}

// A timed release counting under a standing train: the seconds left of the nearer one, under
// the exit's button; nothing while none counts.
function drawCountdown(node, st) {
  const left = [st.overlapIn, st.releaseIn].filter((v) => v !== null && v !== undefined);
  let t = node.querySelector('text.countdown');
  if (!left.length) {
    if (t) t.remove();
    return;
  }
  if (!t) t = el('text', { class: 'countdown', x: 0, y: 14 }, node);
  const text = Math.min(...left) + ' s';
  if (t.textContent !== text) t.textContent = text;
}

function drawSection(n, st) {
  for (const joint of geo.into.get(+n) || []) drawJoint(joint);
  const g = geo.sections.get(+n);
  if (!g || !g.node) return;
  setData(g.node, 'occupied', st.occupied);
  setData(g.node, 'hand', st.hand);
  setData(g.node, 'route', st.route);
  setData(g.node, 'overlap', st.overlap);
  setData(g.node, 'show', sectionShows(st));
  setData(g.node, 'failed', !!st.failed);
}

function drawLegs(n, st) {
  // Points on the move lie on neither leg: both show dashed until they arrive.
  for (const k of geo.legs.get(+n) || [])
    if (k.node) k.node.classList.toggle('lies', !st.moving && (k.leg === 'R') === (st.lie === 'reverse'));
}

// A joint, legs and all, shows the set route that runs over it, while the section it leads
// into is still held by that route.
function drawJoint(joint) {
  let route = '';
  for (const [name, into] of joint.routes) {
    const st = view.state.sections[into];
    if (st && st.route === name) route = name;
  }
  for (const node of joint.nodes) setData(node, 'route', route);
}

function drawSwitch(n, st) {
  drawLegs(n, st);
  const g = geo.switches.get(+n);
  if (!g || !g.node) return;
  setData(g.node, 'lie', st.lie);
  setData(g.node, 'moving', st.moving);
  setData(g.node, 'locked', st.locked);
  setData(g.node, 'held', st.held);
  setData(g.node, 'flank', st.flank);
  setData(g.node, 'failed', !!st.failed);
}

function drawSignal(n, st) {
  drawFsd(n, st);
  const g = geo.signals.get(+n);
  if (!g || !g.node) return;
  for (const k of ['aspect', 'initiated', 'fleet', 'route', 'fsd', 'trip']) setData(g.node, k, st[k]);
  setData(g.node, 'failed', !!st.failed);
}

function drawExit(n, st) {
  // An exit's state shows in the full displays of the signals that lead to it.
  for (const sn of geo.exitSignals.get(+n) || [])
    if (view.state.signals[sn] && view.state.signals[sn].fsd) drawFsd(sn, view.state.signals[sn]);
  const g = geo.exits.get(+n);
  if (!g || !g.node) return;
  setData(g.node, 'lit', st.lit);
  setData(g.node, 'set', st.set);
  setData(g.node, 'overlap', st.overlap);
  drawCountdown(g.node, st);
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
