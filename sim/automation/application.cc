// The application object's members and the class object that hands it out.
#include "sim/automation/dispatch.h"
#include "sim/automation/failure_members.h"
#include "sim/automation/interfaces.h"
#include "sim/automation/objects.h"
#include "sim/automation/recorder.h"
#include "sim/host/host.h"
#include "sim/layout/loader.h"
#include "sim/model/clock.h"
#include "sim/model/decimal.h"
#include "sim/model/reasons.h"
#include "sim/model/relays.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

// The text of a file, for its digest; empty when it cannot be read.
std::string FileText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool AppQuit(Target &t, Invocation &) {
  t.sim->Log("quit");
  t.sim->quit = true;
  if (t.sim->onQuit) t.sim->onQuit();
  return true;
}

bool AppLoad(Target &t, Invocation &call) {
  const std::string &path = call.args[0].s;
  t.sim->Log("load " + path);
  // Parsed fully first: on failure the interlocking in use stays as it was.
  std::unique_ptr<Interlocking> il = LoadLayout(path, &call.err);
  if (!il) {
    call.code = kBadLayout;
    return false;
  }
  if (t.sim->coverage.active()) t.sim->coverage.NextLayout(path, TextDigest(FileText(path)));
  t.sim->Use(std::move(il), path);
  return true;
}

bool AppRemark(Target &t, Invocation &call) {
  t.sim->Remark(call.args[0].s);
  return true;
}

bool AppShowStops(Target &t, Invocation &call) {
  bool known = t.sim->ShowStops(call.args[0].s);
  if (!known) call.why = "ShowStops takes always, never or tripping, not '" + call.args[0].s + "'";
  call.declined = !known;
  SetBool(call.result, known);
  return true;
}

bool AppWindow(Target &t, Invocation &call) {
  bool known = t.sim->Window(call.args[0].s);
  if (!known) call.why = "Window takes maximize, minimize or restore, not '" + call.args[0].s + "'";
  call.declined = !known;
  SetBool(call.result, known);
  return true;
}

// Why: the reason for this client's last call that was refused or answered no (an Initiate
// that lit nothing, an exit not lit, an error), or "" when there was none; it reads the
// reason kept for the client and changes nothing.
bool AppWhy(Target &t, Invocation &call) {
  SetString(call.result, t.client ? t.client->why : "");
  return true;
}

bool AppRelayState(Target &t, Invocation &call) {
  bool picked = false;
  if (!RelayState(t.sim->il(), call.args[0].s, &picked, &call.err)) {
    // A name that is not a relay name at all is a bad value; a well-formed one names
    // nothing, or nothing is loaded.
    bool malformed = call.err.compare(0, 12, "Relay name '") == 0;
    call.code = malformed ? kBadValue : LookupError(*t.sim);
    return false;
  }
  SetBool(call.result, picked);
  return true;
}

// RelayReason(name): why the relay stands as it does, as a sentence that begins with its name
// and state ("12DR is dropped: signal 12 shows APPROACH: signal 16 shows STOP ahead"); a name
// RelayState refuses is refused alike.
bool AppRelayReason(Target &t, Invocation &call) {
  std::string why = RelayReason(t.sim->il(), call.args[0].s, &call.err);
  if (why.empty()) {
    bool malformed = call.err.compare(0, 12, "Relay name '") == 0;
    call.code = malformed ? kBadValue : LookupError(*t.sim);
    return false;
  }
  SetString(call.result, why);
  return true;
}

// TrainPlaces: where each train is, one line each, by train number; "" when there is none.
bool AppTrainPlaces(Target &t, Invocation &call) {
  std::string text;
  for (const auto &train : t.sim->trains().All())
    text += (text.empty() ? "" : "\n") + TrainPlace(t.sim->il(), train.second);
  SetString(call.result, text);
  return true;
}

