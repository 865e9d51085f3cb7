#include "sim/view/snapshot.h"

#include "sim/automation/recorder.h"
#include "sim/view/json.h"
#include "sim/view/schematic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sim {
namespace view {

// Indexed by Collection, so the order must match the enum; the strings become the keys of the
// state, set and del objects.
const char *const kCollectionNames[kCollections] = {"signals", "exits", "sections", "switches",
                                                    "trains"};

namespace {

const size_t kLegendHistory = 6;
const int kSignalSearch = 200;  // sections looked ahead for a train's next signal

const char *DirName(Dir d) { return d == kUp ? "up" : "down"; }

// The null is bare and the name is quoted, because Obj::Add is handed finished JSON text as its
// value.
std::string RouteOrNull(const Interlocking &il, int r) {
  return r == kNone ? "null" : Quote(il.RouteName(r));
}

std::string StopsName(StopsPolicy p) {
  return p == StopsPolicy::kAlways ? "always" : p == StopsPolicy::kNever ? "never" : "tripping";
}

// Returns indices into v, not numbers: elements numbered 30, 10, 20 give {1, 2, 0}. Elements with
// equal numbers come out in no particular order, since std::sort is not stable.
template <typename T>
std::vector<int> ByNumber(const std::vector<T> &v) {
  std::vector<int> order(v.size());
  for (size_t i = 0; i < v.size(); i++) order[i] = (int)i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return v[a].number < v[b].number; });
  return order;
}

// Switch positions as the layout writes them: ["3N","5R"].
void Positions(JsonWriter *w, const Interlocking &il, const std::vector<SwitchNeed> &needs) {
  w->BeginArray();
  for (const SwitchNeed &n : needs)
    w->String(std::to_string(il.switches()[n.sw].number) + (n.reverse ? "R" : "N"));
  w->End();
}

// The overlaps beyond exits, the timed exits and the crossings, each only when the layout has
// any: "overlaps":[{"exit":18,"via":[104],"switches":["3N"],"release":30}],
// "releases":{"14":60},"crossings":[[105,502]].
void BeyondLayout(JsonWriter *w, const Interlocking &il) {
  const std::vector<Section> &secs = il.sections();
  const std::vector<int> exits = ByNumber(il.exits()), tracks = ByNumber(secs);
  auto overlapped = [&il](int x) { return il.exits()[x].overlap != kNone; };
  auto timed = [&il](int x) { return il.exits()[x].release >= 0; };
  auto crossed = [&secs](int t) {
    int c = secs[t].crossing;
    return c != kNone && secs[t].number < secs[c].number;
  };
  if (std::any_of(exits.begin(), exits.end(), overlapped)) {
    w->Key("overlaps").BeginArray();
    for (int x : exits) {
      if (!overlapped(x)) continue;
      const ExitLight &e = il.exits()[x];
      const Overlap &ov = il.overlaps()[e.overlap];
      w->BeginObject().Key("exit").Int(e.number).Key("via").BeginArray();
      for (int t : ov.sections) w->Int(secs[t].number);
      w->End().Key("switches");
      Positions(w, il, ov.switches);
      w->Key("release").Json(Number(ov.release)).End();
    }
    w->End();
  }
  if (std::any_of(exits.begin(), exits.end(), timed)) {
    w->Key("releases").BeginObject();
    for (int x : exits)
      if (timed(x))
        w->Key(std::to_string(il.exits()[x].number)).Json(Number(il.exits()[x].release));
    w->End();
  }
  if (std::any_of(tracks.begin(), tracks.end(), crossed)) {
    w->Key("crossings").BeginArray();
    for (int t : tracks)
      if (crossed(t)) w->BeginArray().Int(secs[t].number).Int(secs[secs[t].crossing].number).End();
    w->End();
  }
}

// Seconds left of the timed releases counting at exit x under a standing train: its
// overlap's and its own, each -1 when none counts.
void ReleasesLeft(const Interlocking &il, int x, double *overlap, double *route) {
  *overlap = *route = -1;
  const ExitLight &e = il.exits()[x];
  int r = il.sections()[e.section].setRoute;
  if (r == kNone || il.routes()[r].exit != x || il.routes()[r].standing < 0) return;
  const Route &rt = il.routes()[r];
  if (rt.overlapSet) *overlap = std::max(0.0, il.overlaps()[e.overlap].release - rt.standing);
  if (e.release >= 0) *route = std::max(0.0, e.release - rt.standing);
}

