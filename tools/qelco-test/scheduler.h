// Runs scenarios side by side, each in a child process with a private OLE_HOME and a
// simulator of its own, and hands over each verdict as its scenario ends.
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
};

struct Verdict {
  bool passed = false;
  double seconds = 0;
  std::string details;     // the report's lines under FAIL: each failing line, then what it said
  std::string transcript;  // standard output and error, as they came
  bool finished = false;   // ran to its end (not timed out, not crashed): the transcript is whole
  std::string coverage;    // the simulator's coverage record, when asked for
};

// Called in the order scenarios end, with the index into the list given to RunScenarios.
using VerdictSink = std::function<void(size_t index, const Verdict &verdict)>;
// Called about four times a second while scenarios run, for a progress line.
using Ticker = std::function<void(const std::vector<size_t> &running)>;

void RunScenarios(const std::vector<Scenario> &scenarios, const RunSettings &settings,
                  const VerdictSink &done, const Ticker &tick);

#endif  // TOOLS_QELCO_TEST_SCHEDULER_H
