#include "tools/explore/model.h"

#include "sim/automation/objects.h"

#include <cmath>
#include <unordered_map>

namespace explore {

Model::Model(const RelayMap &relays)
    : relays_(relays), sim_(std::make_shared<sim::Simulator>(nullptr)), driver_(app_, relays) {
  // Counted: the OleApp's destructor takes back this one, not the connection's of the process.
  OleInitialize(nullptr);
  app_.dispatch = sim::NewApplication(sim_);
}

Model::~Model() {
  app_.dispatch->Release();
  app_.dispatch = nullptr;
}

CommandOutcome Model::Run(const std::string &line) { return driver_.Run(line); }

bool Model::Read(State *state) {
  const sim::Interlocking &il = sim_->il();
  if (generation_ != sim_->Generation()) {
    std::unordered_map<std::string, sim::RelayRef> byName;
    for (const sim::RelayRef &r : sim::EveryRelay(il)) byName[sim::RelayName(il, r)] = r;
    refs_.clear();
    byNameOnly_.clear();
    for (size_t i = 0; i < relays_.size(); i++) {
      auto at = byName.find(relays_.Name((int)i));
      // A relay the element has only in some layouts (a flank point's) is read by its name.
      if (at == byName.end()) byNameOnly_.push_back((int)i);
      refs_.push_back(at == byName.end() ? sim::RelayRef{-1, -1} : at->second);
    }
    generation_ = sim_->Generation();
  }
  state->resize(refs_.size());
  for (size_t i = 0; i < refs_.size(); i++)
    if (refs_[i].kind >= 0) (*state)[i] = sim::RelayPicked(il, refs_[i]) ? '1' : '0';
  for (int i : byNameOnly_) {
    bool picked = false;
    std::string err;
    if (!sim::RelayState(il, relays_.Name(i), &picked, &err)) return false;
    (*state)[i] = picked ? '1' : '0';
  }
  return true;
}

namespace {

void Put(KeyHash *k, int v) { k->Put((uint64_t)(int64_t)v); }
// Times and distances to the microsecond and micrometre: steps of whole milliseconds never
// part two states that differ, and rounding never joins two that do.
void Put(KeyHash *k, double v) { k->Put((uint64_t)std::llround(v * 1e6)); }
void Put(KeyHash *k, const std::vector<int> &v) {
  Put(k, (int)v.size());
  for (int i : v) Put(k, i);
}

}  // namespace

void Model::Key(KeyHash *k) const {
  const sim::Interlocking &il = sim_->il();
  for (const sim::Section &s : il.sections()) {
    Put(k, s.handOccupied + 2 * s.entered + 4 * s.failed);
    Put(k, s.trains);
    Put(k, s.setRoute);
    if (s.inOverlap) Put(k, s.overlapOf);
  }
  for (const sim::Switch &w : il.switches()) {
    Put(k, w.reverse + 2 * w.held + 4 * w.moving + 8 * w.detectionLost);
    Put(k, w.lockers);
    if (w.moving) Put(k, w.moveLeft);
  }
  for (const sim::Signal &g : il.signals()) {
    Put(k, g.route);
    Put(k, g.fleet + 2 * g.approachLocked + 4 * g.fullWindow);
    Put(k, (int)g.lampsOut);
    Put(k, g.lit);
    if (g.approachLocked) Put(k, g.releaseLeft);
  }
  for (const sim::ExitLight &x : il.exits()) {
    Put(k, x.routesEnding);
    Put(k, x.litBy);
  }
  for (const sim::Route &r : il.routes()) {
    if (!r.set) continue;
    Put(k, r.passed + 2 * r.overlapSet);
    Put(k, r.occupied);
    Put(k, r.released);
    Put(k, r.moving);
    if (r.overlapSet || r.standing >= 0) {
      Put(k, r.overlapSet ? 1 : 0);
      Put(k, r.standing);
    }
  }
  for (const auto &kv : sim_->trains().All()) {
    const sim::Train &t = kv.second;
    Put(k, t.number);
    Put(k, t.dir + 2 * t.autopilot + 4 * t.halted + 8 * t.waiting + 16 * t.atBuffer +
               32 * t.callOn + 64 * t.restricted + 128 * t.tripped);
    Put(k, (int)t.occupies.size());
    for (int o : t.occupies) Put(k, o);
    Put(k, t.head);
    Put(k, t.tail);
    Put(k, t.speed);
  }
}

}  // namespace explore