// Whole seconds, rounded up: what a countdown shows.
int Countdown(double seconds) { return seconds < 0 ? -1 : (int)std::ceil(seconds - 1e-9); }

// The overlaps set now, by exit, for the status table: "18 over 104 with 3N for route 10-18,
// released in 25 s; ...", the time only while it counts; empty when none is set.
std::string OverlapsSet(const Interlocking &il) {
  std::string out;
  for (int x : ByNumber(il.exits())) {
    const ExitLight &e = il.exits()[x];
    if (e.overlap == kNone) continue;
    int r = il.sections()[e.section].setRoute;
    if (r == kNone || il.routes()[r].exit != x || !il.routes()[r].overlapSet) continue;
    const Overlap &ov = il.overlaps()[e.overlap];
    std::string line = std::to_string(e.number) + " over";
    for (int t : ov.sections) line += " " + std::to_string(il.sections()[t].number);
    for (size_t k = 0; k < ov.switches.size(); k++)
      line += (k ? " " : " with ") + std::to_string(il.switches()[ov.switches[k].sw].number) +
              (ov.switches[k].reverse ? "R" : "N");
    line += " for route " + il.RouteName(r);
    double left = 0, route = 0;
    ReleasesLeft(il, x, &left, &route);
    if (left >= 0) line += ", released in " + std::to_string(Countdown(left)) + " s";
    out += (out.empty() ? "" : "; ") + line;
  }
  return out;
}

}  // namespace

std::string LayoutJson(const Interlocking &il, const std::string &name, uint64_t serial) {
  const std::vector<Section> &secs = il.sections();
  std::vector<Stroke> strokes = DrawSections(il);
  JsonWriter w;
  auto point = [&w](double x, double y) { w.BeginArray().Json(Number(x)).Json(Number(y)).End(); };
  w.BeginObject().Key("serial").Int((long long)serial).Key("name").String(name);
  w.Key("sections").BeginArray();
  for (size_t i = 0; i < secs.size(); i++) {
    const Stroke &k = strokes[i];
    w.BeginObject().Key("n").Int(secs[i].number).Key("len").Json(Number(secs[i].length));
    w.Key("a");
    point(k.x1, k.y1);
    w.Key("b");
    point(k.x2, k.y2);
    w.End();
  }
  // Every join of an up end to a down end, with the switch leg it is, if any.
  w.End().Key("links").BeginArray();
  for (size_t s = 0; s < secs.size(); s++) {
    const SectionEnd &up = secs[s].ends[kUp];
    std::vector<int> to;
    if (up.sw != kNone)
      to = {il.switches()[up.sw].normalLeg, il.switches()[up.sw].reverseLeg};
    else if (up.next != kNone)
      to = {up.next};
    for (int t : to) {
      w.BeginObject().Key("a").Int(secs[s].number).Key("b").Int(secs[t].number);
      int sw = up.sw != kNone ? up.sw : secs[t].ends[kDown].sw;
      if (sw != kNone) {
        const Switch &points = il.switches()[sw];
        int leg = up.sw != kNone ? t : (int)s;
        w.Key("sw").Int(points.number).Key("leg").String(points.reverseLeg == leg ? "R" : "N");
      }
      w.End();
    }
  }
  auto place = [&w](const Place &p) {
    if (p.set) w.Key("x").Json(Number(p.x * kGridCell)).Key("y").Json(Number(p.y * kGridCell));
  };
  w.End().Key("switches").BeginArray();
  for (const Switch &points : il.switches()) {
    w.BeginObject().Key("n").Int(points.number).Key("at").Int(secs[points.section].number);
    w.Key("end").String(DirName(points.end)).Key("normal").Int(secs[points.normalLeg].number);
    w.Key("reverse").Int(secs[points.reverseLeg].number);
    place(points.place);
    w.End();
  }
  w.End().Key("signals").BeginArray();
  for (const Signal &g : il.signals()) {
    w.BeginObject().Key("n").Int(g.number).Key("at").Int(secs[g.section].number);
    w.Key("end").String(DirName(g.dir)).Key("exits").BeginArray();
    for (int r : g.routes) w.Int(il.exits()[il.routes()[r].exit].number);
    w.End();
    place(g.place);
    w.End();
  }
  w.End().Key("exits").BeginArray();
  for (const ExitLight &x : il.exits()) {
    w.BeginObject().Key("n").Int(x.number).Key("at").Int(secs[x.section].number);
    w.Key("end").String(DirName(x.dir));
    place(x.place);
    w.End();
  }
  w.End().Key("routes").BeginArray();
  for (const Route &rt : il.routes()) {
    w.BeginObject().Key("signal").Int(il.signals()[rt.signal].number);
    w.Key("exit").Int(il.exits()[rt.exit].number).Key("via").BeginArray();
    for (int t : rt.sections) w.Int(secs[t].number);
    w.End().Key("switches");
    Positions(&w, il, rt.switches);
    if (!rt.flank.empty()) {
      w.Key("flank");
      Positions(&w, il, rt.flank);
    }
    w.End();
  }
  w.End();
  BeyondLayout(&w, il);
  w.End();
  return w.Text();
}

