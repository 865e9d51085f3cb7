// Which scripts are scenarios, in which order, and which of them this run takes.
#ifndef TOOLS_QELCO_TEST_DISCOVER_H
#define TOOLS_QELCO_TEST_DISCOVER_H

#include <string>
#include <vector>

struct Scenario {
  std::string name;  // the script's path as found (a PATH joined with the file's place in it)
  std::string path;  // what FILE is given: the same path, taken from the current folder
};

// A script that scenarios run through FILE, not a scenario: its name begins with '_'.
bool IsHelperName(const std::string &fileName);

// The scenarios in `paths`, sorted by name, each once: a file reached under several spellings
// or through links is taken under the first it was found by, and a folder reached again
// (a link to itself or to a folder searched already) is not searched again. A script named directly
// is a scenario whatever its name; a folder gives its *.qel files that are not helpers, searched
// through its subfolders (except those whose names begin with '_' or '.'). False, with the
// reason in *err, when a PATH cannot be read.
bool FindScenarios(const std::vector<std::string> &paths, std::vector<Scenario> *found,
                   std::string *err);

// Shard `index` of `count`: every count-th scenario of the sorted list, from the index-th on,
// so the shards together hold each scenario exactly once.
std::vector<Scenario> TakeShard(const std::vector<Scenario> &all, int index, int count);

#endif  // TOOLS_QELCO_TEST_DISCOVER_H
