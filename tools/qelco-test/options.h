// The command line of qelco-test.
#ifndef TOOLS_QELCO_TEST_OPTIONS_H
#define TOOLS_QELCO_TEST_OPTIONS_H

#include <string>
#include <vector>

struct Options {
  std::vector<std::string> paths;  // scripts and folders to search
  int jobs = 0;                    // scenarios at once; 0: one per core
  std::string junit;               // JUnit XML report to write, or none
  int shardIndex = 0;              // this shard, 0-based ...
  int shardCount = 1;              // ... of this many
  std::string pattern;             // -k: only scenarios whose name matches
  bool list = false;               // print the selected names, run nothing
  bool update = false;             // write the golden transcripts
  bool realTime = false;           // WAIT sleeps, the simulator's clock runs
  int timeoutSeconds = 300;        // a scenario still running then fails and is ended
  bool help = false;
  std::string explore;  // --explore LAYOUT: check the interlocking against its layout
  int depth = -1;       // --depth N of the explorer's search; -1 for its default
  std::string out;      // --out DIR for the explorer's scenarios and reports
};

extern const char kUsage[];

// False, with the reason in *err, for a command line that does not fit.
bool ParseOptions(int argc, char **argv, Options *options, std::string *err);

#endif  // TOOLS_QELCO_TEST_OPTIONS_H