namespace {

std::shared_ptr<const Layout> MakeLayout(const Simulator &sim, uint64_t serial) {
  const Interlocking &il = sim.il();
  auto layout = std::make_shared<Layout>();
  layout->serial = serial;
  layout->order[kSignals] = ByNumber(il.signals());
  layout->order[kExits] = ByNumber(il.exits());
  layout->order[kSections] = ByNumber(il.sections());
  layout->order[kSwitches] = ByNumber(il.switches());
  layout->json = LayoutJson(il, sim.Loaded() ? sim.LayoutName() : "", serial);
  return layout;
}

// The first signal a train meets ahead of its head, or kNone.
int NextSignal(const Interlocking &il, const Train &t) {
  // The search begins in the head's own section, so a signal at the far end of it counts as the
  // next one. The train must occupy at least one section.
  int s = t.occupies.front();
  // The bound ends the search on a closed loop of track without signals, where s would never
  // become kNone. Giving up and reaching the end of the line both return kNone.
  for (int k = 0; k < kSignalSearch && s != kNone; k++) {
    int sig = il.sections()[s].ends[t.dir].signal;
    if (sig != kNone) return sig;
    s = il.Next(s, t.dir);
  }
  return kNone;
}

// The order of the tests is the priority: a tripped train that is also halted shows as tripped.
// The last line goes by t.speed, which TrainJson sends as setSpeed, not by ActualSpeed().
const char *TrainState(const Train &t) {
  if (t.tripped) return "tripped";
  if (t.waiting) return "waiting";
  if (t.atBuffer) return "at end of line";
  if (t.halted) return "halted";
  return t.speed > 0 ? "moving" : "stopped";
}

// Where the head stands, in metres from the down end of its section.
double HeadPosition(const Interlocking &il, const Train &t) {
  // The head is measured in the direction of travel, so a down train is turned round: in a section
  // of 100 m with head at 30, an up train stands at 30 and a down train at 70.
  double len = il.sections()[t.occupies.front()].length;
  return t.dir == kUp ? t.head : len - t.head;
}

// Signatures: every field an element's JSON shows, packed so that equal means unchanged.
uint64_t SectionSig(const Section &sec) {
  return (uint64_t)sec.handOccupied | (uint64_t)sec.Occupied() << 1 | (uint64_t)sec.failed << 2 |
         (uint64_t)(sec.setRoute + 1) << 3 | (uint64_t)(sec.overlapOf + 1) << 34;
}

uint64_t SwitchSig(const Interlocking &il, int i) {
  const Switch &w = il.switches()[i];
  return (uint64_t)w.reverse | (uint64_t)w.held << 1 | (uint64_t)w.moving << 2 |
         (uint64_t)w.detectionLost << 3 | (uint64_t)(w.flankPoint && il.FlankLocked(i)) << 4 |
         (uint64_t)(w.lockedBy + 1) << 5;
}

// A failure shows as "failed": true; an element without one has no such member, so a
// snapshot of a layout where nothing failed reads as it always did.
Obj &AddFailed(Obj &o, bool failed) { return failed ? o.Add("failed", "true") : o; }

uint64_t ExitSig(const Interlocking &il, int x) {
  const ExitLight &e = il.exits()[x];
  int r = il.sections()[e.section].setRoute;
  bool overlap = e.overlap != kNone && r != kNone && il.routes()[r].overlapSet;
  double o = 0, t = 0;
  ReleasesLeft(il, x, &o, &t);
  return (uint64_t)il.Lit(x) | (uint64_t)(e.routesEnding > 0) << 1 | (uint64_t)overlap << 2 |
         (uint64_t)(Countdown(o) + 1) << 3 | (uint64_t)(Countdown(t) + 1) << 23;
}

// The codes must fit the three low bits of SignalSig. Text not in the table gets 7, the highest
// value those bits hold.
int AspectCode(const char *aspect) {
  static const char *const kAspects[] = {"STOP", "CALL-ON", "APPROACH", "CLEAR"};
  for (int i = 0; i < 4; i++)
    if (strcmp(aspect, kAspects[i]) == 0) return i;
  return 7;
}

uint64_t SignalSig(const Interlocking &il, int g, bool trip) {
  const Signal &s = il.signals()[g];
  return (uint64_t)AspectCode(il.Aspect(g)) | (uint64_t)il.Initiated(g) << 3 |
         (uint64_t)s.fleet << 4 | (uint64_t)s.fullWindow << 5 | (uint64_t)trip << 6 |
         (uint64_t)il.RouteDetected(g) << 7 | (uint64_t)s.lampsOut << 8 |
         (uint64_t)(s.route + 1) << 16;
}

std::string SignalJson(const Interlocking &il, int g, bool trip) {
  const Signal &s = il.signals()[g];
  std::string aspect = il.Aspect(g);
  std::vector<int> lit;
  for (int x : s.lit) lit.push_back(il.exits()[x].number);
  std::string relays = Obj()
                           .Add("HR", Bool(aspect == "APPROACH" || aspect == "CLEAR"))
                           .Add("DR", Bool(aspect == "CLEAR"))
                           .Add("COR", Bool(aspect == "CALL-ON"))
                           .Add("INR", Bool(il.Initiated(g)))
                           .Add("RSR", Bool(il.RouteDetected(g)))
                           .Add("FLR", Bool(s.fleet))
                           .Text();
  Obj o;
  o.Add("aspect", Quote(aspect))
      .Add("initiated", Bool(il.Initiated(g)))
      .Add("route", RouteOrNull(il, s.route))
      .Add("fleet", Bool(s.fleet))
      .Add("fsd", Bool(s.fullWindow))
      .Add("lit", IntList(lit))
      .Add("trip", Bool(trip))
      .Add("relays", relays);
  return AddFailed(o, il.LampFailed(g)).Text();
}

// An exit with an overlap says whether it is set; one with an overlap or a release of its
// own says the seconds its releases have left (null while none counts).
std::string ExitJson(const Interlocking &il, int x) {
  const ExitLight &e = il.exits()[x];
  Obj o;
  o.Add("lit", Bool(il.Lit(x))).Add("set", Bool(e.routesEnding > 0));
  int r = il.sections()[e.section].setRoute;
  if (e.overlap != kNone)
    o.Add("overlap", Bool(r != kNone && il.routes()[r].exit == x && il.routes()[r].overlapSet));
  double left = 0, route = 0;
  ReleasesLeft(il, x, &left, &route);
  auto seconds = [](double s) {
    return s < 0 ? std::string("null") : std::to_string(Countdown(s));
  };
  if (e.overlap != kNone) o.Add("overlapIn", seconds(left));
  if (e.release >= 0) o.Add("releaseIn", seconds(route));
  return o.Text();
}

// A section of an overlap says which route's overlap holds it.
std::string SectionJson(const Interlocking &il, const Section &sec) {
  Obj o;
  o.Add("occupied", Bool(sec.Occupied()))
      .Add("hand", Bool(sec.handOccupied))
      .Add("route", RouteOrNull(il, sec.setRoute));
  if (sec.inOverlap) o.Add("overlap", RouteOrNull(il, sec.overlapOf));
  return AddFailed(o, sec.failed).Text();
}

// A flank point says whether a set route locks it as one.
std::string SwitchJson(const Interlocking &il, int i) {
  const Switch &w = il.switches()[i];
  Obj o;
  o.Add("lie", w.reverse ? "\"reverse\"" : "\"normal\"")
      .Add("moving", Bool(w.moving))
      .Add("locked", RouteOrNull(il, w.lockedBy))
      .Add("held", Bool(w.held));
  if (w.flankPoint) o.Add("flank", Bool(il.FlankLocked(i)));
  return AddFailed(o, w.detectionLost).Text();
}

// The front of occupies is the section the head is in, which at and pos both refer to. There is no
// signature for trains, so a field added here is picked up by the whole-string comparison in
// UpdateTrains without further work.
std::string TrainJson(const Interlocking &il, const Train &t) {
  std::vector<int> occupies;
  for (int s : t.occupies) occupies.push_back(il.sections()[s].number);
  int next = NextSignal(il, t);
  return Obj()
      .Add("at", std::to_string(occupies.front()))
      .Add("pos", Number(HeadPosition(il, t)))
      .Add("dir", Quote(DirName(t.dir)))
      .Add("speed", Number(t.ActualSpeed()))
      .Add("setSpeed", Number(t.speed))
      .Add("mode", t.autopilot ? "\"auto\"" : "\"manual\"")
      .Add("state", Quote(TrainState(t)))
      .Add("panel", Quote(PanelName(t.panel)))
      .Add("next", next == kNone ? "null" : std::to_string(il.signals()[next].number))
      .Add("occupies", IntList(occupies))
      .Add("callOn", Bool(t.callOn))
      .Text();
}

// How the elements of each collection (in Collection order) are numbered, signed and shown.
// `trip` marks the signals a tripped train stands at; a signal's lit exits are part of its
// signature, apart from the packed bits.
struct ElementKind {
  int (*number)(const Interlocking &il, int i);
  uint64_t (*sig)(const Interlocking &il, int i, const std::vector<char> &trip);
  std::string (*json)(const Interlocking &il, int i, const std::vector<char> &trip);
  // Null for the kinds that have no such list; UpdateElements tests for that before calling it.
  const std::vector<int> *(*lit)(const Interlocking &il, int i);
};

using Trips = std::vector<char>;
const ElementKind kElementKinds[kSwitches + 1] = {
    {[](const Interlocking &il, int i) { return il.signals()[i].number; },
     [](const Interlocking &il, int i, const Trips &trip) {
       return SignalSig(il, i, trip[i] != 0);
     },
     [](const Interlocking &il, int i, const Trips &trip) {
       return SignalJson(il, i, trip[i] != 0);
     },
     [](const Interlocking &il, int i) { return &il.signals()[i].lit; }},
    {[](const Interlocking &il, int i) { return il.exits()[i].number; },
     [](const Interlocking &il, int i, const Trips &) { return ExitSig(il, i); },
     [](const Interlocking &il, int i, const Trips &) { return ExitJson(il, i); }, nullptr},
    {[](const Interlocking &il, int i) { return il.sections()[i].number; },
     [](const Interlocking &il, int i, const Trips &) { return SectionSig(il.sections()[i]); },
     [](const Interlocking &il, int i, const Trips &) { return SectionJson(il, il.sections()[i]); },
     nullptr},
    {[](const Interlocking &il, int i) { return il.switches()[i].number; },
     [](const Interlocking &il, int i, const Trips &) { return SwitchSig(il, i); },
     [](const Interlocking &il, int i, const Trips &) { return SwitchJson(il, i); }, nullptr},
};

}  // namespace

