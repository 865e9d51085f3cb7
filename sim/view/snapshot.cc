#include "sim/view/snapshot.h"

#include "sim/view/json.h"
#include "sim/view/schematic.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace view {

const char *const kCollectionNames[kCollections] = {"signals", "exits", "sections", "switches",
                                                    "trains"};

namespace {

const size_t kLegendHistory = 6;
const int kSignalSearch = 200;  // sections looked ahead for a train's next signal

const char *DirName(Dir d) { return d == kUp ? "up" : "down"; }

std::string RouteOrNull(const Interlocking &il, int r) {
  return r == kNone ? "null" : Quote(il.RouteName(r));
}

std::string StopsName(StopsPolicy p) {
  return p == StopsPolicy::kAlways ? "always" : p == StopsPolicy::kNever ? "never" : "tripping";
}

template <typename T>
std::vector<int> ByNumber(const std::vector<T> &v) {
  std::vector<int> order(v.size());
  for (size_t i = 0; i < v.size(); i++) order[i] = (int)i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return v[a].number < v[b].number; });
  return order;
}

std::shared_ptr<const Layout> MakeLayout(const Simulator &sim, uint64_t serial) {
  const Interlocking &il = sim.il();
  auto layout = std::make_shared<Layout>();
  layout->serial = serial;
  layout->order[kSignals] = ByNumber(il.signals());
  layout->order[kExits] = ByNumber(il.exits());
  layout->order[kSections] = ByNumber(il.sections());
  layout->order[kSwitches] = ByNumber(il.switches());
  const std::vector<Section> &secs = il.sections();
  std::vector<Stroke> strokes = DrawSections(il);

  std::string out = "{\"serial\":" + std::to_string(serial) + ",\"name\":";
  AppendString(&out, sim.Loaded() ? sim.LayoutName() : "");
  out += ",\"sections\":[";
  for (size_t i = 0; i < secs.size(); i++) {
    const Stroke &k = strokes[i];
    if (i) out += ",";
    out += Obj()
               .Add("n", std::to_string(secs[i].number))
               .Add("len", Number(secs[i].length))
               .Add("a", "[" + Number(k.x1) + "," + Number(k.y1) + "]")
               .Add("b", "[" + Number(k.x2) + "," + Number(k.y2) + "]")
               .Text();
  }
  // Every join of an up end to a down end, with the switch leg it is, if any.
  out += "],\"links\":[";
  bool first = true;
  for (size_t s = 0; s < secs.size(); s++) {
    const SectionEnd &up = secs[s].ends[kUp];
    std::vector<int> to;
    if (up.sw != kNone)
      to = {il.switches()[up.sw].normalLeg, il.switches()[up.sw].reverseLeg};
    else if (up.next != kNone)
      to = {up.next};
    for (int t : to) {
      Obj link;
      link.Add("a", std::to_string(secs[s].number)).Add("b", std::to_string(secs[t].number));
      int sw = up.sw != kNone ? up.sw : secs[t].ends[kDown].sw;
      if (sw != kNone) {
        const Switch &w = il.switches()[sw];
        int leg = up.sw != kNone ? t : (int)s;
        link.Add("sw", std::to_string(w.number))
            .Add("leg", w.reverseLeg == leg ? "\"R\"" : "\"N\"");
      }
      out += first ? "" : ",";
      out += link.Text();
      first = false;
    }
  }
  auto place = [](Obj &o, const Place &p) {
    if (p.set) o.Add("x", Number(p.x * kGridCell)).Add("y", Number(p.y * kGridCell));
  };
  out += "],\"switches\":[";
  for (size_t i = 0; i < il.switches().size(); i++) {
    const Switch &w = il.switches()[i];
    Obj o;
    o.Add("n", std::to_string(w.number))
        .Add("at", std::to_string(secs[w.section].number))
        .Add("end", Quote(DirName(w.end)))
        .Add("normal", std::to_string(secs[w.normalLeg].number))
        .Add("reverse", std::to_string(secs[w.reverseLeg].number));
    place(o, w.place);
    out += (i ? "," : "") + o.Text();
  }
  out += "],\"signals\":[";
  for (size_t i = 0; i < il.signals().size(); i++) {
    const Signal &g = il.signals()[i];
    std::vector<int> exits;
    for (int r : g.routes) exits.push_back(il.exits()[il.routes()[r].exit].number);
    Obj o;
    o.Add("n", std::to_string(g.number))
        .Add("at", std::to_string(secs[g.section].number))
        .Add("end", Quote(DirName(g.dir)))
        .Add("exits", IntList(exits));
    place(o, g.place);
    out += (i ? "," : "") + o.Text();
  }
  out += "],\"exits\":[";
  for (size_t i = 0; i < il.exits().size(); i++) {
    const ExitLight &x = il.exits()[i];
    Obj o;
    o.Add("n", std::to_string(x.number))
        .Add("at", std::to_string(secs[x.section].number))
        .Add("end", Quote(DirName(x.dir)));
    place(o, x.place);
    out += (i ? "," : "") + o.Text();
  }
  out += "],\"routes\":[";
  for (size_t r = 0; r < il.routes().size(); r++) {
    const Route &rt = il.routes()[r];
    std::vector<int> via;
    for (int s : rt.sections) via.push_back(secs[s].number);
    std::string needs = "[";
    for (size_t k = 0; k < rt.switches.size(); k++)
      needs += (k ? ",\"" : "\"") + std::to_string(il.switches()[rt.switches[k].sw].number) +
               (rt.switches[k].reverse ? "R\"" : "N\"");
    out += (r ? "," : "") + Obj()
                                .Add("signal", std::to_string(il.signals()[rt.signal].number))
                                .Add("exit", std::to_string(il.exits()[rt.exit].number))
                                .Add("via", IntList(via))
                                .Add("switches", needs + "]")
                                .Text();
  }
  out += "]}";
  layout->json = std::move(out);
  return layout;
}

