// A recording of the calls that change the simulation, made where every client's calls meet
// (the automation objects), so the shell, scripts and the live view's panel are all in it.
// It is a neutral record: each line one JSON object saying what was called, on what, with
// which arguments, at which simulated time, how it ended and which relays it picked and
// dropped (docs/record.md). What a client's command language makes of it is the client's.
#ifndef SIM_AUTOMATION_RECORDER_H
#define SIM_AUTOMATION_RECORDER_H

#include "sim/automation/dispatch.h"
#include "sim/host/host.h"
#include "sim/model/relays.h"
#include "sim/model/simulator.h"

#include <cstdint>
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

  // Starts writing to `path`, beginning with the state of `sim`. The file is made new, or is
  // an empty one of this user's (host::RecordFile); with `otherNameIfTaken`, a name that holds
  // a file already is followed by "-2", "-3", ... before its extension until one is free.
  // False with the reason in *err when it cannot be opened.
  bool Start(const std::string &path, const Simulator &sim, bool otherNameIfTaken,
             std::string *err);
  // Ends the recording with its last line; `how` says why ("stop", "quit", "reset"). False,
  // with Failure() in *err, when the recording failed on the way or its last line could not
  // be written.
  bool Stop(const Simulator &sim, const char *how, std::string *err);
  // Writing, as opposed to not started, stopped, or ended by a failure or its size limit.
  bool Active() const { return file_.IsOpen(); }
  const std::string &Path() const { return path_; }
  // Why the recording ended before it was stopped ("Recording to PATH failed: REASON"), or "".
  const std::string &Failure() const { return failure_; }
  // The most bytes a record holds; the line that would pass it ends the recording instead.
  void SetLimit(uint64_t bytes) { limit_ = bytes; }
  static const uint64_t kDefaultLimit = uint64_t(1) << 30;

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
  // Writes one line; on a failure ends the recording, logged on `sim` when there is one. A
  // call's line that would pass the limit ends it with an "end":"limit" line instead.
  bool Write(const std::string &line, const Simulator *sim, bool isCall = false);
  void Fail(const Simulator *sim, const std::string &why);

  host::RecordFile file_;
  std::string path_;
  std::string failure_;
  uint64_t written_ = 0;
  uint64_t limit_ = kDefaultLimit;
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