// The interlocking is recognised by its address. Dropping layout_ is the signal to the next Update
// to start over; nothing is rebuilt here, so calling this after every change stays cheap.
void Publisher::Observe() {
  const Interlocking *il = &sim_.il();
  if (il != seen_) {
    seen_ = il;
    layout_.reset();
  }
  // A legend is recorded when it differs from the one before: A, A, B is kept as A, B. Since this
  // runs on changes and not just on updates, a legend replaced between two updates still reaches
  // the history.
  if (sim_.Legend() != lastLegend_) {
    lastLegend_ = sim_.Legend();
    legends_.push_back(lastLegend_);
    // The seventh legend pushes out the oldest.
    if (legends_.size() > kLegendHistory) legends_.pop_front();
  }
}

std::string Publisher::Update(uint64_t seq, bool *newLayout) {
  Observe();
  *newLayout = !layout_;
  if (!layout_) StartLayout();
  JsonWriter set, del;
  set.BeginObject();
  del.BeginObject();
  bool changed = UpdateApp(&set);
  changed = UpdateElements(&set) || changed;
  changed = UpdateTrains(&set, &del) || changed;
  if (*newLayout || !changed) return "";
  set.End();
  del.End();
  JsonWriter w;
  w.BeginObject().Key("type").String("diff").Key("seq").Int((long long)seq);
  w.Key("set").Json(set.Text()).Key("del").Json(del.Text()).End();
  return w.Text();
}