// The first signal a train meets ahead of its head, or kNone.
int NextSignal(const Interlocking &il, const Train &t) {
  int s = t.occupies.front();
  for (int k = 0; k < kSignalSearch && s != kNone; k++) {
    int sig = il.sections()[s].ends[t.dir].signal;
    if (sig != kNone) return sig;
    s = il.Next(s, t.dir);
  }
  return kNone;
}

const char *TrainState(const Train &t) {
  if (t.tripped) return "tripped";
  if (t.waiting) return "waiting";
  if (t.atBuffer) return "at end of line";
  if (t.halted) return "halted";
  return t.speed > 0 ? "moving" : "stopped";
}

// Where the head stands, in metres from the down end of its section.
double HeadPosition(const Interlocking &il, const Train &t) {
  double len = il.sections()[t.occupies.front()].length;
  return t.dir == kUp ? t.head : len - t.head;
}

void AppendEntries(std::string *out, const Entries &e) {
  *out += "{";
  for (size_t i = 0; i < e.size(); i++) {
    *out += i ? ",\"" : "\"";
    *out += std::to_string(e[i].first);
    *out += "\":";
    *out += e[i].second;
  }
  *out += "}";
}

}  // namespace

void Publisher::Observe() {
  const Interlocking *il = &sim_.il();
  if (il != seen_) {
    seen_ = il;
    layout_.reset();
  }
  if (sim_.Legend() != lastLegend_) {
    lastLegend_ = sim_.Legend();
    legends_.push_back(lastLegend_);
    if (legends_.size() > kLegendHistory) legends_.pop_front();
  }
}

