#include "sim/automation/recorder.h"

#include "platform/portable/json_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

namespace sim {

namespace {

// The step the running clock and AdvanceClock move the model in (application.cc).
const int kStepMs = 50;
const int kVersion = 1;

long long Millis(double seconds) { return std::llround(seconds * 1000); }

// The relays picked and those dropped, as one object.
void PickedAndDropped(JsonWriter *w, const std::vector<std::string> &picked,
                      const std::vector<std::string> &dropped) {
  w->BeginObject().Key("picked").Strings(picked).Key("dropped").Strings(dropped).End();
}

// A coerced argument by its type letter (dispatch.h); a by-reference cell as it is now.
void Arg(JsonWriter *w, char type, const Value &v) {
  switch (type) {
    case 'I':
      w->Int(v.i);
      return;
    case 'B':
      w->Bool(v.b);
      return;
    case 'S':
      w->String(v.s);
      return;
    case 'D':
      w->Number(v.d);
      return;
    case 'R':
      if (v.ref)
        w->Int(*v.ref);
      else
        w->Null();
      return;
  }
  w->Null();
}

// What a call answered, as the record's "answer", when it answered a value a record can hold.
void Answer(JsonWriter *w, const VARIANT *v) {
  if (!v) return;
  switch (v->vt) {
    case VT_BOOL:
      w->Key("answer").Bool(v->boolVal != VARIANT_FALSE);
      return;
    case VT_BSTR:
      w->Key("answer").String(v->bstrVal ? Narrow(v->bstrVal, SysStringLen(v->bstrVal))
                                         : std::string());
      return;
    case VT_R4:
      w->Key("answer").Number(v->fltVal);
      return;
    case VT_I4:
      w->Key("answer").Int(v->lVal);
      return;
    default:
      return;
  }
}

// The relays whose state differs from `from` to `to`; relays of an interlocking that was
// replaced in between are matched by name, and one that is new counts as dropped before.
template <class Set>
void Changes(const Set &fromRelays, const std::vector<bool> &from, const Set &toRelays,
             const std::vector<bool> &to, std::vector<std::string> *picked,
             std::vector<std::string> *dropped) {
  // The same list object means the same relays in the same order, so the states can be compared by
  // position.
  if (&fromRelays == &toRelays) {
    for (size_t i = 0; i < to.size(); i++)
      if (from[i] != to[i]) (to[i] ? picked : dropped)->push_back(toRelays.names[i]);
    return;
  }
  // Only relays of the new list are reported; one found in the old list alone appears in neither
  // output.
  std::map<std::string, bool> was;
  for (size_t i = 0; i < from.size(); i++) was[fromRelays.names[i]] = from[i];
  for (size_t i = 0; i < to.size(); i++) {
    auto it = was.find(toRelays.names[i]);
    bool before = it != was.end() && it->second;
    if (before != to[i]) (to[i] ? picked : dropped)->push_back(toRelays.names[i]);
  }
}

// The failed lamps of a signal, by the aspect each lights, as a list.
void LampsOut(JsonWriter *w, unsigned lampsOut) {
  w->BeginArray();
  for (Indication a :
       {Indication::kStop, Indication::kCallOn, Indication::kApproach, Indication::kClear})
    if (lampsOut & (1u << static_cast<int>(a))) w->String(IndicationText(a));
  w->End();
}

// A list of element numbers as the member `key`, when it has any.
void Numbers(JsonWriter *w, const char *key, const std::vector<int> &numbers) {
  if (numbers.empty()) return;
  w->Key(key).BeginArray();
  for (int n : numbers) w->Int(n);
  w->End();
}

// What the interlocking holds beyond its relays that a replay must set up again: the routes
// set, the tracks occupied by hand, the switches lying reverse or held by their key (those no
// route locks), the failures of the field equipment and the trains. Each member is written
// only when it has something.
void SetUp(JsonWriter *w, const Simulator &sim) {
  if (!sim.Loaded()) return;
  const Interlocking &il = sim.il();
  std::vector<std::string> routes;
  std::vector<int> hand, reverse, held, failed, undetected;
  std::vector<const Signal *> lamps;
  for (const Signal &g : il.signals()) {
    if (g.route != kNone) routes.push_back(il.RouteName(g.route));
    if (g.lampsOut != 0) lamps.push_back(&g);
  }
  for (const Section &s : il.sections()) {
    if (s.handOccupied) hand.push_back(s.number);
    if (s.failed) failed.push_back(s.number);
  }
  for (const Switch &sw : il.switches()) {
    if (sw.detectionLost) undetected.push_back(sw.number);
    if (sw.lockedBy != kNone) continue;
    if (sw.reverse) reverse.push_back(sw.number);
    if (sw.held) held.push_back(sw.number);
  }
  if (!routes.empty()) w->Key("routes").Strings(routes);
  Numbers(w, "hand", hand);
  Numbers(w, "reverse", reverse);
  Numbers(w, "held", held);
  Numbers(w, "failed", failed);
  Numbers(w, "undetected", undetected);
  if (!lamps.empty()) {
    w->Key("lamps_out").BeginArray();
    for (const Signal *g : lamps) {
      w->BeginObject().Key("signal").Int(g->number).Key("lamps");
      LampsOut(w, g->lampsOut);
      w->End();
    }
    w->End();
  }
  bool anyTrain = false;
  for (const auto &entry : sim.trains().All()) {
    const Train &t = entry.second;
    if (t.occupies.empty()) continue;
    if (!anyTrain) w->Key("trains").BeginArray();
    anyTrain = true;
    const Section &s = il.sections()[t.occupies.front()];
    double fromDown = t.dir == kUp ? t.head : s.length - t.head;
    w->BeginObject().Key("number").Int(t.number).Key("track").Int(s.number);
    w->Key("head").Number(fromDown).Key("dir").String(t.dir == kUp ? "up" : "down");
    w->Key("speed").Number(t.speed).Key("autopilot").Bool(t.autopilot).End();
  }
  if (anyTrain) w->End();
}

// Opens the line that ends a record: when, how, and after how many calls.
void BeginEnd(JsonWriter *w, double seconds, const std::string &how, long long calls) {
  w->BeginObject().Key("t").Int(Millis(seconds)).Key("end").String(how).Key("calls").Int(calls);
}

// The line that ends a record, with nothing more to say.
std::string EndLine(double seconds, const std::string &how, long long calls) {
  JsonWriter w;
  BeginEnd(&w, seconds, how, calls);
  return w.End().Text();
}

}  // namespace

Recorder::~Recorder() {
  if (!file_.IsOpen()) return;
  Write(EndLine(lastTime_, "quit", calls_), nullptr);
}

bool Recorder::Start(const std::string &path, const Simulator &sim, bool otherNameIfTaken,
                     std::string *err) {
  // "-2" and on go before the extension: record-...-123-2.jsonl.
  size_t dot = path.rfind('.');
  size_t sep = path.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) dot = path.size();
  std::string name = path, why;
  host::RecordFile::Opened opened = file_.Open(name, &why);
  for (int n = 2; otherNameIfTaken && opened == host::RecordFile::Opened::kExists && n <= 1000;
       n++) {
    name = path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
    why.clear();
    opened = file_.Open(name, &why);
  }
  if (opened != host::RecordFile::Opened::kOk) {
    *err = "Cannot record to " + name + ": " + why;
    return false;
  }
  path_ = name;
  failure_.clear();
  written_ = 0;
  calls_ = 0;
  last_ = Take(sim);
  std::vector<std::string> picked;
  for (size_t i = 0; i < last_.picked.size(); i++)
    if (last_.picked[i]) picked.push_back(last_.relays->names[i]);
  JsonWriter head;
  head.BeginObject().Key("record").String("qelma calls").Key("version").Int(kVersion);
  head.Key("t").Int(Millis(sim.Time())).Key("step_ms").Int(kStepMs);
  head.Key("layout").String(sim.Loaded() ? sim.LayoutName() : "").Key("picked").Strings(picked);
  SetUp(&head, sim);
  if (!Write(head.End().Text(), nullptr)) {
    *err = failure_;
    return false;
  }
  return true;
}