// A new interlocking: every element and train is shown afresh.
void Publisher::StartLayout() {
  // The blank entries carry a signature of all ones, which no element is expected to produce, so
  // the next UpdateElements builds every JSON. Clearing trains_ keeps trains of the previous
  // interlocking out of the del list. The legend history is left alone.
  const Interlocking &il = sim_.il();
  layout_ = MakeLayout(sim_, ++serial_);
  const std::vector<int> *order = layout_->order;
  for (int c = 0; c <= kSwitches; c++) {
    parts_[c].assign(order[c].size(), Entry());
    for (size_t k = 0; k < order[c].size(); k++)
      parts_[c][k].number = kElementKinds[c].number(il, order[c][k]);
  }
  trains_.clear();
  app_.clear();
}

bool Publisher::UpdateApp(JsonWriter *set) {
  std::string app =
      Obj()
          .Add("legend", Quote(sim_.Legend()))
          .Add("legends", JsonStrings({legends_.begin(), legends_.end()}))
          .Add("window", Quote(sim_.WindowState()))
          .Add("stops", Quote(StopsName(sim_.Stops())))
          .Add("recording",
               Quote(sim_.recorder && sim_.recorder->Active() ? sim_.recorder->Path() : ""))
          .Text();
  if (app == app_) return false;
  app_ = app;
  set->Key("app").Json(app_);
  return true;
}