// RelayStates(names): the states of many relays in one call, for a client that reads the
// whole interlocking after each step: one character a name, 1 picked and 0 dropped. Names
// are separated by blanks; the first that RelayState refuses is refused with its reason.
bool AppRelayStates(Target &t, Invocation &call) {
  const std::string &names = call.args[0].s;
  std::string states;
  for (size_t at = 0; at < names.size();) {
    if (names[at] == ' ') {
      at++;
      continue;
    }
    size_t end = names.find(' ', at);
    if (end == std::string::npos) end = names.size();
    bool picked = false;
    if (!RelayState(t.sim->il(), names.substr(at, end - at), &picked, &call.err)) return false;
    states += picked ? '1' : '0';
    at = end;
  }
  SetString(call.result, states);
  return true;
}

bool AppCancelAll(Target &t, Invocation &) {
  for (size_t i = 0; i < t.sim->il().signals().size(); i++)
    t.sim->coverage.SignalCancelled(t.sim->il(), (int)i);
  t.sim->il().CancelAll();
  t.sim->Log("cancel all signals");
  return true;
}

bool AppKillAll(Target &t, Invocation &) {
  t.sim->trains().KillAll();
  t.sim->Log("kill all trains");
  return true;
}

bool AppNormalAll(Target &t, Invocation &) {
  t.sim->il().NormalAll();
  t.sim->Log("normal all switches");
  return true;
}

bool AppSysDirectory(Target &t, Invocation &call) {
  SetString(call.result, t.sim->sysDirectory);
  return true;
}

// The serve loop's tick: a frozen clock driven by AdvanceClock moves the model in the same
// steps as the running clock, so a scripted wait gives the same result on any machine.
const int kClockStepMs = 50;
const int kMaxAdvanceMs = kMaxClockAdvanceMs;

// Everything a client can change goes back to how a fresh simulator starts; the recording
// running ends first, as at QUIT.
bool AppReset(Target &t, Invocation &) {
  Simulator &s = *t.sim;
  std::string lost;  // a failure was logged when it happened
  if (s.recorder) s.recorder->Stop(s, "reset", &lost);
  s.recorder.reset();
  s.Reset();
  return true;
}

bool AppAdvanceClock(Target &t, Invocation &call) {
  int ms = call.args[0].i;
  if (ms < 0 || ms > kMaxAdvanceMs) {
    call.err = "AdvanceClock takes milliseconds from 0 to " + std::to_string(kMaxAdvanceMs) +
               ", not " + std::to_string(ms);
    call.code = kBadValue;
    return false;
  }
  for (; ms > 0; ms -= kClockStepMs)
    t.sim->Advance((ms < kClockStepMs ? ms : kClockStepMs) / 1000.0);
  return true;
}

// CoverageMark(label): start or go on recording coverage (sim/model/coverage.h); the label
// names the client's place in its script. CoverageReport: the record as JSON, which ends it.
bool AppCoverageMark(Target &t, Invocation &call) {
  t.sim->coverage.Mark(call.args[0].s);
  return true;
}

bool AppCoverageReport(Target &t, Invocation &call) {
  SetString(call.result, t.sim->coverage.Take());
  return true;
}

template <ElementKind kind>
bool AppElement(Target &t, Invocation &call) {
  int n = call.args[0].i;
  bool found = true;
  switch (kind) {
    case ElementKind::kSignal:
      found = t.sim->Signal(n, &call.err) != kNone;
      break;
    case ElementKind::kExitLight:
      found = t.sim->ExitLight(n, &call.err) != kNone;
      break;
    case ElementKind::kTrack:
      found = t.sim->Track(n, &call.err) != kNone;
      break;
    case ElementKind::kSwitch:
      found = t.sim->Switch(n, &call.err) != kNone;
      break;
    case ElementKind::kTrain:
      found = t.sim->Train(n, &call.err) != nullptr;
      break;
  }
  if (!found) {
    call.code = LookupError(*t.sim);
    return false;
  }
  SetDispatch(call.result, NewElement(kind, t.sim, n, t.client));
  return true;
}

// The relay kinds of each element kind, as RelayState reads them (sim/model/relays.cc);
// the automation tests check that every name listed here is a relay RelayState knows.
const char *const kSignalRelays[] = {"HR", "DR", "COR", "INR", "RSR", "FLR", "ASR", nullptr};
const char *const kExitRelays[] = {"NXR", "ESR", nullptr};
const char *const kSwitchRelays[] = {"NWK", "RWK", "LK", "HK", nullptr};
const char *const kTrackRelays[] = {"TR", "RR", nullptr};

