// --watch: after the first run, waits for a save of a script or layout the selected scenarios
// use, and runs again the scenarios that use it, until a signal ends the run.
#ifndef TOOLS_QELCO_TEST_WATCH_H
#define TOOLS_QELCO_TEST_WATCH_H

#include "tools/qelco-test/discover.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

// The files a scenario uses, each as its real path: the script, every script it reaches
// through FILE and every layout it names in LOAD, found by reading the scripts (the paths
// mean what they mean from the current folder). Those that cannot be read are left out.
std::set<std::string> FilesUsed(const Scenario &scenario);

// The selection again (scenarios saved anew count), false when it cannot be had.
using Replan = std::function<bool(std::vector<Scenario> *scenarios)>;
using RunSome = std::function<void(const std::vector<Scenario> &scenarios)>;

// Watches the folders of the files the scenarios use; on each save (a file written and
// closed, or renamed into place, as editors save) runs the scenarios that use the saved
// file, and scenarios new to the selection. Ends only by SIGINT, SIGTERM or SIGHUP, as the
// signal ends it; returns 2, having said why, when watching cannot start.
int WatchAndRerun(const Replan &replan, const RunSome &run);

#endif  // TOOLS_QELCO_TEST_WATCH_H
