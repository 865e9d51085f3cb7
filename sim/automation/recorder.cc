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

std::string Quote(const std::string &s) { return JsonString(s); }

// A number as JSON: the shortest text that reads back as the same double; null when it is
// not finite, which JSON cannot say.
std::string Number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[40];
  for (int precision = 1; precision <= 17; precision++) {
    snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string Millis(double seconds) { return std::to_string(std::llround(seconds * 1000)); }

std::string Names(const std::vector<std::string> &names) { return JsonStrings(names); }

std::string PickedAndDropped(const std::vector<std::string> &picked,
                             const std::vector<std::string> &dropped) {
  return JsonObject().Add("picked", Names(picked)).Add("dropped", Names(dropped)).Text();
}

// A coerced argument by its type letter (dispatch.h); a by-reference cell as it is now.
std::string ArgJson(char type, const Value &v) {
  switch (type) {
    case 'I':
      return std::to_string(v.i);
    case 'B':
      return v.b ? "true" : "false";
    case 'S':
      return Quote(v.s);
    case 'D':
      return Number(v.d);
    case 'R':
      return v.ref ? std::to_string(*v.ref) : "null";
  }
  return "null";
}

// What a call answered, when it answered a value a record can hold.
std::string AnswerJson(const VARIANT *v) {
  if (!v) return "";
  switch (v->vt) {
    case VT_BOOL:
      return v->boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_BSTR:
      return Quote(v->bstrVal ? Narrow(v->bstrVal, SysStringLen(v->bstrVal)) : std::string());
    case VT_R4:
      return Number(v->fltVal);
    case VT_I4:
      return std::to_string(v->lVal);
    default:
      return "";
  }
}

// The relays whose state differs from `from` to `to`; relays of an interlocking that was
// replaced in between are matched by name, and one that is new counts as dropped before.
template <class Set>
void Changes(const Set &fromRelays, const std::vector<bool> &from, const Set &toRelays,
             const std::vector<bool> &to, std::vector<std::string> *picked,
             std::vector<std::string> *dropped) {
  if (&fromRelays == &toRelays) {
    for (size_t i = 0; i < to.size(); i++)
      if (from[i] != to[i]) (to[i] ? picked : dropped)->push_back(toRelays.names[i]);
    return;
  }
  std::map<std::string, bool> was;
  for (size_t i = 0; i < from.size(); i++) was[fromRelays.names[i]] = from[i];
  for (size_t i = 0; i < to.size(); i++) {
    auto it = was.find(toRelays.names[i]);
    bool before = it != was.end() && it->second;
    if (before != to[i]) (to[i] ? picked : dropped)->push_back(toRelays.names[i]);
  }
}

// The failed lamps of a signal, by the aspect each lights, as a JSON list.
std::string LampsOut(unsigned lampsOut) {
  std::string out;
  for (Indication a :
       {Indication::kStop, Indication::kCallOn, Indication::kApproach, Indication::kClear})
    if (lampsOut & (1u << static_cast<int>(a)))
      out += (out.empty() ? "" : ",") + Quote(IndicationText(a));
  return "[" + out + "]";
}

// What the interlocking holds beyond its relays that a replay must set up again: the routes
// set, the tracks occupied by hand, the switches lying reverse or held by their key (those no
// route locks), the failures of the field equipment and the trains. Each field is written
// only when it has something.
std::string SetUp(const Simulator &sim) {
  if (!sim.Loaded()) return "";
  const Interlocking &il = sim.il();
  std::string routes, hand, reverse, held, failed, undetected, lamps, trains;
  auto add = [](std::string *list, const std::string &item) {
    *list += (list->empty() ? "" : ",") + item;
  };
  for (const Signal &g : il.signals()) {
    if (g.route != kNone) add(&routes, Quote(il.RouteName(g.route)));
    if (g.lampsOut != 0)
      add(&lamps,
          "{\"signal\":" + std::to_string(g.number) + ",\"lamps\":" + LampsOut(g.lampsOut) + "}");
  }
  for (const Section &s : il.sections()) {
    if (s.handOccupied) add(&hand, std::to_string(s.number));
    if (s.failed) add(&failed, std::to_string(s.number));
  }
  for (const Switch &w : il.switches()) {
    if (w.detectionLost) add(&undetected, std::to_string(w.number));
    if (w.lockedBy != kNone) continue;
    if (w.reverse) add(&reverse, std::to_string(w.number));
    if (w.held) add(&held, std::to_string(w.number));
  }
  for (const auto &entry : sim.trains().All()) {
    const Train &t = entry.second;
    if (t.occupies.empty()) continue;
    const Section &s = il.sections()[t.occupies.front()];
    double fromDown = t.dir == kUp ? t.head : s.length - t.head;
    trains += std::string(trains.empty() ? "" : ",") + "{\"number\":" + std::to_string(t.number) +
              ",\"track\":" + std::to_string(s.number) + ",\"head\":" + Number(fromDown) +
              ",\"dir\":" + (t.dir == kUp ? "\"up\"" : "\"down\"") +
              ",\"speed\":" + Number(t.speed) +
              ",\"autopilot\":" + (t.autopilot ? "true" : "false") + "}";
  }
  std::string out;
  if (!routes.empty()) out += ",\"routes\":[" + routes + "]";
  if (!hand.empty()) out += ",\"hand\":[" + hand + "]";
  if (!reverse.empty()) out += ",\"reverse\":[" + reverse + "]";
  if (!held.empty()) out += ",\"held\":[" + held + "]";
  if (!failed.empty()) out += ",\"failed\":[" + failed + "]";
  if (!undetected.empty()) out += ",\"undetected\":[" + undetected + "]";
  if (!lamps.empty()) out += ",\"lamps_out\":[" + lamps + "]";
  if (!trains.empty()) out += ",\"trains\":[" + trains + "]";
  return out;
}

}  // namespace

