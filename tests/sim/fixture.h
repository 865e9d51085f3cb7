// The small junction every simulator test runs on, and helpers to build it.
#ifndef TESTS_SIM_FIXTURE_H
#define TESTS_SIM_FIXTURE_H

#include "sim/model/simulator.h"

#include <memory>
#include <string>
#include <vector>

namespace simtest {

// Signal 12 (up end of 101) routes to exit 14 (3N) and exit 20 (3R); signal 16 (up end of
// 103) and signal 22 (up end of siding 203) route through switch 5 to exits 24 and 18.
extern const char kJunction[];

// A simulator with the junction (or the layout given) loaded and a log kept in memory.
struct Sim {
  Sim() : Sim(kJunction) {}
  explicit Sim(const std::string &layout);
  std::shared_ptr<sim::Simulator> s;
  std::vector<std::string> log;
  sim::Interlocking &il() { return s->il(); }
  int Sig(int n) { return s->il().FindSignal(n); }
  int Ex(int n) { return s->il().FindExit(n); }
  int Tr(int n) { return s->il().FindSection(n); }
  int Sw(int n) { return s->il().FindSwitch(n); }
  // Initiates signal g and presses exit x; true when the route set.
  bool Route(int g, int x);
  // Runs the simulation for `seconds` in half-second steps.
  void RunFor(double seconds);
  // A new train on `track`, heading up; its number.
  int NewTrain(int track, double speed = 10, bool autopilot = true);
  const sim::Train &TrainNo(int n) { return *s->trains().Find(n); }
};

// The text of a file in examples/ (tests/sim/examples.cc, which knows the source folder).
std::string Example(const char *name);

// The named relay's state; a bad name fails the test.
bool Relay(Sim &t, const std::string &name);

}  // namespace simtest

#endif
