// A simulator's recording of calls (docs/record.md) as a scenario: the LOAD of the layout in
// use, each call as the command line that makes it, WAIT for the simulated time between them,
// and after each a VERIFY of the relays it changed; a refused call as an expected refusal.
#ifndef TOOLS_QELCO_TEST_RECORD_SCENARIO_H
#define TOOLS_QELCO_TEST_RECORD_SCENARIO_H

#include <string>

struct ScenarioStyle {
  // Each VERIFY states every relay of the elements the action touched, and each WAIT is
  // followed by a VERIFY of what changed while time passed; otherwise a VERIFY states only
  // the relays the action itself picked and dropped.
  bool strict = false;
  // Paths beneath this folder (the one the scenario will run from) are written relative to it.
  std::string folder;
};

// Writes the scenario for the record `text` (read from `name`) to *scenario. False, with
// "NAME:LINE: what" in *err, for a record it cannot read.
bool ScenarioFromRecord(const std::string &text, const std::string &name,
                        const ScenarioStyle &style, std::string *scenario, std::string *err);

#endif  // TOOLS_QELCO_TEST_RECORD_SCENARIO_H