Snapshot Publisher::Take() {
  Observe();
  const Interlocking &il = sim_.il();
  if (!layout_) layout_ = MakeLayout(sim_, ++serial_);
  Snapshot snap;
  snap.layout = layout_;
  const std::vector<int> *order = layout_->order;

  std::string history = "[";
  for (size_t i = 0; i < legends_.size(); i++) history += (i ? "," : "") + Quote(legends_[i]);
  snap.app = Obj()
                 .Add("legend", Quote(sim_.Legend()))
                 .Add("legends", history + "]")
                 .Add("window", Quote(sim_.WindowState()))
                 .Add("stops", Quote(StopsName(sim_.Stops())))
                 .Text();

  // Signals a tripped train stands at: where a "tripping" train stop is shown.
  std::vector<char> tripping(il.signals().size(), 0);
  for (const auto &kv : sim_.trains().All()) {
    const Train &t = kv.second;
    if (!t.tripped) continue;
    int sig = il.sections()[t.occupies.front()].ends[t.dir].signal;
    if (sig != kNone) tripping[sig] = 1;
  }

  Entries &sigs = snap.parts[kSignals];
  sigs.reserve(order[kSignals].size());
  for (int g : order[kSignals]) {
    const Signal &s = il.signals()[g];
    std::string aspect = il.Aspect(g);
    std::vector<int> lit;
    for (int x : s.lit) lit.push_back(il.exits()[x].number);
    std::string relays = Obj()
                             .Add("HR", Bool(aspect == "APPROACH" || aspect == "CLEAR"))
                             .Add("DR", Bool(aspect == "CLEAR"))
                             .Add("COR", Bool(aspect == "CALL-ON"))
                             .Add("INR", Bool(il.Initiated(g)))
                             .Add("RSR", Bool(s.route != kNone))
                             .Add("FLR", Bool(s.fleet))
                             .Text();
    sigs.emplace_back(s.number, Obj()
                                    .Add("aspect", Quote(aspect))
                                    .Add("initiated", Bool(il.Initiated(g)))
                                    .Add("route", RouteOrNull(il, s.route))
                                    .Add("fleet", Bool(s.fleet))
                                    .Add("fsd", Bool(s.fullWindow))
                                    .Add("lit", IntList(lit))
                                    .Add("trip", Bool(tripping[g] != 0))
                                    .Add("relays", relays)
                                    .Text());
  }
  Entries &exits = snap.parts[kExits];
  exits.reserve(order[kExits].size());
  for (int x : order[kExits]) {
    const ExitLight &e = il.exits()[x];
    exits.emplace_back(
        e.number, Obj().Add("lit", Bool(il.Lit(x))).Add("set", Bool(e.routesEnding > 0)).Text());
  }
  Entries &secs = snap.parts[kSections];
  secs.reserve(order[kSections].size());
  for (int s : order[kSections]) {
    const Section &sec = il.sections()[s];
    secs.emplace_back(sec.number, Obj()
                                      .Add("occupied", Bool(sec.Occupied()))
                                      .Add("hand", Bool(sec.handOccupied))
                                      .Add("route", RouteOrNull(il, sec.setRoute))
                                      .Text());
  }
  Entries &sws = snap.parts[kSwitches];
  sws.reserve(order[kSwitches].size());
  for (int w : order[kSwitches]) {
    const Switch &sw = il.switches()[w];
    sws.emplace_back(sw.number, Obj()
                                    .Add("lie", sw.reverse ? "\"reverse\"" : "\"normal\"")
                                    .Add("locked", RouteOrNull(il, sw.lockedBy))
                                    .Add("held", Bool(sw.held))
                                    .Text());
  }
  Entries &trains = snap.parts[kTrains];
  for (const auto &kv : sim_.trains().All()) {
    const Train &t = kv.second;
    std::vector<int> occupies;
    for (int s : t.occupies) occupies.push_back(il.sections()[s].number);
    int next = NextSignal(il, t);
    trains.emplace_back(
        t.number,
        Obj()
            .Add("at", std::to_string(occupies.front()))
            .Add("pos", Number(HeadPosition(il, t)))
            .Add("dir", Quote(DirName(t.dir)))
            .Add("speed", Number(t.speed))
            .Add("mode", t.autopilot ? "\"auto\"" : "\"manual\"")
            .Add("state", Quote(TrainState(t)))
            .Add("panel", Quote(PanelName(t.panel)))
            .Add("next", next == kNone ? "null" : std::to_string(il.signals()[next].number))
            .Add("occupies", IntList(occupies))
            .Add("callOn", Bool(t.callOn))
            .Text());
  }
  return snap;
}