// The elements' numbers in ascending order, or with `relays` each number's relay names.
template <class Element>
void AddNumbers(const std::vector<Element> &elements, const char *const *relays,
                std::vector<std::string> *names) {
  std::vector<int> numbers;
  for (const Element &e : elements) numbers.push_back(e.number);
  std::sort(numbers.begin(), numbers.end());
  for (int n : numbers) {
    if (!relays) names->push_back(std::to_string(n));
    for (const char *const *r = relays; r && *r; r++) names->push_back(std::to_string(n) + *r);
  }
}

// ElementNames(kind): the numbers of the loaded interlocking's elements of one kind (Signal,
// ExitLight, Track, Switch, Train), its routes as "signal-exit" (Route), or its relay names
// (Relay), one blank between each.
// Clients use it to complete what a user types.
bool AppElementNames(Target &t, Invocation &call) {
  const std::string &kind = call.args[0].s;
  const Interlocking &il = t.sim->il();
  std::vector<std::string> names;
  if (AsciiEqualNoCase(kind, "Signal")) {
    AddNumbers(il.signals(), nullptr, &names);
  } else if (AsciiEqualNoCase(kind, "ExitLight")) {
    AddNumbers(il.exits(), nullptr, &names);
  } else if (AsciiEqualNoCase(kind, "Track")) {
    AddNumbers(il.sections(), nullptr, &names);
  } else if (AsciiEqualNoCase(kind, "Switch")) {
    AddNumbers(il.switches(), nullptr, &names);
  } else if (AsciiEqualNoCase(kind, "Train")) {
    for (const auto &train : t.sim->trains().All()) names.push_back(std::to_string(train.first));
  } else if (AsciiEqualNoCase(kind, "Route")) {
    // "12-14": signal and exit, by signal then exit, for completing ROUTE's second number.
    std::vector<std::pair<int, int>> routes;
    for (const auto &r : il.routes())
      routes.push_back({il.signals()[r.signal].number, il.exits()[r.exit].number});
    std::sort(routes.begin(), routes.end());
    for (const auto &r : routes)
      names.push_back(std::to_string(r.first) + "-" + std::to_string(r.second));
  } else if (AsciiEqualNoCase(kind, "Relay")) {
    AddNumbers(il.signals(), kSignalRelays, &names);
    AddNumbers(il.exits(), kExitRelays, &names);
    AddNumbers(il.switches(), kSwitchRelays, &names);
    AddNumbers(il.sections(), kTrackRelays, &names);
  } else {
    call.err =
        "ElementNames kind must be Signal, ExitLight, Track, Switch, Train, Route or Relay, not '" +
        kind + "'";
    call.code = kBadValue;
    return false;
  }
  std::string text;
  for (const std::string &name : names) text += (text.empty() ? "" : " ") + name;
  SetString(call.result, text);
  return true;
}

// A number for an option: the whole text, decimal, finite.
bool ParseNumber(const std::string &text, double *v) {
  if (text.empty() || text.size() > 40) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  char *end = nullptr;
  return ReadDecimal(text.c_str(), v, &end) && end && *end == 0;
}