bool Recorder::Stop(const Simulator &sim, const char *how, std::string *err) {
  if (file_.IsOpen()) {
    // What time did after the last call (points coming over, trains running on), so that a
    // replay can check it too.
    JsonWriter end;
    BeginEnd(&end, sim.Time(), how, calls_);
    Snapshot now = Take(sim);
    if (last_.relays) {
      std::vector<std::string> picked, dropped;
      Changes(*last_.relays, last_.picked, *now.relays, now.picked, &picked, &dropped);
      if (!picked.empty() || !dropped.empty()) {
        end.Key("meanwhile");
        PickedAndDropped(&end, picked, dropped);
      }
    }
    Write(end.End().Text(), &sim);
    file_.Close();
  }
  relays_.reset();
  generation_ = -1;
  last_ = before_ = Snapshot();
  if (failure_.empty()) return true;
  *err = failure_;
  return false;
}

bool Recorder::Records(const Member &m, const Invocation &call) {
  return call.isPut || m.kind == MemberKind::kMethod;
}

Recorder::Snapshot Recorder::Take(const Simulator &sim) {
  const Interlocking &il = sim.il();
  // A new list is made rather than the old one altered, because earlier snapshots still share the
  // old one and Changes needs its names.
  if (sim.Generation() != generation_ || !relays_) {
    auto set = std::make_shared<RelaySet>();
    set->refs = EveryRelay(il);
    for (RelayRef r : set->refs) {
      set->names.push_back(RelayName(il, r));
      set->elements.push_back({RelayElementKind(r), RelayElementNumber(il, r)});
    }
    relays_ = set;
    generation_ = sim.Generation();
  }
  Snapshot s;
  s.relays = relays_;
  s.picked.reserve(relays_->refs.size());
  for (RelayRef r : relays_->refs) s.picked.push_back(RelayPicked(il, r));
  return s;
}