std::string Publisher::Full(const Snapshot &s, uint64_t seq) {
  std::string out = "{\"type\":\"full\",\"seq\":" + std::to_string(seq) + ",\"layout\":";
  out += s.layout->json;
  out += ",\"state\":{\"app\":";
  out += s.app;
  for (int c = 0; c < kCollections; c++) {
    out += ",\"";
    out += kCollectionNames[c];
    out += "\":";
    AppendEntries(&out, s.parts[c]);
  }
  return out + "}}";
}

std::string Publisher::Diff(const Snapshot &before, const Snapshot &after, uint64_t seq) {
  std::string set, del;
  if (before.app != after.app) set += "\"app\":" + after.app;
  for (int c = 0; c < kCollections; c++) {
    const Entries &a = before.parts[c], &b = after.parts[c];
    Entries changed;
    std::vector<int> gone;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
      if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
        gone.push_back(a[i++].first);
      } else if (i == a.size() || b[j].first < a[i].first) {
        changed.push_back(b[j++]);
      } else {
        if (a[i].second != b[j].second) changed.push_back(b[j]);
        i++;
        j++;
      }
    }
    if (!changed.empty()) {
      set += set.empty() ? "\"" : ",\"";
      set += kCollectionNames[c];
      set += "\":";
      AppendEntries(&set, changed);
    }
    if (!gone.empty()) {
      del += del.empty() ? "\"" : ",\"";
      del += kCollectionNames[c];
      del += "\":";
      del += IntList(gone);
    }
  }
  if (set.empty() && del.empty()) return "";
  return "{\"type\":\"diff\",\"seq\":" + std::to_string(seq) + ",\"set\":{" + set + "},\"del\":{" +
         del + "}}";
}

std::string StatusTable(const Simulator &sim) {
  const Interlocking &il = sim.il();
  char line[256];
  std::string out;
  if (!sim.Loaded()) return "No interlocking is loaded.\n";
  out += "Interlocking " + sim.LayoutName() + "\n";
  if (!sim.Legend().empty()) out += "Legend: " + sim.Legend() + "\n";
  out += "Window " + sim.WindowState() + ", train stops " + StopsName(sim.Stops()) + "\n\n";

  out += "signal  aspect    route     fleet\n";
  for (int g : ByNumber(il.signals())) {
    const Signal &s = il.signals()[g];
    snprintf(line, sizeof line, "%-7d %-9s %-9s %s\n", s.number, il.Aspect(g),
             s.route == kNone ? "-" : il.RouteName(s.route).c_str(), s.fleet ? "yes" : "no");
    out += line;
  }
  out += "\nswitch  lie      locked    key\n";
  for (int w : ByNumber(il.switches())) {
    const Switch &sw = il.switches()[w];
    snprintf(line, sizeof line, "%-7d %-8s %-9s %s\n", sw.number, sw.reverse ? "reverse" : "normal",
             sw.lockedBy == kNone ? "-" : il.RouteName(sw.lockedBy).c_str(),
             sw.held ? "held" : "-");
    out += line;
  }
  std::string occupied;
  for (int s : ByNumber(il.sections()))
    if (il.sections()[s].Occupied()) occupied += " " + std::to_string(il.sections()[s].number);
  out += "\noccupied:" + (occupied.empty() ? std::string(" none") : occupied) + "\n";
  out += "\ntrain  track     position  dir   speed    mode    state\n";
  for (const auto &kv : sim.trains().All()) {
    const Train &t = kv.second;
    snprintf(line, sizeof line, "%-6d %-9d %7.1f m  %-5s %5.2f m/s %-7s %s\n", t.number,
             il.sections()[t.occupies.front()].number, HeadPosition(il, t), DirName(t.dir), t.speed,
             t.autopilot ? "auto" : "manual", TrainState(t));
    out += line;
  }
  if (sim.trains().Count() == 0) out += "(no trains)\n";
  return out;
}

}  // namespace view
}  // namespace sim