// Creates the train the call asks for; its number in *number. Positional arguments from
// `firstOption` on are the options in the order of kTrainOptions.
bool CreateTrain(Target &t, Invocation &call, size_t firstOption, int *number) {
  Simulator &s = *t.sim;
  int start = s.Track(call.args[0].i, &call.err);
  if (start == kNone) {
    call.code = LookupError(s);
    return false;
  }
  double speed = kDefaultSpeed;
  bool autopilot = true;
  PanelState panel = PanelState::kRest;
  int id = 0;
  bool seen[4] = {false, false, false, false};
  // NewTrain also takes the options in their order as optional arguments after the track.
  std::vector<std::pair<DISPID, std::string>> options;
  for (size_t k = firstOption; k < call.args.size(); k++)
    if (call.given[k]) options.push_back({(DISPID)(k - firstOption + 1), call.args[k].s});
  options.insert(options.end(), call.named.begin(), call.named.end());
  for (const auto &opt : options) {
    const std::string &v = opt.second;
    std::string name = kTrainOptions[opt.first - 1];
    if (seen[opt.first - 1]) {
      call.err = "Train option " + name + " is given twice";
      call.code = kBadValue;
      return false;
    }
    seen[opt.first - 1] = true;
    double num = 0;
    bool ok = true;
    switch (opt.first) {
      case 1:
        ok = ParseNumber(v, &num) && num >= 0 && num <= kMaxSpeed;
        speed = num;
        break;
      case 2:
        ok = ParsePanel(v, &panel);
        break;
      case 3:
        ok = ParseNumber(v, &num) && num >= 1 && num <= 999999999 && num == (int)num;
        id = ok ? (int)num : 0;
        break;
      case 4:
        ok = AsciiEqualNoCase(v, "AUTO") || AsciiEqualNoCase(v, "MANUAL");
        autopilot = AsciiEqualNoCase(v, "AUTO");
        break;
    }
    if (!ok) {
      static const char *kExpected[] = {"a speed from 0 to 1000 m/s", "MIN, REST or HIDE",
                                        "a positive whole train number", "AUTO or MANUAL"};
      call.err =
          "Train option " + name + " must be " + kExpected[opt.first - 1] + ", not '" + v + "'";
      call.code = kBadValue;
      return false;
    }
  }
  if (!s.trains().Create(start, id, speed, autopilot, panel, number, &call.err)) return false;
  s.Log("created train " + std::to_string(*number) + " on track " + std::to_string(call.args[0].i) +
        (autopilot ? ", autopilot" : ", manual"));
  return true;
}

// CREATETRAIN(start, cell, [speed, panel, id, control mode]): the new number in the
// by-reference cell.
bool AppCreateTrain(Target &t, Invocation &call) {
  int number = 0;
  if (!CreateTrain(t, call, 2, &number)) return false;
  StoreNumber(call.args[1], number);
  return true;
}

// NewTrain(start, [speed, panel, id, control mode]): the same train creation, the new number
// as the call's result, for languages that have no by-reference argument (JScript); the
// options also by position, for languages that have no named arguments (VBScript, JScript).
bool AppNewTrain(Target &t, Invocation &call) {
  int number = 0;
  if (!CreateTrain(t, call, 1, &number)) return false;
  SetLong(call.result, number);
  return true;
}