void Recorder::Before(const Simulator &sim) {
  before_ = Take(sim);
  beforeTime_ = sim.Time();
}

void Recorder::After(const Simulator &sim, const char *object, int number, const Member &m,
                     const Invocation &call, bool ok) {
  if (!file_.IsOpen() || !before_.relays) return;
  Snapshot after = Take(sim);
  lastTime_ = sim.Time();
  std::vector<std::string> picked, dropped, timePicked, timeDropped;
  Changes(*before_.relays, before_.picked, *after.relays, after.picked, &picked, &dropped);
  if (last_.relays)
    Changes(*last_.relays, last_.picked, *before_.relays, before_.picked, &timePicked,
            &timeDropped);

  // The elements the call touched: its own and each whose relays it changed. Their relays
  // are stated whole, as they stand after the call.
  // Sets, not lists: a Load that replaces the layout changes every relay, and the work stays
  // linear in the relays (a list looked up for each relay made it quadratic).
  const RelaySet &now = *after.relays;
  std::set<std::pair<std::string, int>> touched;
  if (number) touched.insert({object, number});
  std::unordered_set<std::string> changed(picked.begin(), picked.end());
  changed.insert(dropped.begin(), dropped.end());
  for (size_t i = 0; i < now.names.size(); i++)
    if (changed.count(now.names[i])) touched.insert(now.elements[i]);
  std::vector<std::string> nowPicked, nowDropped;
  for (size_t i = 0; i < now.names.size(); i++)
    if (touched.count(now.elements[i]))
      (after.picked[i] ? nowPicked : nowDropped).push_back(now.names[i]);

  JsonWriter record;
  record.BeginObject().Key("t").Int(Millis(beforeTime_)).Key("object").String(object);
  if (number) record.Key("number").Int(number);
  record.Key("member").String(m.name).Key("call").String(call.isPut ? "put" : "method");
  record.Key("args").BeginArray();
  std::string types = call.isPut ? std::string(1, m.putType) : ArgTypes(m);
  size_t given = call.isPut ? 1 : std::min(types.size(), call.args.size());  // optional ones
  for (size_t i = 0; i < given; i++) {
    if (!call.isPut && i < call.given.size() && !call.given[i])
      record.Null();  // left out
    else
      Arg(&record, types[i], call.isPut ? call.put : call.args[i]);
  }
  record.End();
  if (!call.named.empty()) {
    record.Key("named").BeginObject();
    for (const auto &n : call.named) record.Key(m.params[n.first - 1]).String(n.second);
    record.End();
  }
  record.Key("ok").Bool(ok);
  if (!ok) record.Key("error").String(call.err);
  if (ok) Answer(&record, call.result);
  if (!call.why.empty()) record.Key("why").String(call.why);
  record.Key("changed");
  PickedAndDropped(&record, picked, dropped);
  record.Key("meanwhile");
  PickedAndDropped(&record, timePicked, timeDropped);
  record.Key("state");
  PickedAndDropped(&record, nowPicked, nowDropped);
  record.End();
  std::string line = record.Text();
  if (!Write(line, &sim, true)) return;
  calls_++;
  last_ = after;
  before_ = Snapshot();
}

bool Recorder::Write(const std::string &line, const Simulator *sim, bool isCall) {
  if (!file_.IsOpen()) return false;
  if (isCall && written_ + line.size() + 1 > limit_) {
    // The end line is short; it may take the record a little past its limit.
    std::string end = EndLine(lastTime_, "limit", calls_) + "\n";
    std::string why;
    if (!file_.Write(end, &why)) {
      Fail(sim, "Recording to " + path_ + " failed: " + why);
      return false;
    }
    Fail(sim, "Recording to " + path_ + " stopped at its size limit of " + std::to_string(limit_) +
                  " bytes");
    return false;
  }
  // A line at a time, straight to the file, so a record cut short by a crash still reads
  // line by line.
  std::string why;
  if (!file_.Write(line + "\n", &why)) {
    Fail(sim, "Recording to " + path_ + " failed: " + why);
    return false;
  }
  written_ += line.size() + 1;
  return true;
}

void Recorder::Fail(const Simulator *sim, const std::string &why) {
  file_.Close();
  if (failure_.empty()) failure_ = why;
  if (sim) sim->Log(why + "; the recording ends there");
}

}  // namespace sim
