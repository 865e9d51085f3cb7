// Runs scenarios side by side, each in a child process, and hands over each verdict as its
// scenario ends. Each job keeps a private OLE_HOME and the simulator running in it from one
// scenario to the next, and the scenario resets the simulator to a fresh start before its
// first line; a scenario that does not end normally (it crashed or timed out) leaves its home
// and simulator to be ended, and the next gets new ones. One that QUITs its simulator leaves
// none: the next scenario starts one. With `isolate`, every scenario has a new home.
#ifndef TOOLS_QELCO_TEST_SCHEDULER_H
#define TOOLS_QELCO_TEST_SCHEDULER_H

#include "tools/qelco-test/discover.h"

#include <functional>
#include <string>
#include <vector>

struct RunSettings {
  std::string qelma;     // the simulator to register and start
  std::string registry;  // the registry text that names it
  int jobs = 1;
  int timeoutMs = 300000;
  bool realTime = false;
  bool coverage = false;  // each scenario's simulator records coverage
  bool isolate = false;   // a new private home and simulator for every scenario
  bool timeline = false;  // each scenario keeps the relays after each line, for the page
};

struct Verdict {
  bool passed = false;
  double seconds = 0;
  std::string details;     // the report's lines under FAIL: each failing line, then what it said
  std::string transcript;  // standard output and error, as they came
  bool finished = false;   // ran to its end (not timed out, not crashed): the transcript is whole
  std::string coverage;    // the simulator's coverage record, when asked for
  std::string timeline;    // the relays after each line (timeline.h), when asked for
};

// Called in the order scenarios end, with the index into the list given to RunScenarios.
using VerdictSink = std::function<void(size_t index, const Verdict &verdict)>;
// Called about four times a second while scenarios run, for a progress line.
using Ticker = std::function<void(const std::vector<size_t> &running)>;

void RunScenarios(const std::vector<Scenario> &scenarios, const RunSettings &settings,
                  const VerdictSink &done, const Ticker &tick);

#endif  // TOOLS_QELCO_TEST_SCHEDULER_H
