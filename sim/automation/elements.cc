// Members of the signal, exit light, track, switch and train objects. Every call looks its
// element up again by number, so an object outlives a reload safely: it then names an element
// that may no longer exist, which is an error like any unknown number.
#include "sim/automation/dispatch.h"
#include "sim/automation/failure_members.h"
#include "sim/automation/interfaces.h"
#include "sim/automation/objects.h"
#include "sim/model/reasons.h"

namespace sim {

namespace {

using Lookup = int (Simulator::*)(int, std::string *) const;

// The index of the element the target names, found by `lookup`; kNone, with the call's error
// set, when the loaded interlocking has no such element.
int Element(Target &t, Invocation &call, Lookup lookup) {
  int idx = ((*t.sim).*lookup)(t.number, &call.err);
  // The code tells a missing layout from a missing element; left at 0 it would reach the script as
  // kRefused.
  if (idx == kNone) call.code = LookupError(*t.sim);
  return idx;
}

std::string SignalName(const Target &t) { return "signal " + std::to_string(t.number); }

// ---- Signals ---------------------------------------------------------------------------

bool SigInitiated(Target &t, Invocation &call) {
  // The signal, exit light, track and switch handlers share this shape: on kNone, Element has
  // already filled in err and code. The index is good for this call only.
  int g = Element(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  Interlocking &il = t.sim->il();
  SetBool(call.result, il.Initiated(g));
  return true;
}

bool SigInitiate(Target &t, Invocation &call) {
  int g = Element(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  Interlocking &il = t.sim->il();
  bool asked = il.signals()[g].route == kNone;  // a signal with its route set offers nothing
  bool lit = il.Initiate(g);
  if (asked) t.sim->coverage.SignalInitiated(il, g);
  call.why = lit ? UnlitRoutes(il, g) : WhyNothingLit(il, g);
  call.declined = !lit;
  std::string exits;
  for (int x : il.signals()[g].lit) exits += " " + std::to_string(il.exits()[x].number);
  t.sim->Log("initiate " + SignalName(t) + (lit ? ": lit exit" + exits : ": no exit can light"));
  SetBool(call.result, lit);
  return true;
}

bool SigCancel(Target &t, Invocation &call) {
  int g = Element(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  Interlocking &il = t.sim->il();
  // Coverage is told before Cancel, while the interlocking still holds the state that is about to
  // be cancelled.
  t.sim->coverage.SignalCancelled(il, g);
  il.Cancel(g);
  t.sim->Log("cancel " + SignalName(t));
  return true;
}

bool SigFleet(Target &t, Invocation &call) {
  int g = Element(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  Interlocking &il = t.sim->il();
  il.Fleet(g);
  t.sim->Log("fleet " + SignalName(t));
  return true;
}

bool SigUnFleet(Target &t, Invocation &call) {
  int g = Element(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  Interlocking &il = t.sim->il();
  il.UnFleet(g);
  t.sim->Log("unfleet " + SignalName(t));
  return true;
}

bool SigAspect(Target &t, Invocation &call) {
  int g = Element(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  Interlocking &il = t.sim->il();
  SetString(call.result, il.Aspect(g));
  return true;
}

// args[0] needs no check: the table's "B" has no bar, so the base refuses a call without it.
bool SigFullSigWin(Target &t, Invocation &call) {
  int g = Element(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  Interlocking &il = t.sim->il();
  il.ShowFullWindow(g, call.args[0].b);
  t.sim->Log(std::string(call.args[0].b ? "show" : "hide") + " full display of " + SignalName(t));
  return true;
}

const Binding kSignalMembers[] = {
    {"Initiated", SigInitiated},   {"Initiate", SigInitiate}, {"Cancel", SigCancel},
    {"Fleet", SigFleet},           {"UnFleet", SigUnFleet},   {"Aspect", SigAspect},
    {"FullSigWin", SigFullSigWin}, {"Fail", SigFail},         {"Repair", SigRepair},
    {"Failed", SigFailed},
};

// ---- Exit lights -------------------------------------------------------------------------

bool ExitLit(Target &t, Invocation &call) {
  int x = Element(t, call, &Simulator::ExitLight);
  if (x == kNone) return false;
  Interlocking &il = t.sim->il();
  bool lit = il.Lit(x);
  if (!lit) call.why = WhyNotLit(il, x);
  call.declined = !lit;
  SetBool(call.result, lit);
  return true;
}

bool ExitPress(Target &t, Invocation &call) {
  int x = Element(t, call, &Simulator::ExitLight);
  if (x == kNone) return false;
  Interlocking &il = t.sim->il();
  const std::vector<int> &by = il.exits()[x].litBy;
  std::string from =
      by.empty() ? "" : " from signal " + std::to_string(il.signals()[by.back()].number);
  bool lit = il.Lit(x);
  bool set = il.Exit(x, &call.err);
  if (!set && !lit) call.why = WhyNotLit(il, x);
  t.sim->coverage.ExitPressed(il, x, !set);
  if (!set) return false;
  t.sim->Log("exit " + std::to_string(t.number) + " pressed: route" + from + " set");
  return true;
}

const Binding kExitMembers[] = {
    {"Lit", ExitLit},
    {"Exit", ExitPress},
};

// ---- Tracks ------------------------------------------------------------------------------

bool TrackOccupied(Target &t, Invocation &call) {
  int s = Element(t, call, &Simulator::Track);
  if (s == kNone) return false;
  Interlocking &il = t.sim->il();
  // One handler serves get and put. A put goes through SetHandOccupied and a get asks Occupied(),
  // so do not count on a get returning the value last put.
  if (call.isPut) {
    il.SetHandOccupied(s, call.put.b);
    t.sim->Log(std::string(call.put.b ? "occupy" : "vacate") + " track " +
               std::to_string(t.number));
    return true;
  }
  SetBool(call.result, il.sections()[s].Occupied());
  return true;
}

bool TrackRouted(Target &t, Invocation &call) {
  int s = Element(t, call, &Simulator::Track);
  if (s == kNone) return false;
  Interlocking &il = t.sim->il();
  SetBool(call.result, il.sections()[s].setRoute != kNone);
  return true;
}

const Binding kTrackMembers[] = {
    {"Occupied", TrackOccupied}, {"Routed", TrackRouted}, {"Fail", TrackFail},
    {"Repair", TrackRepair},     {"Failed", TrackFailed},
};

// ---- Switches ----------------------------------------------------------------------------

bool SwThrow(Target &t, Invocation &call) {
  int w = Element(t, call, &Simulator::Switch);
  if (w == kNone) return false;
  Interlocking &il = t.sim->il();
  // The first argument picks reverse (true) or normal (false), the second says the key is held:
  // true, false on switch 5 logs "switch 5 reverse".
  if (!il.Throw(w, call.args[0].b, call.args[1].b, &call.err)) {
    t.sim->coverage.ThrowRefused(il, w);
    return false;
  }
  t.sim->coverage.SwitchThrown(w, call.args[0].b);
  t.sim->Log("switch " + std::to_string(t.number) + (call.args[0].b ? " reverse" : " normal") +
             (call.args[1].b ? ", key held" : ""));
  return true;
}

bool SwIsNormal(Target &t, Invocation &call) {
  int w = Element(t, call, &Simulator::Switch);
  if (w == kNone) return false;
  Interlocking &il = t.sim->il();
  SetBool(call.result, il.switches()[w].DetectedNormal());
  return true;
}

bool SwIsReverse(Target &t, Invocation &call) {
  int w = Element(t, call, &Simulator::Switch);
  if (w == kNone) return false;
  Interlocking &il = t.sim->il();
  SetBool(call.result, il.switches()[w].DetectedReverse());
  return true;
}

const Binding kSwitchMembers[] = {
    {"Throw", SwThrow}, {"IsNormal", SwIsNormal}, {"IsReverse", SwIsReverse},
    {"Fail", SwFail},   {"Repair", SwRepair},     {"Failed", SwFailed},
};

// ---- Trains ------------------------------------------------------------------------------

#define TRAIN(var)                                           \
  const sim::Train *var = t.sim->Train(t.number, &call.err); \
  if (!var) {                                                \
    call.code = LookupError(*t.sim);                         \
    return false;                                            \
  }

std::string TrainName(const Target &t) { return "train " + std::to_string(t.number); }

// TRAIN itself returns from the handler when the number names no train. Kill is given the number,
// and tr is not used afterwards, as the train may be gone.
bool TrKill(Target &t, Invocation &call) {
  TRAIN(tr);
  (void)tr;
  SetBool(call.result, t.sim->trains().Kill(t.number));
  t.sim->Log("kill " + TrainName(t));
  return true;
}

bool TrHalt(Target &t, Invocation &call) {
  TRAIN(tr);
  t.sim->trains().Halt(tr->number);
  t.sim->Log("halt " + TrainName(t));
  SetBool(call.result, true);
  return true;
}

bool TrReverse(Target &t, Invocation &call) {
  TRAIN(tr);
  (void)tr;
  bool done = t.sim->trains().Reverse(t.number);
  if (!done) call.why = "Train " + std::to_string(t.number) + " is moving; halt it first";
  call.declined = !done;
  t.sim->Log("reverse " + TrainName(t) + (done ? "" : ": refused, it is moving"));
  SetBool(call.result, done);
  return true;
}

bool TrAcceptCallOn(Target &t, Invocation &call) {
  TRAIN(tr);
  t.sim->trains().AcceptCallOn(tr->number);
  t.sim->Log(TrainName(t) + " accepts a call-on");
  SetBool(call.result, true);
  return true;
}

bool TrAutopilot(Target &t, Invocation &call) {
  TRAIN(tr);
  if (!call.isPut) {
    SetBool(call.result, tr->autopilot);
    return true;
  }
  t.sim->trains().SetAutopilot(tr->number, call.put.b);
  // Read back through tr after the change, so the log states the mode the train ended up in. This
  // needs tr to point at the live train, not a copy.
  t.sim->Log(TrainName(t) + (tr->autopilot ? " on autopilot" : " in manual control"));
  return true;
}

bool TrPanel(Target &t, Invocation &call) {
  TRAIN(tr);
  if (!call.isPut) {
    SetString(call.result, PanelName(tr->panel));
    return true;
  }
  PanelState panel = PanelState::kRest;
  // Parsing comes first, so a word that is not known leaves the panel as it was and raises
  // kBadValue.
  if (!ParsePanel(call.put.s, &panel)) {
    call.err = "Panel of " + TrainName(t) + " must be MIN, REST or HIDE, not '" + call.put.s + "'";
    call.code = kBadValue;
    return false;
  }
  t.sim->trains().SetPanel(tr->number, panel);
  t.sim->Log("panel of " + TrainName(t) + ": " + PanelName(tr->panel));
  return true;
}

bool TrSpeed(Target &t, Invocation &call) {
  TRAIN(tr);
  if (!call.isPut) {
    // A get answers ActualSpeed, narrowed to a float, while a put goes to SetSpeed, so the two may
    // differ.
    SetFloat(call.result, (float)tr->ActualSpeed());
    return true;
  }
  double v = call.put.d;
  // Written as the negation of the valid range so that a NaN is refused too: both comparisons are
  // false for it, where v < 0 || v > kMaxSpeed would let it through.
  if (!(v >= 0 && v <= kMaxSpeed)) {
    call.err = "Speed of " + TrainName(t) + " must be from 0 to " + std::to_string((int)kMaxSpeed) +
               " m/s";
    call.code = kBadValue;
    return false;
  }
  t.sim->trains().SetSpeed(tr->number, v);
  t.sim->Log("speed of " + TrainName(t) + ": " + std::to_string(v));
  return true;
}

const Binding kTrainMembers[] = {
    {"Kill", TrKill},           {"Halt", TrHalt},
    {"Reverse", TrReverse},     {"AcceptCallOn", TrAcceptCallOn},
    {"Autopilot", TrAutopilot}, {"Panel", TrPanel},
    {"Speed", TrSpeed},
};

template <size_t N>
MemberTable Table(const Binding (&b)[N], ElementKind kind, const IID &iid) {
  static const char *kObjects[] = {"Signal", "ExitLight", "Track", "Switch", "Train"};
  return BindMembers(kObjects[(int)kind], b, N, kApplicationType + 1 + static_cast<DWORD>(kind),
                     iid);
}

}  // namespace

IDispatch *NewElement(ElementKind kind, std::shared_ptr<Simulator> sim, int number,
                      std::shared_ptr<Client> client) {
  static const MemberTable kTables[] = {Table(kSignalMembers, ElementKind::kSignal, kIidSignal),
                                        Table(kExitMembers, ElementKind::kExitLight, kIidExitLight),
                                        Table(kTrackMembers, ElementKind::kTrack, kIidTrack),
                                        Table(kSwitchMembers, ElementKind::kSwitch, kIidSwitch),
                                        Table(kTrainMembers, ElementKind::kTrain, kIidTrain)};
  return new DispatchObject(kTables[(int)kind], Target{std::move(sim), number, std::move(client)});
}

}  // namespace sim
