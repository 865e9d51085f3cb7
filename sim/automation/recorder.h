// A recording of the calls that change the simulation, made where every client's calls meet
// (the automation objects), so the shell, scripts and the live view's panel are all in it.
// It is a neutral record: each line one JSON object saying what was called, on what, with
// which arguments, at which simulated time, how it ended and which relays it picked and
// dropped (docs/record.md). What a client's command language makes of it is the client's.
#ifndef SIM_AUTOMATION_RECORDER_H
#define SIM_AUTOMATION_RECORDER_H

#include "sim/automation/dispatch.h"
#include "sim/model/relays.h"
#include "sim/model/simulator.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();  // a recording still running ends as the simulator ends
  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

  // Starts writing to `path` (created, or emptied), beginning with the state of `sim`. False
  // with the reason in *err when it cannot be opened.
  bool Start(const std::string &path, const Simulator &sim, std::string *err);
  // Ends the recording with its last line; `how` says why ("stop", "quit").
  void Stop(const Simulator &sim, const char *how);
  bool Active() const { return file_ != nullptr; }
  const std::string &Path() const { return path_; }

  // Whether a call of `m` goes into the record: every method and put, but no read.
  static bool Records(const Member &m, const Invocation &call);
  // Around one recorded call: the relays before it, then the line that says what it did.
  void Before(const Simulator &sim);
  void After(const Simulator &sim, const char *object, int number, const Member &m,
             const Invocation &call, bool ok);

 private:
  // The relays of one interlocking, with their names and elements, listed once per layout.
  struct RelaySet {
    std::vector<RelayRef> refs;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, int>> elements;  // kind and number of each
  };
  struct Snapshot {
    std::shared_ptr<const RelaySet> relays;
    std::vector<bool> picked;
  };
  Snapshot Take(const Simulator &sim);
  void Write(const std::string &line);

  FILE *file_ = nullptr;
  std::string path_;
  int generation_ = -1;  // the interlocking `relays_` lists
  std::shared_ptr<const RelaySet> relays_;
  Snapshot last_;          // after the last recorded call
  Snapshot before_;        // before the call in progress
  double beforeTime_ = 0;  // simulated seconds when the call in progress began
  long long calls_ = 0;
  double lastTime_ = 0;
};

}  // namespace sim

#endif  // SIM_AUTOMATION_RECORDER_H
