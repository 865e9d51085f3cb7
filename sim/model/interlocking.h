// The interlocking model: track sections, switches, signals, exit lights and the routes that
// join them, with the state that route setting, trains and the operator change. Every element
// is found by its number through an index, so no route or train operation walks the layout.
#ifndef SIM_MODEL_INTERLOCKING_H
#define SIM_MODEL_INTERLOCKING_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

enum Dir { kDown = 0, kUp = 1 };
inline Dir Opposite(Dir d) { return d == kUp ? kDown : kUp; }

const int kNone = -1;

// Time release of an approach locked route when the layout names none, simulated seconds.
const double kDefaultApproachRelease = 120;
// Time release of an overlap when the layout names none, simulated seconds.
const double kDefaultOverlapRelease = 60;

// Where a layout file places an element on a drawing grid, when it does.
struct Place {
  bool set = false;
  double x = 0, y = 0;
};

// One end of a section: joined to one neighbour, divided by a switch, or the end of the line.
struct SectionEnd {
  int next = kNone;    // neighbour section index when the end is not divided
  int sw = kNone;      // switch index when the end is divided
  int signal = kNone;  // signal standing at this end, facing trains that leave by it
  int exit = kNone;    // exit light at this end
};

struct Section {
  int number = 0;
  double length = 0;
  SectionEnd ends[2];
  Place place;
  // State.
  bool handOccupied = false;
  int trains = 0;          // train heads or tails on the section
  int setRoute = kNone;    // the set route that holds it
  bool entered = false;    // occupied since its route's signal was passed
  bool failed = false;     // the track circuit has failed: it shows occupied until repaired
  int crossing = kNone;    // the section that crosses it on a diamond: one fouling place
  bool inOverlap = false;  // lies in the overlap of an exit
  int overlapOf = kNone;   // state: the set route whose overlap holds it
  bool Occupied() const { return handOccupied || trains > 0 || failed; }
};

struct Switch {
  int number = 0;
  int section = kNone;  // the section whose end it divides
  Dir end = kUp;
  int normalLeg = kNone;
  int reverseLeg = kNone;
  double operatingTime = 0;  // seconds the points take to move; 0: at once
  bool inOverlap = false;    // needed by the overlap of an exit
  bool flankPoint = false;   // a flank point of a route
  Place place;
  // State.
  bool reverse = false;  // the position the points lie in, or move to while moving
  bool held = false;     // key held: route setting leaves it alone
  int lockedBy = kNone;  // route index: the latest of the set routes that lock it
  // Every set route that locks it: two routes that need it in the same position without
  // sharing a section (head-on routes on each side of its points) are set at once, and the
  // points stay locked until the last of them releases them.
  std::vector<int> lockers;
  bool moving = false;         // in transit: neither detection relay is picked
  double moveLeft = 0;         // seconds until the points lie in their new position
  bool detectionLost = false;  // a failure: neither detection relay picks until repaired
  bool DetectedNormal() const { return !moving && !detectionLost && !reverse; }
  bool DetectedReverse() const { return !moving && !detectionLost && reverse; }
};

struct SwitchNeed {
  int sw = 0;
  bool reverse = false;
  int releaseAt = 0;  // position in the route of the section whose release frees the switch
};

struct Route {
  int signal = 0;  // indices
  int exit = 0;
  std::vector<int> sections;
  std::vector<SwitchNeed> switches;
  std::vector<SwitchNeed> flank;  // switches off its path, kept where they lead away from it
  // State.
  bool set = false;
  bool passed = false;       // a train went by the signal: it shows stop until the route is clear
  int occupied = 0;          // occupied sections of the set route
  int released = 0;          // sections released behind a train
  int moving = 0;            // its switches not yet detected in place (moving or detection lost)
  bool overlapSet = false;   // its exit's overlap is locked with it
  std::vector<int> crossed;  // its sections and its overlap's that cross another, while set
  double standing = -1;      // seconds a train has stood in its last section; -1: none stands
};

// The sections beyond an exit light that a train overrunning it may need, with their points;
// every route ending at the exit locks them with it.
struct Overlap {
  std::vector<int> sections;
  std::vector<SwitchNeed> switches;
  double release = kDefaultOverlapRelease;
};

// What a signal can show, from the most restrictive up. Each but DARK is lit by a lamp of its
// own; a failed lamp makes the signal show the next more restrictive aspect it can light.
enum class Indication { kDark, kStop, kCallOn, kApproach, kClear };
const char *IndicationText(Indication a);

struct Signal {
  int number = 0;
  int section = 0;
  Dir dir = kUp;
  std::vector<int> routes;  // routes that start here
  // Approach locking, when the layout asks for it: the sections a train approaching the
  // signal stands on (its own section first) and the time release in seconds.
  bool approachLocking = false;
  std::vector<int> approach;
  double approachRelease = kDefaultApproachRelease;
  Place place;
  // State.
  std::vector<int> lit;  // exit indices this signal lit by Initiate
  int route = kNone;     // the set route
  bool fleet = false;
  bool fullWindow = false;
  bool approachLocked = false;  // cancelled with a train approaching: route held, shows stop
  double releaseLeft = 0;       // seconds of the time release still to run
  unsigned lampsOut = 0;        // failed lamps: bit 1 << Indication of the aspect each lights
};