// A path a recording may be written to: absolute, since the simulator's current folder is
// not its client's.
bool IsAbsolutePath(const std::string &path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// A new file in the log folder, named for the time: record-YYYYMMDD-HHMMSS-mmm.jsonl.
std::string DefaultRecordPath(std::string *err) {
  std::string why, folder = host::LogFolder(&why);
  if (folder.empty()) {
    *err = "Cannot record to the log folder: " + why;
    return "";
  }
  std::string stamp;
  for (char c : host::LocalTimeStamp()) {
    if (c >= '0' && c <= '9') stamp += c;
    if (stamp.size() == 8 || stamp.size() == 15) stamp += '-';
  }
  return folder + "/record-" + stamp + ".jsonl";
}

// Record([path]): records every call that changes the simulation, from every client, to
// `path` (absolute), or without one (or with "") to a new file in the log folder; answers the
// path.
bool AppRecord(Target &t, Invocation &call) {
  Simulator &s = *t.sim;
  if (s.recorder && s.recorder->Active()) {
    call.err = "Already recording to " + s.recorder->Path() + "; StopRecording first";
    return false;
  }
  std::string path = call.args.empty() || !call.given[0] ? "" : call.args[0].s;
  bool named = !path.empty();
  if (!named) {
    path = DefaultRecordPath(&call.err);
    if (path.empty()) return false;
  } else if (!IsAbsolutePath(path)) {
    call.err = "Record needs an absolute path, not '" + path + "'";
    return false;
  }
  // A name of the simulator's own making that is taken (two recordings begun in one
  // millisecond) gets a suffix; a name the client gave is refused when it holds a file.
  auto recorder = std::make_shared<Recorder>();
  if (!recorder->Start(path, s, !named, &call.err)) return false;
  path = recorder->Path();
  s.recorder = recorder;
  s.Log("recording to " + path);
  s.Changed();
  SetString(call.result, path);
  return true;
}

// StopRecording: ends the recording; answers the path it was written to.
bool AppStopRecording(Target &t, Invocation &call) {
  Simulator &s = *t.sim;
  if (!s.recorder || (!s.recorder->Active() && s.recorder->Failure().empty())) {
    call.err = "Not recording";
    return false;
  }
  // A recording that failed or met its limit says so here, once, and is then over.
  std::string path = s.recorder->Path();
  bool stopped = s.recorder->Stop(s, "stop", &call.err);
  s.recorder.reset();
  s.Changed();
  if (!stopped) return false;
  s.Log("recorded to " + path);
  s.Changed();
  SetString(call.result, path);
  return true;
}

// Recording: the path being recorded to, or "" when none is.
bool AppRecording(Target &t, Invocation &call) {
  const Simulator &s = *t.sim;
  if (s.recorder && !s.recorder->Failure().empty()) {
    call.err = s.recorder->Failure();
    return false;
  }
  SetString(call.result, s.recorder && s.recorder->Active() ? s.recorder->Path() : "");
  return true;
}

// Status(format): the state as `qelma /status` prints it, "text" (tables of the signals,
// switches, occupied sections and trains) or "json" (the view's snapshot), in any case.
bool AppStatus(Target &t, Invocation &call) {
  const std::string &format = call.args[0].s;
  bool json = AsciiEqualNoCase(format, "json");
  if (!json && !AsciiEqualNoCase(format, "text")) {
    call.err = "Status takes text or json, not '" + format + "'";
    call.code = kBadValue;
    return false;
  }
  if (!t.sim->status) {
    call.err = "This simulator gives no status";
    return false;
  }
  SetString(call.result, t.sim->status(json));
  return true;
}

// The handlers of the members members.cc describes.
const Binding kAppMembers[] = {
    {"QUIT", AppQuit},
    {"Load", AppLoad},
    {"Remark", AppRemark},
    {"ShowStops", AppShowStops},
    {"Window", AppWindow},
    {"RelayState", AppRelayState},
    {"CancelAllSignals", AppCancelAll},
    {"KillAllTrains", AppKillAll},
    {"NormalAllSwitches", AppNormalAll},
    {"SysDirectory", AppSysDirectory},
    {"Signal", AppElement<ElementKind::kSignal>},
    {"ExitLight", AppElement<ElementKind::kExitLight>},
    {"Track", AppElement<ElementKind::kTrack>},
    {"Switch", AppElement<ElementKind::kSwitch>},
    {"Train", AppElement<ElementKind::kTrain>},
    {"CREATETRAIN", AppCreateTrain},
    {"AdvanceClock", AppAdvanceClock},
    {"ElementNames", AppElementNames},
    {"NewTrain", AppNewTrain},
    {"CoverageMark", AppCoverageMark},
    {"CoverageReport", AppCoverageReport},
    {"Record", AppRecord},
    {"StopRecording", AppStopRecording},
    {"Recording", AppRecording},
    {"Reset", AppReset},
    {"RelayStates", AppRelayStates},
    {"Why", AppWhy},
    {"Status", AppStatus},
    {"RelayReason", AppRelayReason},
    {"TrainPlaces", AppTrainPlaces},
    {"RepairAll", AppRepairAll},
};

class ClassFactory : public RefCounted<IClassFactory> {
 public:
  explicit ClassFactory(std::shared_ptr<Simulator> sim) : sim_(std::move(sim)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    return QueryAs(riid, IID_IClassFactory, ppv);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch *app = NewApplication(sim_);
    HRESULT hr = app->QueryInterface(riid, ppv);
    app->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<Simulator> sim_;
};

}  // namespace

IDispatch *NewApplication(std::shared_ptr<Simulator> sim) {
  static const MemberTable kTable =
      BindMembers("App", kAppMembers, sizeof kAppMembers / sizeof kAppMembers[0], kApplicationType,
                  kIidApplication);
  return new DispatchObject(kTable, Target{std::move(sim), 0, std::make_shared<Client>()});
}

IClassFactory *NewClassFactory(std::shared_ptr<Simulator> sim) {
  return new ClassFactory(std::move(sim));
}

}  // namespace sim
