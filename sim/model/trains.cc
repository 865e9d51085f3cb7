/*
 * Runs trains over the sections of an interlocking and keeps its occupancy in step. Each train
 * lists the sections under it, head first, with a head position in the first and a tail position
 * in the last. Advance turns speed and time into a distance, and Step spends it section by
 * section, deciding at each boundary whether the train stops, trips or goes on. Entering a section
 * adds the train to it, and dropping one behind the tail removes it, so the two must stay paired.
 * The orders only set flags and speed that the next step reads.
 */
#include "sim/model/trains.h"

#include "platform/portable/ascii.h"

#include <algorithm>

namespace sim {

// s must be a valid index. Both refusals come before the map is touched, so a failed call leaves
// no half-made train.
bool Trains::Create(int s, int id, double speed, bool autopilot, PanelState panel, int *number,
                    std::string *err) {
  const Section &sec = il_->sections()[s];
  if (sec.Occupied()) {
    *err = "Track " + std::to_string(sec.number) + " is occupied; a train needs a clear track";
    return false;
  }
  if (id > 0 && trains_.count(id)) {
    *err = "Train " + std::to_string(id) + " already exists";
    return false;
  }
  // Zero or a negative id takes the lowest free number: with trains 1, 2 and 4 it becomes 3.
  if (id <= 0) {
    id = 1;
    while (trains_.count(id)) id++;
  }
  Train &t = trains_[id];
  t.number = id;
  t.speed = speed;
  t.autopilot = autopilot;
  t.panel = panel;
  Enter(t, s);
  *number = id;
  return Changed(true);
}

const Train *Trains::Find(int number) const {
  auto it = trains_.find(number);
  return it == trains_.end() ? nullptr : &it->second;
}

// With a speed of 10, a restricted train runs at 3; with a speed of 2 it stays at 2.
double Train::ActualSpeed() const {
  if (halted || waiting) return 0;  // a tripped train is halted until given a speed
  return restricted ? std::min(speed, kCallOnSpeed) : speed;
}

// Looks at each section under the train, not only the one at its head.
bool Trains::MovingOn(int s, Dir dir) const {
  for (const auto &kv : trains_) {
    const Train &t = kv.second;
    if (t.dir != dir || !t.Moving()) continue;
    for (int o : t.occupies)
      if (o == s) return true;
  }
  return false;
}

Train *Trains::Get(int number) {
  auto it = trains_.find(number);
  return it == trains_.end() ? nullptr : &it->second;
}

// The sections are released before the erase, because t points into the map entry.
bool Trains::Kill(int number) {
  Train *t = Get(number);
  if (!t) return false;
  for (int s : t->occupies) il_->RemoveTrain(s);
  trains_.erase(number);
  return Changed(true);
}

void Trains::KillAll() {
  for (auto &kv : trains_)
    for (int s : kv.second.occupies) il_->RemoveTrain(s);
  // Noted before the map is emptied, so an empty set of trains causes no notification.
  bool any = !trains_.empty();
  trains_.clear();
  Changed(any);
}

// The set speed is kept; the flag alone holds the train until SetSpeed gives a speed above 0.
// Clearing the set lets the next passing at stop be logged again.
bool Trains::Halt(int number) {
  Train *t = Get(number);
  if (t) {
    t->halted = true;
    t->loggedAtStop.clear();
  }
  return Changed(t != nullptr);
}

// The permission lasts until it is used at a signal at stop; signals showing proceed do not use it
// up.
bool Trains::AcceptCallOn(int number) {
  Train *t = Get(number);
  if (t) {
    t->callOn = true;
    t->loggedAtStop.clear();
  }
  return Changed(t != nullptr);
}

bool Trains::SetAutopilot(int number, bool on) {
  Train *t = Get(number);
  if (t) {
    t->autopilot = on;
    t->loggedAtStop.clear();
  }
  return Changed(t != nullptr);
}

bool Trains::SetPanel(int number, PanelState panel) {
  Train *t = Get(number);
  if (t) t->panel = panel;
  return Changed(t != nullptr);
}

// A positive speed ends a halt but leaves `tripped` set, and that is what lets a tripped train go
// by the signal it stands at.
bool Trains::SetSpeed(int number, double speed) {
  Train *t = Get(number);
  if (!t) return false;
  t->speed = speed;
  if (speed > 0) t->halted = false;
  t->loggedAtStop.clear();
  return Changed(true);
}

// Leaves the tail alone: it is measured in the last section, which a new one at the front does not
// change. The caller accounts for the distance moved.
void Trains::Enter(Train &t, int s) {
  t.occupies.push_front(s);
  t.head = 0;
  il_->AddTrain(s);
}

// Moves head and tail on by dist, within the head section.
void Trains::MoveBy(Train &t, double dist) {
  t.head += dist;
  t.tail += dist;
  DropLeft(t);
}

// Drops the sections the tail has left: the cost is the sections left, not the sections
// under the train.
void Trains::DropLeft(Train &t) {
  // The head section is kept whatever the tail says. With a last section of 40 and a tail at 45,
  // that section is dropped and the tail becomes 5 in the next one. A tail exactly at the end has
  // left.
  while (t.occupies.size() > 1) {
    double len = il_->sections()[t.occupies.back()].length;
    if (t.tail < len) break;
    t.tail -= len;
    int s = t.occupies.back();
    t.occupies.pop_back();
    il_->RemoveTrain(s);
  }
}

// Finds the tail afresh from the head by walking the sections under the train, dropping
// those it has left.
void Trains::FindTail(Train &t) {
  // With the head at 20 there are 30 metres behind. A next section of 25 leaves 5, and one of 30
  // behind that puts the tail at 25. If the sections run out first, the tail stays below 0.
  double behind = kTrainLength - t.head;  // length of train still in the sections behind
  t.tail = t.head - kTrainLength;
  size_t keep = 1;
  while (keep < t.occupies.size() && behind > 0) {
    double len = il_->sections()[t.occupies[keep]].length;
    t.tail = len - behind;
    behind -= len;
    keep++;
  }
  while (t.occupies.size() > keep) {
    int s = t.occupies.back();
    t.occupies.pop_back();
    il_->RemoveTrain(s);
  }
}

// On a section of 100 with the head at 80 and the tail at 30, the new head is at 70 and the tail
// at 20. A tail below 0 counts as 0, or the new head would lie beyond the end of the section.
bool Trains::Reverse(int number) {
  Train *t = Get(number);
  if (!t || t->Moving()) return false;
  // The tail becomes the head.
  double tailPos = t->tail < 0 ? 0 : t->tail;
  std::reverse(t->occupies.begin(), t->occupies.end());
  t->head = il_->sections()[t->occupies.front()].length - tailPos;
  t->dir = Opposite(t->dir);
  // These flags belong to the signal or line end the train was facing, which is now behind it.
  t->waiting = t->atBuffer = t->tripped = t->restricted = false;
  t->loggedAtStop.clear();
  FindTail(*t);
  return Changed(true);
}

// Trains that wait or stand at the line end are stepped too, so they go on by themselves once the
// way is open. Only a halt or zero speed skips a train.
bool Trains::Advance(double seconds, bool armed, std::vector<TrainEvent> *events) {
  if (seconds <= 0) return false;
  bool moved = false;
  for (auto &kv : trains_) {
    Train &t = kv.second;
    if (t.halted || t.speed <= 0) continue;
    double speed = t.restricted ? std::min(t.speed, kCallOnSpeed) : t.speed;
    Step(t, speed * seconds, armed, events);
    moved = true;
  }
  return moved;
}

// Each round either ends inside the head section, stops at its far end, or crosses into the next
// section with the distance left over.
void Trains::Step(Train &t, double dist, bool armed, std::vector<TrainEvent> *events) {
  // Bounded so that a huge step over tiny sections cannot spin.
  for (int crossings = 0; crossings < 100000; crossings++) {
    int s = t.occupies.front();
    const Section &sec = il_->sections()[s];
    double room = sec.length - t.head;
    // Arriving exactly at the end counts as reaching the boundary, so the signal there is tested
    // in this step.
    if (dist < room) {
      MoveBy(t, dist);
      t.waiting = t.atBuffer = false;
      break;
    }
    int sig = sec.ends[t.dir].signal;
    bool atStop = sig != kNone && !il_->Proceed(sig);
    bool stop = atStop && !t.tripped;  // restarted after a trip: goes by the signal
    bool viaCallOn = false;
    if (stop && t.callOn) {
      stop = false;
      viaCallOn = true;
    }
    // A manual train with the stops not armed falls through and passes the signal.
    if (stop && (t.autopilot || armed)) {
      // Puts the head exactly at the section end, so the next step has no room left and tests the
      // signal again at once.
      MoveBy(t, room);
      if (t.autopilot) {
        // Logged on arrival only, not on each step spent waiting.
        if (!t.waiting)
          events->push_back(
              {t.number, "waits at signal " + std::to_string(il_->signals()[sig].number)});
        t.waiting = true;
      } else {
        t.halted = t.tripped = true;
        t.speed = 0;
        events->push_back(
            {t.number, "tripped at signal " + std::to_string(il_->signals()[sig].number)});
      }
      break;
    }
    int next = il_->Next(s, t.dir);
    // Reached before the signal counts as passed, so a call-on or a trip stays in force while the
    // train stands here.
    if (next == kNone) {
      MoveBy(t, room);
      if (!t.atBuffer)
        events->push_back(
            {t.number, "stands at the end of the line on track " + std::to_string(sec.number)});
      t.atBuffer = true;
      break;
    }
    if (sig != kNone) {
      // Passing a signal at stop is logged once until the train passes it otherwise or is
      // given an order: a train circling a small loop would log it on every lap.
      if (atStop && (viaCallOn || t.loggedAtStop.insert(sig).second))
        events->push_back({t.number, "passes signal " + std::to_string(il_->signals()[sig].number) +
                                         (viaCallOn ? " at stop on a call-on" : " at stop")});
      if (!atStop) t.loggedAtStop.erase(sig);
      if (viaCallOn) t.callOn = false;
      // The restriction lasts until the next signal: passing one without a call-on lifts it.
      t.restricted = viaCallOn;
      t.tripped = false;
      il_->SignalPassed(sig);
    }
    t.waiting = false;
    dist -= room;
    // The rest of the step runs at call-on speed. A train arriving at 10 with 15 metres left
    // covers 15 * 3 / 10 = 4.5 of them.
    if (viaCallOn && t.speed > kCallOnSpeed) dist *= kCallOnSpeed / t.speed;
    // The tail moves first, then the new section is entered, then the old ones are dropped, so the
    // train is never without a section.
    t.tail += room;
    Enter(t, next);
    DropLeft(t);
  }
}

// Leaves *panel untouched when the text is unknown.
bool ParsePanel(const std::string &text, PanelState *panel) {
  static const struct {
    const char *name;
    PanelState state;
  } kPanels[] = {
      {"MIN", PanelState::kMin}, {"REST", PanelState::kRest}, {"HIDE", PanelState::kHide}};
  for (const auto &p : kPanels)
    if (AsciiEqualNoCase(text, p.name)) {
      *panel = p.state;
      return true;
    }
  return false;
}

const char *PanelName(PanelState p) {
  return p == PanelState::kMin ? "MIN" : p == PanelState::kHide ? "HIDE" : "REST";
}

}  // namespace sim
