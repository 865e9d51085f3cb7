// One scenario, run in a process of its own (forked by the scheduler): the same front end
// as `qelco file PATH`, in the scenario's private OLE_HOME, with its output captured.
#ifndef TOOLS_QELCO_TEST_SCENARIO_CHILD_H
#define TOOLS_QELCO_TEST_SCENARIO_CHILD_H

#include <string>

struct Scenario;
class OleApp;

// Files of a scenario's home that the scheduler reads back.
extern const char kTranscriptFile[];  // standard output and error, as they came
extern const char kReportFile[];      // the failing lines, formatted for the report
extern const char kCoverageFile[];    // what the simulator recorded, when asked for coverage
extern const char kTimelineFile[];    // the relays after each line, when asked for (timeline.h)

// WAIT in simulated time: the simulator's frozen clock moves on by exactly `ms`.
bool AdvancingWait(OleApp &app, int ms);

// Runs `scenario` with OLE_HOME `home` (already holding the registry) and returns the
// process's exit status: 0 when every line worked, 1 otherwise. With `coverage` the
// simulator records what each line exercised, and its record is left in kCoverageFile. With
// `reset` the simulator (one an earlier scenario may have used) is reset first. With
// `timeline` the relays after each line are left in kTimelineFile.
int RunScenarioChild(const Scenario &scenario, const std::string &home, bool realTime,
                     bool coverage, bool reset, bool timeline);

#endif  // TOOLS_QELCO_TEST_SCENARIO_CHILD_H
