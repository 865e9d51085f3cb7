// Watching scenarios in the live view: with --view each scenario's process says its
// simulator's view address as the scenario starts; with --pause-on-failure a failed
// scenario's process keeps its simulator (and the view) until Enter is pressed.
#ifndef TOOLS_QELCO_TEST_LIVE_VIEW_H
#define TOOLS_QELCO_TEST_LIVE_VIEW_H

#include <string>

struct LiveViewOptions {
  bool announce = false;        // --view
  bool pauseOnFailure = false;  // --pause-on-failure
};
// Set by the runner before the scenarios start; each scenario's process reads its copy.
extern LiveViewOptions g_liveView;

// In a scenario's process, before its output goes to the transcript: turns the view on
// (on a free port, unless QELMA_VIEW_PORT names one) and keeps the runner's standard output.
void PrepareLiveView();
// Once the simulator runs: says "VIEW NAME ADDRESS" when asked to.
void AnnounceLiveView(const std::string &name);
// After the scenario failed: says where to look and waits for Enter on the terminal.
void PauseForALook(const std::string &name);

#endif  // TOOLS_QELCO_TEST_LIVE_VIEW_H