struct ExitLight {
  int number = 0;
  int section = 0;
  Dir dir = kUp;
  Place place;
  int overlap = kNone;  // index of its overlap, when it has one
  // Seconds after which a route ending here is released under a train standing in its last
  // section (a buffer or a terminal road); -1: never.
  double release = -1;
  // State.
  std::vector<int> litBy;  // signals whose Initiate lit it, most recent last
  int routesEnding = 0;    // set routes that end here
};

// Static layout plus state. Built through the building operations (by the layout loader);
// changed only through its operations. Everything else reads it through the const accessors.
class Interlocking {
 public:
  // Building. Each operation keeps the number indexes and the joints consistent and refuses
  // what would break them (kNone or false, leaving the model as it was): a number declared
  // twice, an index that names no element, an end given two neighbours, two switches, two
  // signals or two exit lights. The loader checks the same first to word its errors.
  int AddSection(int number, double length);
  // Joins the up end of section a to section b and the down end of b to a. An end divided by
  // a switch already leads to each of its legs.
  bool Link(int a, int b);
  // A switch dividing the `end` end of `section` into two legs, each joined back to it.
  int AddSwitch(int number, int section, Dir end, int normalLeg, int reverseLeg,
                double operatingTime);
  int AddSignal(int number, int section, Dir dir);
  int AddExit(int number, int section, Dir dir);
  // A route from its signal to its exit light, given by indices; it joins its signal's routes.
  int AddRoute(int signal, int exit, std::vector<int> sections, std::vector<SwitchNeed> switches);
  // Approach locking for signal sig: its approach begins with its own section.
  bool SetApproach(int sig, std::vector<int> approach, double release);
  // Overlaps, flank points, crossings and exit release (sim/model/overlaps.cc). An exit has
  // at most one overlap: sections beyond it in its direction, with the switch positions they
  // need. A route's flank points are switches off its path. A section crosses at most one.
  int AddOverlap(int exit, std::vector<int> sections, std::vector<SwitchNeed> switches,
                 double release);
  bool SetFlank(int r, std::vector<SwitchNeed> flank);
  bool AddCrossing(int a, int b);
  bool SetExitRelease(int exit, double release);
  // Where a drawing shows an element, by index; each is placed once.
  bool PlaceSection(int s, double x, double y) { return SetPlace(&sections_, s, x, y); }
  bool PlaceSwitch(int sw, double x, double y) { return SetPlace(&switches_, sw, x, y); }
  bool PlaceSignal(int sig, double x, double y) { return SetPlace(&signals_, sig, x, y); }
  bool PlaceExit(int exit, double x, double y) { return SetPlace(&exits_, exit, x, y); }

  const std::vector<Section> &sections() const { return sections_; }
  const std::vector<Switch> &switches() const { return switches_; }
  const std::vector<Signal> &signals() const { return signals_; }
  const std::vector<ExitLight> &exits() const { return exits_; }
  const std::vector<Route> &routes() const { return routes_; }
  const std::vector<Overlap> &overlaps() const { return overlaps_; }
  // The overlap beyond route r's exit, or null when the exit has none.
  const Overlap *OverlapOf(int r) const;
  // What overlaps, flank points and crossings keep from setting route r now, as a phrase,
  // or "" (RouteObstacle asks it after the route's own sections and switches).
  std::string OverlapBlocker(int r) const;
  // Whether switch sw is locked as a flank point, or for an overlap, of a set route.
  bool FlankLocked(int sw) const;
  bool OverlapLocked(int sw) const;

  int FindSection(int number) const { return Find(index_->section, number); }
  int FindSwitch(int number) const { return Find(index_->sw, number); }
  int FindSignal(int number) const { return Find(index_->signal, number); }
  int FindExit(int number) const { return Find(index_->exit, number); }

  // The section beyond `end` of section s, with switches as they lie; kNone at the end of line.
  int Next(int s, Dir end) const;
  std::string RouteName(int r) const;

  // Route setting. Each returns false with a sentence in *err when it refuses.
  bool Initiate(int sig);  // true when an exit lit
  bool Exit(int exit, std::string *err);
  void Cancel(int sig);
  void Fleet(int sig);
  void UnFleet(int sig);
  bool Initiated(int sig) const;
  bool Lit(int exit) const;
  bool Throw(int sw, bool reverse, bool hold, std::string *err);
  void NormalAll();
  void CancelAll();
  void SetHandOccupied(int s, bool on);
  void ShowFullWindow(int sig, bool show);

  // Signal indications: what the signal shows, its lamps and the lamps ahead considered.
  bool Proceed(int sig) const;  // route set, not passed, every section clear
  bool CallOn(int sig) const;   // route set, not passed, a section occupied
  Indication Showing(int sig) const;
  const char *Aspect(int sig) const { return IndicationText(Showing(sig)); }

