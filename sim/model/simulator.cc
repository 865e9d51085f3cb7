#include "sim/model/simulator.h"

#include "sim/layout/loader.h"

#include <cctype>
#include <cstring>

namespace sim {

bool SameWord(const std::string &a, const char *b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

Simulator::Simulator(LogFn log)
    : log_(std::move(log)),
      il_(std::make_unique<Interlocking>()),
      trains_(std::make_unique<Trains>(il_.get())) {}

Simulator::~Simulator() { trains_.reset(); }

bool Simulator::Load(const std::string &path, std::string *err) {
  std::string text;
  if (!ReadLayoutFile(path, &text, err)) return false;
  std::unique_ptr<Interlocking> il = ParseLayout(text, path, err);
  if (!il) return false;
  Use(std::move(il), path);
  return true;
}

void Simulator::Use(std::unique_ptr<Interlocking> il, const std::string &name) {
  trains_.reset();
  il_ = std::move(il);
  trains_ = std::make_unique<Trains>(il_.get());
  Log("loaded " + name + ": " + std::to_string(il_->sections.size()) + " tracks, " +
      std::to_string(il_->switches.size()) + " switches, " + std::to_string(il_->signals.size()) +
      " signals, " + std::to_string(il_->exits.size()) + " exit lights, " +
      std::to_string(il_->routes.size()) + " routes");
}

void Simulator::Remark(const std::string &text) {
  legend_ = text;
  Log("legend: " + text);
}

bool Simulator::ShowStops(const std::string &policy) {
  static const struct {
    const char *name;
    StopsPolicy policy;
  } kPolicies[] = {{"always", StopsPolicy::kAlways},
                   {"never", StopsPolicy::kNever},
                   {"tripping", StopsPolicy::kTripping}};
  for (const auto &p : kPolicies)
    if (SameWord(policy, p.name)) {
      stops_ = p.policy;
      Log(std::string("show stops: ") + p.name);
      return true;
    }
  Log("show stops: refused '" + policy + "'");
  return false;
}

bool Simulator::Window(const std::string &state) {
  static const char *kStates[] = {"maximize", "minimize", "restore"};
  for (const char *s : kStates)
    if (SameWord(state, s)) {
      window_ = s;
      Log(std::string("window: ") + s);
      return true;
    }
  Log("window: refused '" + state + "'");
  return false;
}

namespace {
int Lookup(int idx, const char *kind, int n, std::string *err) {
  if (idx == kNone)
    *err = std::string("No ") + kind + " " + std::to_string(n) + " in the loaded interlocking";
  return idx;
}
}  // namespace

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

sim::Train *Simulator::Train(int n, std::string *err) {
  sim::Train *t = trains_->Find(n);
  if (!t) *err = "No train " + std::to_string(n) + " in the simulation";
  return t;
}

void Simulator::Advance(double seconds) {
  if (seconds <= 0 || trains_->Count() == 0) return;
  std::vector<TrainEvent> events;
  trains_->Advance(seconds, StopsArmed(), &events);
  for (const TrainEvent &e : events) Log("train " + std::to_string(e.train) + " " + e.text);
}

}  // namespace sim
