// Activation starts a simulator detached from its scenario (a double fork and a session of
// its own), so a scenario ended while it was starting one cannot name it by its pid file
// yet. qelco-test is therefore the subreaper of everything its scenarios start: orphans
// become its children, and it ends those that no running scenario owns.
#ifndef TOOLS_QELCO_TEST_ORPHANS_H
#define TOOLS_QELCO_TEST_ORPHANS_H

#include <sys/types.h>

#include <set>
#include <string>

// Makes this process the subreaper of its descendants.
void AdoptOrphans();

// Ends every child of this process that is not one of `scenarios` and does not run with one
// of `homes` as its OLE_HOME. A child whose OLE_HOME cannot be told yet (it has not left this
// program for the simulator, or is doing so) is left for a later call. With `homes` empty it
// ends every child but `scenarios`, and those that become its children meanwhile, until none
// is left.
void EndOrphans(const std::set<pid_t> &scenarios, const std::set<std::string> &homes);

#endif  // TOOLS_QELCO_TEST_ORPHANS_H