  // Failures of the field equipment and their repairs (sim/model/failures.cc). A failed
  // track shows occupied; points that lost detection are detected neither way; a lamp that
  // fails is the one of the aspect the signal shows. Each is true when it changed anything.
  bool FailTrack(int s);
  bool RepairTrack(int s);
  bool LoseDetection(int sw);
  bool RepairDetection(int sw);
  bool FailLamp(int sig);
  bool RepairLamps(int sig);
  bool RepairAll();
  bool LampFailed(int sig) const { return signals_[sig].lampsOut != 0; }

  // Occupancy by trains (called by the train model, which reports the change itself).
  void AddTrain(int s);
  void RemoveTrain(int s);
  // Marks the route of signal `sig` passed by a train entering its first section.
  void SignalPassed(int sig);

  // Approach locking and moving points.
  bool ApproachLocked(int sig) const { return signals_[sig].approachLocked; }
  // A route is set (its route set relay picked) when every switch it needs lies detected.
  bool RouteDetected(int sig) const;
  // Runs the points and the time releases on by `seconds` and releases approach locked
  // routes whose train has stopped or gone. True when anything changed.
  bool Tick(double seconds);
  // True while something runs on the clock (points moving, a route approach locked).
  bool Timing() const {
    return !movingSwitches_.empty() || !lockedSignals_.empty() || !standingRoutes_.empty();
  }

  // Called after each operation that changes state; the simulator points it at its hook.
  void SetChangeHook(const std::function<void()> *hook) { hook_ = hook; }
  // Whether a train that is moving stands on section s heading `dir` (the simulator answers
  // from its trains); without it no train ever approaches.
  void SetApproachQuery(std::function<bool(int s, Dir dir)> q) { approaching_ = std::move(q); }

 private:
  static int Find(const std::unordered_map<int, int> &m, int number) {
    auto it = m.find(number);
    return it == m.end() ? kNone : it->second;
  }
  template <class T>
  static bool SetPlace(std::vector<T> *v, int i, double x, double y) {
    if (i < 0 || i >= (int)v->size() || (*v)[i].place.set) return false;
    (*v)[i].place = {true, x, y};
    return true;
  }
  bool ValidSection(int s) const { return s >= 0 && s < (int)sections_.size(); }
  // Whether the `end` end of section s may lead to section to, and whether it needs joining.
  bool CanJoin(int s, Dir end, int to, bool *join) const;
  void Darken(int sig);
  void SetRoute(int r);
  void ReleaseSection(int r, int pos);
  void ReleaseRoute(int r);
  void ReleaseBehind(int r);
  void OccupancyChanged(int s, bool wasOccupied);
  void Move(int sw, bool reverse);
  void Lock(int sw, int r);
  void Unlock(int sw, int r);
  bool TrainApproaching(int sig) const;
  // The rules of overlaps, flank points, crossings and exit release (sim/model/overlaps.cc).
  std::string NeedBlocker(const SwitchNeed &n) const;
  bool ReadsClear(int r) const;  // its overlap and the tracks crossing it are clear
  void SetOverlapAndFlank(int r);
  void ReleaseOverlap(int r);
  void ReleaseFlank(int r);
  void LockNeed(const SwitchNeed &n, int r);
  void UnlockNeed(const SwitchNeed &n, int r);
  void RanOn(int sig);  // a train passed sig into its set route
  bool TickStanding(double seconds);
  bool TrainStands(int r) const;
  // What the route's controls allow before any lamp is considered: the signal may clear, or
  // may call on.
  bool ControlsProceed(int sig) const;
  bool ControlsCallOn(int sig) const;
  // The aspect the controls ask for, before the signal's own lamps are considered; a signal
  // reading to one with a failed lamp is held at stop.
  const char *ControlledAspect(int sig) const;
  // The signal standing at the exit of route r, or kNone.
  int SignalAhead(int r) const;
  // Whether the signal is held at stop because a lamp of the signal its route reads to failed.
  bool HeldByLampAhead(int sig) const;
  void Changed() const {
    if (hook_ && *hook_) (*hook_)();
  }

  std::vector<Section> sections_;
  std::vector<Switch> switches_;
  std::vector<Signal> signals_;
  std::vector<ExitLight> exits_;
  std::vector<Route> routes_;
  // The number indexes, fixed once the layout is built: a copy of the interlocking (a saved
  // state, put back many times a second) shares them, and a building operation on an index
  // that is shared takes one of its own first.
  struct Indexes {
    std::unordered_map<int, int> section, sw, signal, exit;
  };
  Indexes &OwnIndex() {
    if (index_.use_count() > 1) index_ = std::make_shared<Indexes>(*index_);
    return *index_;
  }
  std::shared_ptr<Indexes> index_ = std::make_shared<Indexes>();
  const std::function<void()> *hook_ = nullptr;
  std::function<bool(int, Dir)> approaching_;
  std::vector<int> movingSwitches_;  // switches in transit
  std::vector<int> lockedSignals_;   // signals whose route is approach locked
  std::vector<Overlap> overlaps_;
  std::vector<int> standingRoutes_;  // set routes with a release timed under a standing train
};

}  // namespace sim

#endif  // SIM_MODEL_INTERLOCKING_H
