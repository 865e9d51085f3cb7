// qelco-test --explore: checks an interlocking against the rules its layout file gives, in
// simulators of its own, and writes every violation found as a failing scenario.
#ifndef TOOLS_EXPLORE_EXPLORE_H
#define TOOLS_EXPLORE_EXPLORE_H

#include "tools/explore/checks.h"

#include <string>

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

// Prints the control table the layout implies. 0, or 2 when the layout cannot be read.
int RunWriteTable(const std::string &layout);

#endif  // TOOLS_EXPLORE_EXPLORE_H