bool Publisher::UpdateElements(JsonWriter *set) {
  const Interlocking &il = sim_.il();
  // Signals a tripped train stands at: where a "tripping" train stop is shown.
  std::vector<char> tripping(il.signals().size(), 0);
  for (const auto &kv : sim_.trains().All()) {
    const Train &t = kv.second;
    if (!t.tripped) continue;
    int sig = il.sections()[t.occupies.front()].ends[t.dir].signal;
    if (sig != kNone) tripping[sig] = 1;
  }
  bool any = false;
  for (int c = 0; c <= kSwitches; c++) {
    const ElementKind &kind = kElementKinds[c];
    const std::vector<int> &order = layout_->order[c];
    bool opened = false;  // the collection's object, begun at its first change
    for (size_t k = 0; k < order.size(); k++) {
      int i = order[k];
      Entry &e = parts_[c][k];
      uint64_t sig = kind.sig(il, i, tripping);
      const std::vector<int> *lit = kind.lit ? kind.lit(il, i) : nullptr;
      if (sig == e.sig && (!lit || *lit == e.lit)) continue;
      e.sig = sig;
      if (lit) e.lit = *lit;
      e.json = kind.json(il, i, tripping);
      if (!opened) set->Key(kCollectionNames[c]).BeginObject();
      opened = any = true;
      set->Key(std::to_string(e.number)).Json(e.json);
    }
    if (opened) set->End();
  }
  return any;
}

