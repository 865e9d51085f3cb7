// The interlocking model run in the explorer's own process: the simulator's model and its
// automation objects, driven by the same front end as `qelco file`, with no socket between.
// A state is saved and put back whole, so the search reaches a state once and comes back to
// it at the cost of a copy, and each state has a key made of everything that decides what it
// does next.
#ifndef TOOLS_EXPLORE_MODEL_H
#define TOOLS_EXPLORE_MODEL_H

#include "ole/client/ole_app.h"
#include "ole/front/outcome.h"
#include "sim/model/relays.h"
#include "sim/model/simulator.h"
#include "tools/explore/driver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace explore {

// A state's key as a 64-bit hash, built a number at a time: the search tells states apart by
// it alone. Each step (rotate, exclusive or, multiply by an odd number) is one to one, so two keys
// that differ in one number never meet; the last mix spreads every bit over the whole hash.
class KeyHash {
 public:
  void Put(uint64_t v) { h_ = ((h_ << 23 | h_ >> 41) ^ v) * 0x9e3779b97f4a7c15ULL; }
  uint64_t value() const {
    uint64_t x = h_;
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }

 private:
  uint64_t h_ = 0;
};

class Model {
 public:
  explicit Model(const RelayMap &relays);
  ~Model();
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;

  // Carries out one command line, as Driver::Run does on a simulator of its own.
  CommandOutcome Run(const std::string &line);
  // Every relay of the map, in its order; false before a layout with those relays is loaded.
  bool Read(State *state);
  void Save(sim::SimulationState *state) const { sim_->Save(state); }
  void Restore(const sim::SimulationState &state) { sim_->Restore(state); }
  // Hashes what decides the future of the simulation: every element's state (relays follow
  // from it), points in transit and the time they have left, overlaps held, each train's
  // place, direction, speed and way of running, the time releases running, and what has
  // failed. State added to the model belongs here too, or states that differ in it are taken
  // for one.
  void Key(KeyHash *key) const;
  const sim::Simulator &simulator() const { return *sim_; }
  // The front end over the model, for checks written against a simulator's.
  Driver &driver() { return driver_; }

 private:
  const RelayMap &relays_;
  std::shared_ptr<sim::Simulator> sim_;
  OleApp app_;
  Driver driver_;
  std::vector<sim::RelayRef> refs_;  // the map's relays, found once per layout
  std::vector<int> byNameOnly_;      // those not among the layout's own, read by name
  int generation_ = -1;              // of the interlocking refs_ were found in
};

}  // namespace explore

#endif  // TOOLS_EXPLORE_MODEL_H
