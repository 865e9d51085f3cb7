// qelco-test --explore: checks an interlocking against the rules its layout file gives, in
// simulators of its own, and writes every violation found as a failing scenario.
#ifndef TOOLS_EXPLORE_EXPLORE_H
#define TOOLS_EXPLORE_EXPLORE_H

#include "tools/explore/checks.h"

#include <string>
#include <vector>

struct ExploreSettings {
  std::string layout;  // as named on the command line; the scenarios LOAD it so
  std::string table;   // the control table the rules come from; "" for the layout's own
  std::string out;     // folder for the scenarios and reports; "" for explore/ beside the layout
  int jobs = 1;        // simulators at once
  explore::SearchSettings search;
  std::string qelma;     // the simulator to explore ...
  std::string registry;  // ... and the registry text that names it
};

// Runs the exploration and prints its report. 0: nothing violated; 1: violations, each
// written as a scenario; 2: the layout cannot be read, the simulator cannot be run, or the
// search's model found what the simulator does not show.
int RunExplore(const ExploreSettings &settings);

// Joins the reports (report.json) of the shards of one exploration into one, written to
// `out`, and prints its violations. 0: none; 1: some; 2: a report unread, or of another
// layout or search.
int MergeExploreReports(const std::vector<std::string> &reports, const std::string &out);

// Prints the control table the layout implies. 0, or 2 when the layout cannot be read.
int RunWriteTable(const std::string &layout);

#endif  // TOOLS_EXPLORE_EXPLORE_H
