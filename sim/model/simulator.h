// The whole simulation one server process shares: the loaded interlocking, its trains, the
// demo legend, the window and train-stop settings, and the log of what happens. It knows no
// files: the automation layer has the loader parse a layout and hands the result to Use.
#ifndef SIM_MODEL_SIMULATOR_H
#define SIM_MODEL_SIMULATOR_H

#include "platform/portable/ascii.h"
#include "sim/model/coverage.h"
#include "sim/model/interlocking.h"
#include "sim/model/trains.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace sim {

class Recorder;  // sim/automation/recorder.h

enum class StopsPolicy { kAlways, kNever, kTripping };

// Everything the operations change: the interlocking with its state, the trains and the
// simulated time. A search keeps one for a state it comes back to, instead of replaying the
// calls that led there.
struct SimulationState {
  Interlocking il;
  std::map<int, Train> trains;
  double time = 0;
};

class Simulator {
 public:
  using LogFn = std::function<void(const std::string &)>;
  explicit Simulator(LogFn log);
  ~Simulator();
  Simulator(const Simulator &) = delete;
  Simulator &operator=(const Simulator &) = delete;

  void Log(const std::string &line) const {
    if (log_) log_(line);
  }
  void Changed() const { changed_(); }

  // Replaces the interlocking (its trains go with it); name is what the log calls it.
  void Use(std::unique_ptr<Interlocking> il, const std::string &name);
  bool Loaded() const { return loaded_; }
  const std::string &LayoutName() const { return layoutName_; }
  void Remark(const std::string &text);
  const std::string &Legend() const { return legend_; }
  bool ShowStops(const std::string &policy);  // false for a policy it does not know
  StopsPolicy Stops() const { return stops_; }
  bool StopsArmed() const { return stops_ != StopsPolicy::kNever; }
  bool Window(const std::string &state);
  const std::string &WindowState() const { return window_; }

  // Lookups by element number: the index, or kNone with the error sentence in *err
  // ("No interlocking is loaded" before any layout).
  int Signal(int n, std::string *err) const;
  int ExitLight(int n, std::string *err) const;
  int Track(int n, std::string *err) const;
  int Switch(int n, std::string *err) const;
  const sim::Train *Train(int n, std::string *err) const;

  // The interlocking and the trains, to run their operations or to read their state.
  Interlocking &il() { return *il_; }
  const Interlocking &il() const { return *il_; }
  Trains &trains() { return *trains_; }
  const Trains &trains() const { return *trains_; }

  // Back to the state of a fresh start: no interlocking (and so no trains), the clock at 0,
  // no legend, the window restored, the train stops tripping, coverage off; then onReset.
  // The recording is the automation layer's to end first. Generation still counts on, so a
  // watcher sees a new interlocking.
  void Reset();

  // A copy of the simulation as it stands, and its return. Restore takes a state saved from
  // this simulator since its last Use or Reset, so the layout is the one in use.
  void Save(SimulationState *state) const;
  void Restore(const SimulationState &state);

  // Moves the simulation on by `seconds` of simulated time.
  void Advance(double seconds);
  // Simulated seconds since the simulator started: the sum of every Advance.
  double Time() const { return time_; }
  // Counts the interlockings used, so a watcher can tell a new one from the one it knew.
  int Generation() const { return generation_; }
  // Brings the simulation up to the clock's time (before each call and on each tick).
  void CatchUp() {
    if (clock) Advance(clock());
  }

  std::function<double()> clock;  // simulated seconds since it was last asked; none: manual
  std::function<void()> onQuit;   // what QUIT does
  std::function<void()> onReset;  // what else a reset restores (the host's log)
  // Set once QUIT has been answered: from then on every call on any object handed out fails
  // as a call on a disconnected object does, while releases still complete.
  bool quit = false;
  // Called after each operation that changes the simulation and after each clock step in
  // which a train moved, points came over or an approach lock ended; a view compares what it
  // reads with what it drew.
  std::function<void()> onChange;
  // The state as `qelma /status` prints it, as tables or (json) as the view's snapshot; set by
  // the program that has the view's code. None: the simulator offers no status.
  std::function<std::string(bool json)> status;
  std::string sysDirectory;  // the folder of the simulator's program
  // The recording of the automation calls, when one runs; kept here so that every object on
  // this simulation, whichever client holds it, reaches the same one.
  std::shared_ptr<Recorder> recorder;
  Coverage coverage;  // what the scripts of a client that asks for it have exercised

 private:
  int Lookup(int idx, const char *kind, int n, std::string *err) const;
  void Hook();
  LogFn log_;
  // What the interlocking and the trains call after each change: coverage first, then
  // onChange.
  std::function<void()> changed_;
  std::unique_ptr<Interlocking> il_;
  std::unique_ptr<Trains> trains_;
  bool loaded_ = false;
  double time_ = 0;
  int generation_ = 0;
  std::string layoutName_;
  std::string legend_;
  std::string window_ = "restore";
  StopsPolicy stops_ = StopsPolicy::kTripping;
};

}  // namespace sim

#endif  // SIM_MODEL_SIMULATOR_H