// Trains are few and move all the time: each is rebuilt and compared whole.
bool Publisher::UpdateTrains(JsonWriter *set, JsonWriter *del) {
  const Interlocking &il = sim_.il();
  bool opened = false;  // the trains' object, begun at the first that changed
  std::vector<int> gone;
  std::map<int, std::string> trains;
  for (const auto &kv : sim_.trains().All()) {
    std::string json = TrainJson(il, kv.second);
    auto old = trains_.find(kv.first);
    if (old == trains_.end() || old->second != json) {
      if (!opened) set->Key(kCollectionNames[kTrains]).BeginObject();
      opened = true;
      set->Key(std::to_string(kv.first)).Json(json);
    }
    trains.emplace(kv.first, std::move(json));
  }
  if (opened) set->End();
  for (const auto &kv : trains_)
    if (!trains.count(kv.first)) gone.push_back(kv.first);
  trains_.swap(trains);
  if (!gone.empty()) {
    del->Key(kCollectionNames[kTrains]).BeginArray();
    for (int n : gone) del->Int(n);
    del->End();
  }
  return opened || !gone.empty();
}

std::string Publisher::Full(uint64_t seq) const {
  JsonWriter w;
  w.BeginObject().Key("type").String("full").Key("seq").Int((long long)seq);
  w.Key("layout").Json(layout_ ? layout_->json : "{}");
  w.Key("state").BeginObject().Key("app").Json(app_.empty() ? "{}" : app_);
  for (int c = 0; c <= kSwitches; c++) {
    w.Key(kCollectionNames[c]).BeginObject();
    for (const Entry &e : parts_[c]) w.Key(std::to_string(e.number)).Json(e.json);
    w.End();
  }
  w.Key("trains").BeginObject();
  for (const auto &kv : trains_) w.Key(std::to_string(kv.first)).Json(kv.second);
  w.End().End().End();
  return w.Text();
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
    // A switch in transit shows where it is going: ">normal", ">reverse".
    const char *lie =
        sw.moving ? (sw.reverse ? ">reverse" : ">normal") : (sw.reverse ? "reverse" : "normal");
    snprintf(line, sizeof line, "%-7d %-8s %-9s %s\n", sw.number, lie,
             sw.lockedBy == kNone ? "-" : il.RouteName(sw.lockedBy).c_str(),
             sw.held ? "held" : "-");
    out += line;
  }
  std::string occupied;
  for (int s : ByNumber(il.sections()))
    if (il.sections()[s].Occupied()) occupied += " " + std::to_string(il.sections()[s].number);
  out += "\noccupied:" + (occupied.empty() ? std::string(" none") : occupied) + "\n";
  // Failures, when there are any: a table without them reads as it always did.
  std::string failed;
  for (int s : ByNumber(il.sections()))
    if (il.sections()[s].failed) failed += ", track " + std::to_string(il.sections()[s].number);
  for (int w : ByNumber(il.switches()))
    if (il.switches()[w].detectionLost)
      failed += ", points " + std::to_string(il.switches()[w].number);
  for (int g : ByNumber(il.signals()))
    if (il.LampFailed(g)) failed += ", lamp of signal " + std::to_string(il.signals()[g].number);
  if (!failed.empty()) out += "failed: " + failed.substr(2) + "\n";
  std::string overlaps = OverlapsSet(il);
  if (!overlaps.empty()) out += "overlaps: " + overlaps + "\n";
  out += "\ntrain  track     position  dir   speed    mode    state\n";
  for (const auto &kv : sim.trains().All()) {
    const Train &t = kv.second;
    snprintf(line, sizeof line, "%-6d %-9d %7.1f m  %-5s %5.2f m/s %-7s %s\n", t.number,
             il.sections()[t.occupies.front()].number, HeadPosition(il, t), DirName(t.dir),
             t.ActualSpeed(), t.autopilot ? "auto" : "manual", TrainState(t));
    out += line;
  }
  if (sim.trains().Count() == 0) out += "(no trains)\n";
  return out;
}

std::string SnapshotNow(const Simulator &sim) {
  Publisher publisher(sim);
  publisher.Observe();
  bool newLayout = false;
  publisher.Update(1, &newLayout);
  return publisher.Full(1);
}

}  // namespace view
}  // namespace sim
