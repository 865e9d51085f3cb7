// Scenario times from an earlier run, and shards balanced by them: a JUnit report (each
// testcase's file, or else its name, and its time) or the runner's state file.
#ifndef TOOLS_QELCO_TEST_DURATIONS_H
#define TOOLS_QELCO_TEST_DURATIONS_H

#include "tools/qelco-test/discover.h"

#include <map>
#include <string>
#include <vector>

using Durations = std::map<std::string, double>;  // seconds by scenario name

// Reads `path`. False, with the reason in *err, when it cannot be read or holds no times.
bool ReadDurations(const std::string &path, Durations *times, std::string *err);
// The times in a JUnit report's text, or in a state file's.
void ParseDurations(const std::string &text, Durations *times);

// Shard `index` of `count`, split by time: longest first, each to the shard that has the
// least so far (the lowest-numbered of equals), so the shards end close together. A
// scenario with no time counts as the mean of the known. The split depends on the list and
// the times only; the shard's scenarios come longest first.
std::vector<Scenario> TakeTimedShard(const std::vector<Scenario> &all, const Durations &times,
                                     int index, int count);

#endif  // TOOLS_QELCO_TEST_DURATIONS_H
