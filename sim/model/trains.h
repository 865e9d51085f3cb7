// Trains: each runs along the track at its speed on the simulation clock, occupying the
// sections under it, and obeys the signals it meets.
#ifndef SIM_MODEL_TRAINS_H
#define SIM_MODEL_TRAINS_H

#include "sim/model/interlocking.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

const double kTrainLength = 50;   // metres
const double kDefaultSpeed = 10;  // metres per second
const double kCallOnSpeed = 3;    // restricted speed past a signal at stop
const double kMaxSpeed = 1000;

enum class PanelState { kRest, kMin, kHide };

// Panel texts (MIN, REST, HIDE in any case), for the Panel property and CREATETRAIN's option.
bool ParsePanel(const std::string &text, PanelState *panel);
const char *PanelName(PanelState p);

struct Train {
  int number = 0;
  Dir dir = kUp;
  std::deque<int> occupies;  // head section first, then the sections behind it
  double head = 0;           // distance of the head from the entry end of its section
  // Distance of the tail from the entry end of the last section in `occupies`; below 0 while
  // a new train has not yet run its own length (it occupies only its start section).
  double tail = -kTrainLength;
  double speed = kDefaultSpeed;
  bool autopilot = true;
  bool halted = false;      // stopped by Halt or by a trip until given a speed again
  bool waiting = false;     // standing at a signal at stop on autopilot
  bool atBuffer = false;    // standing at the end of the line
  bool callOn = false;      // may pass the next signal at stop
  bool restricted = false;  // running at call-on speed until the next signal
  bool tripped = false;     // stopped by the train stop of the signal ahead
  PanelState panel = PanelState::kRest;
  std::set<int> loggedAtStop;  // signals whose passing at stop is logged and not yet over
  bool Moving() const { return !halted && !waiting && !atBuffer && speed > 0; }
  // The speed it runs at: 0 when halted, tripped or waiting at a signal; the call-on speed at
  // most while restricted. At the end of the line it keeps the speed it will leave with.
  double ActualSpeed() const;
};

// What a train did that the simulator logs.
struct TrainEvent {
  int train;
  std::string text;
};

// The trains of one interlocking. Trains change only through these operations; Find and All
// give read-only views.
class Trains {
 public:
  explicit Trains(Interlocking *il, const std::function<void()> *hook = nullptr)
      : il_(il), hook_(hook) {}
  ~Trains() {
    hook_ = nullptr;
    KillAll();
  }
  Trains(const Trains &) = delete;
  Trains &operator=(const Trains &) = delete;

  // Places a new train on section s heading up. id 0 picks the lowest free number.
  bool Create(int s, int id, double speed, bool autopilot, PanelState panel, int *number,
              std::string *err);
  const Train *Find(int number) const;
  const std::map<int, Train> &All() const { return trains_; }
  size_t Count() const { return trains_.size(); }
  // Whether a moving train heading `dir` stands on section s.
  bool MovingOn(int s, Dir dir) const;

  // Each of these is false when there is no such train (Reverse also when it is moving).
  bool Kill(int number);
  void KillAll();
  bool Reverse(int number);
  bool Halt(int number);
  bool AcceptCallOn(int number);
  bool SetAutopilot(int number, bool on);
  bool SetPanel(int number, PanelState panel);
  bool SetSpeed(int number, double speed);
  // Puts back trains saved from All(), with the interlocking's occupancy as it was saved too.
  void Replace(const std::map<int, Train> &trains) { trains_ = trains; }

  // Advances every train by `seconds` of simulation time. armed: stop signals trip manual
  // trains. True when a train moved or stopped.
  bool Advance(double seconds, bool armed, std::vector<TrainEvent> *events);

 private:
  Train *Get(int number);
  bool Changed(bool done) const {
    if (done && hook_ && *hook_) (*hook_)();
    return done;
  }
  void Step(Train &t, double dist, bool armed, std::vector<TrainEvent> *events);
  void Enter(Train &t, int s);
  void MoveBy(Train &t, double dist);
  void DropLeft(Train &t);
  void FindTail(Train &t);
  Interlocking *il_;
  const std::function<void()> *hook_;
  std::map<int, Train> trains_;
};

}  // namespace sim

#endif  // SIM_MODEL_TRAINS_H
