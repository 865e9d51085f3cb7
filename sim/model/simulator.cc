#include "sim/model/simulator.h"

namespace sim {

// The callback reads il_ when it is called, so it follows a replacement. Both the trains and the
// interlocking keep its address, which is why it is a member built before them.
Simulator::Simulator(LogFn log)
    : log_(std::move(log)),
      changed_([this] {
        if (coverage.active()) coverage.Observe(*il_);
        if (onChange) onChange();
      }),
      il_(std::make_unique<Interlocking>()),
      trains_(std::make_unique<Trains>(il_.get(), &changed_)) {
  Hook();
}

// The Trains destructor takes its trains off the interlocking, so il_ must still exist.
Simulator::~Simulator() { trains_.reset(); }

// `il` must not be null. The clock, legend, window and stops setting carry over from the previous
// layout; only Reset clears them.
void Simulator::Use(std::unique_ptr<Interlocking> il, const std::string &name) {
  // Has to come before il_ is replaced, because removing the trains still reaches the old
  // interlocking.
  trains_.reset();
  il_ = std::move(il);
  trains_ = std::make_unique<Trains>(il_.get(), &changed_);
  Hook();
  generation_++;
  if (coverage.active()) coverage.Began(*il_);
  loaded_ = true;
  layoutName_ = name;
  Log("loaded " + name + ": " + std::to_string(il_->sections().size()) + " tracks, " +
      std::to_string(il_->switches().size()) + " switches, " +
      std::to_string(il_->signals().size()) + " signals, " + std::to_string(il_->exits().size()) +
      " exit lights, " + std::to_string(il_->routes().size()) + " routes");
  Changed();
}

void Simulator::Reset() {
  if (clock) clock();  // the time that passed before the reset is gone with it
  trains_.reset();
  il_ = std::make_unique<Interlocking>();
  trains_ = std::make_unique<Trains>(il_.get(), &changed_);
  Hook();
  generation_++;
  loaded_ = false;
  time_ = 0;
  layoutName_.clear();
  legend_.clear();
  window_ = "restore";
  stops_ = StopsPolicy::kTripping;
  coverage = Coverage();
  // Runs before the line below is logged, so that line goes to the log as the host has restored
  // it.
  if (onReset) onReset();
  Log("reset");
  Changed();
}

void Simulator::Remark(const std::string &text) {
  legend_ = text;
  Log("legend: " + text);
  Changed();
}

// An unknown policy is logged and leaves the setting alone. For the trains only kNever matters,
// since the other two both arm the stops.
bool Simulator::ShowStops(const std::string &policy) {
  static const struct {
    const char *name;
    StopsPolicy policy;
  } kPolicies[] = {{"always", StopsPolicy::kAlways},
                   {"never", StopsPolicy::kNever},
                   {"tripping", StopsPolicy::kTripping}};
  for (const auto &p : kPolicies)
    if (AsciiEqualNoCase(policy, p.name)) {
      stops_ = p.policy;
      Log(std::string("show stops: ") + p.name);
      Changed();
      return true;
    }
  Log("show stops: refused '" + policy + "'");
  return false;
}

bool Simulator::Window(const std::string &state) {
  static const char *kStates[] = {"maximize", "minimize", "restore"};
  for (const char *s : kStates)
    if (AsciiEqualNoCase(state, s)) {
      // Stores the table's spelling, so "MAXIMIZE" is kept as "maximize".
      window_ = s;
      Log(std::string("window: ") + s);
      Changed();
      return true;
    }
  Log("window: refused '" + state + "'");
  return false;
}

const char kNothingLoaded[] = "No interlocking is loaded";

// Passes the index through and writes *err only for kNone, so a caller may test either the index
// or the text it cleared beforehand.
int Simulator::Lookup(int idx, const char *kind, int n, std::string *err) const {
  if (idx == kNone)
    *err = !loaded_ ? kNothingLoaded
                    : std::string("No ") + kind + " " + std::to_string(n) +
                          " in the loaded interlocking";
  return idx;
}

int Simulator::Signal(int n, std::string *err) const {
  return Lookup(il_->FindSignal(n), "signal", n, err);
}
int Simulator::ExitLight(int n, std::string *err) const {
  return Lookup(il_->FindExit(n), "exit light", n, err);
}
int Simulator::Track(int n, std::string *err) const {
  return Lookup(il_->FindSection(n), "track", n, err);
}
int Simulator::Switch(int n, std::string *err) const {
  return Lookup(il_->FindSwitch(n), "switch", n, err);
}

// The pointer leads into the trains' own map: it ends with that train, or with a Use or Reset.
const sim::Train *Simulator::Train(int n, std::string *err) const {
  const sim::Train *t = trains_->Find(n);
  if (!t) *err = !loaded_ ? kNothingLoaded : "No train " + std::to_string(n) + " in the simulation";
  return t;
}

void Simulator::Save(SimulationState *state) const {
  state->il = *il_;
  state->trains = trains_->All();
  state->time = time_;
}

void Simulator::Restore(const SimulationState &state) {
  *il_ = state.il;
  trains_->Replace(state.trains);
  time_ = state.time;
  Hook();  // the copy's hooks are those it was saved with: point them here again
}

void Simulator::Advance(double seconds) {
  if (seconds <= 0) return;
  // Time counts even with no trains or no layout.
  time_ += seconds;
  bool changed = false;
  if (trains_->Count() > 0) {
    std::vector<TrainEvent> events;
    changed = trains_->Advance(seconds, StopsArmed(), &events);
    for (const TrainEvent &e : events) Log("train " + std::to_string(e.train) + " " + e.text);
  }
  // Points and approach locking after the trains, so a train that has just stopped short
  // of its signal frees its route in the same step.
  if (il_->Timing() && il_->Tick(seconds)) changed = true;
  // Trains and points together cause at most one notification from here per step.
  if (changed) Changed();
}

// Needed after each replacement of il_, since a new interlocking starts without these. The query
// looks up trains_ when asked, so it finds the current trains.
void Simulator::Hook() {
  il_->SetChangeHook(&changed_);
  il_->SetApproachQuery([this](int s, Dir d) { return trains_->MovingOn(s, d); });
}

}  // namespace sim