Recorder::~Recorder() {
  if (!file_.IsOpen()) return;
  Write(
      "{\"t\":" + Millis(lastTime_) + ",\"end\":\"quit\",\"calls\":" + std::to_string(calls_) + "}",
      nullptr);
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
  if (!Write("{\"record\":\"qelma calls\",\"version\":" + std::to_string(kVersion) +
                 ",\"t\":" + Millis(sim.Time()) + ",\"step_ms\":" + std::to_string(kStepMs) +
                 ",\"layout\":" + Quote(sim.Loaded() ? sim.LayoutName() : "") +
                 ",\"picked\":" + Names(picked) + SetUp(sim) + "}",
             nullptr)) {
    *err = failure_;
    return false;
  }
  return true;
}

bool Recorder::Stop(const Simulator &sim, const char *how, std::string *err) {
  if (file_.IsOpen()) {
    // What time did after the last call (points coming over, trains running on), so that a
    // replay can check it too.
    std::string meanwhile;
    Snapshot now = Take(sim);
    if (last_.relays) {
      std::vector<std::string> picked, dropped;
      Changes(*last_.relays, last_.picked, *now.relays, now.picked, &picked, &dropped);
      if (!picked.empty() || !dropped.empty())
        meanwhile = ",\"meanwhile\":" + PickedAndDropped(picked, dropped);
    }
    Write("{\"t\":" + Millis(sim.Time()) + ",\"end\":" + Quote(how) +
              ",\"calls\":" + std::to_string(calls_) + meanwhile + "}",
          &sim);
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

  std::vector<std::string> args;
  std::string types = call.isPut ? std::string(1, m.putType) : ArgTypes(m);
  size_t given = call.isPut ? 1 : std::min(types.size(), call.args.size());  // optional ones
  for (size_t i = 0; i < given; i++) {
    bool left = !call.isPut && i < call.given.size() && !call.given[i];
    args.push_back(left ? std::string("null")
                        : ArgJson(types[i], call.isPut ? call.put : call.args[i]));
  }
  JsonObject named;
  for (const auto &n : call.named) named.Add(m.params[n.first - 1], Quote(n.second));

  JsonObject record;
  record.Add("t", Millis(beforeTime_)).Add("object", Quote(object));
  if (number) record.Add("number", std::to_string(number));
  record.Add("member", Quote(m.name)).Add("call", call.isPut ? "\"put\"" : "\"method\"");
  record.Add("args", JsonArray(args));
  if (!call.named.empty()) record.Add("named", named.Text());
  record.Add("ok", ok ? "true" : "false");
  if (!ok) record.Add("error", Quote(call.err));
  std::string answer = ok ? AnswerJson(call.result) : "";
  if (!answer.empty()) record.Add("answer", answer);
  if (!call.why.empty()) record.Add("why", Quote(call.why));
  record.Add("changed", PickedAndDropped(picked, dropped))
      .Add("meanwhile", PickedAndDropped(timePicked, timeDropped))
      .Add("state", PickedAndDropped(nowPicked, nowDropped));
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
    std::string end = "{\"t\":" + Millis(lastTime_) +
                      ",\"end\":\"limit\",\"calls\":" + std::to_string(calls_) + "}\n";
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
