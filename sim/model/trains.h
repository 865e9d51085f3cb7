// Trains: each runs along the track at its speed on the simulation clock, occupying the
// sections under it, and obeys the signals it meets.
#ifndef SIM_MODEL_TRAINS_H
#define SIM_MODEL_TRAINS_H

#include "sim/model/interlocking.h"

#include <deque>
#include <map>
#include <string>

namespace sim {

const double kTrainLength = 50;   // metres
const double kDefaultSpeed = 10;  // metres per second
const double kCallOnSpeed = 3;    // restricted speed past a signal at stop
const double kMaxSpeed = 1000;

enum class PanelState { kRest, kMin, kHide };

struct Train {
  int number = 0;
  Dir dir = kUp;
  std::deque<int> occupies;  // head section first, then the sections behind it
  double head = 0;           // distance of the head from the entry end of its section
  double speed = kDefaultSpeed;
  bool autopilot = true;
  bool halted = false;      // stopped by Halt or by a trip until given a speed again
  bool waiting = false;     // standing at a signal at stop on autopilot
  bool atBuffer = false;    // standing at the end of the line
  bool callOn = false;      // may pass the next signal at stop
  bool restricted = false;  // running at call-on speed until the next signal
  bool tripped = false;     // stopped by the train stop of the signal ahead
  PanelState panel = PanelState::kRest;
  bool Moving() const { return !halted && !waiting && !atBuffer && speed > 0; }
};

// What a train did that the simulator logs.
struct TrainEvent {
  int train;
  std::string text;
};

class Trains {
 public:
  explicit Trains(Interlocking *il) : il_(il) {}
  ~Trains() { KillAll(); }
  Trains(const Trains &) = delete;
  Trains &operator=(const Trains &) = delete;

  // Places a new train on section s heading up. id 0 picks the lowest free number.
  bool Create(int s, int id, double speed, bool autopilot, PanelState panel, int *number,
              std::string *err);
  Train *Find(int number);
  bool Kill(int number);
  void KillAll();
  bool Reverse(int number);
  void SetSpeed(Train *t, double speed);
  // Advances every train by `seconds` of simulation time. armed: stop signals trip manual trains.
  void Advance(double seconds, bool armed, std::vector<TrainEvent> *events);
  size_t Count() const { return trains_.size(); }

 private:
  void Step(Train &t, double dist, bool armed, std::vector<TrainEvent> *events);
  void Enter(Train &t, int s);
  void TrimTail(Train &t);
  Interlocking *il_;
  std::map<int, Train> trains_;
};

}  // namespace sim

#endif  // SIM_MODEL_TRAINS_H
