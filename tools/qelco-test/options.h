// The command line of qelco-test.
#ifndef TOOLS_QELCO_TEST_OPTIONS_H
#define TOOLS_QELCO_TEST_OPTIONS_H

#include <string>
#include <vector>

struct Options {
  std::vector<std::string> paths;     // scripts and folders to search
  int jobs = 0;                       // scenarios at once; 0: one per core
  std::string junit;                  // JUnit XML report to write, or none
  int shardIndex = 0;                 // this shard, 0-based ...
  int shardCount = 1;                 // ... of this many
  std::vector<std::string> patterns;  // -k: the expressions that select scenarios
  bool list = false;                  // print the selected names, run nothing
  bool update = false;                // write the golden transcripts
  bool realTime = false;              // WAIT sleeps, the simulator's clock runs
  bool isolate = false;               // a fresh simulator and home for every scenario
  int timeoutSeconds = 300;           // a scenario still running then fails and is ended
  bool lastFailed = false;            // only the scenarios that failed when they last ran
  bool failedFirst = false;           // those first, then the others
  int repeat = 1;                     // runs of each scenario, whose transcripts must agree
  std::string durations;              // JUnit or timing file whose times --shard balances
  std::string html;                   // HTML report to write, or none
  bool view = false;                  // print each scenario's live-view address as it starts
  bool pauseOnFailure = false;        // keep a failed scenario's simulator until Enter
  bool watch = false;                 // rerun the scenarios whose files are saved
  bool help = false;
  std::string coverage;                // --coverage: the coverage file to write, or none
  std::string coverageHtml;            // --coverage-html: the coverage page to write, or none
  std::vector<std::string> failUnder;  // --fail-under KIND=PERCENT, each as given
  bool mergeCoverage = false;          // the PATHs are coverage files to merge into `output`
  std::string output;                  // -o: where --merge-coverage or --from-record writes
  bool fromRecord = false;             // the PATH is a recording to write as a scenario
  bool strict = false;                 // --from-record: VERIFY every relay of what it touched
  std::string explore;                 // --explore LAYOUT: check it against its layout
  int depth = -1;                      // --depth N of the explorer's search; -1 for its default
  std::string out;                     // --out DIR for the explorer's scenarios and reports
  std::string table;                   // --table FILE: the control table --explore checks by
  std::string writeTable;              // --write-table LAYOUT: print the table it implies
  bool onSimulator = false;            // --on-simulator: the explorer searches on the simulator
  bool mergeExplore = false;           // --merge-explore: join the explorer's shard reports
  int trains = -1;                     // --trains N the explorer runs at once; -1 its default
  int failures = -1;                   // --failures N the search makes at once; -1 its default
  int maxStates = 0;                   // --max-states N of the explorer's search; 0 its default
};

// What --help prints, written from the table the command line is read by.
std::string Usage();

// What a shell's completion offers for the word after an option.
enum class OptionOffer {
  kScenarios,    // the option takes no value: scenario scripts (.qel) and folders go on
  kNothing,      // a value no list holds (a number, an expression)
  kAnyFile,      // a file to write
  kFilesEnding,  // a file ending in one of `suffixes`, or a folder
  kGateKinds,    // KIND= of a coverage gate
};
struct OptionCompletion {
  const char *name;
  OptionOffer offer;
  const char *suffixes;  // kFilesEnding: space-separated
};

// Every name of every option, with what completion offers after it, from the tables the
// command line is read by.
std::vector<OptionCompletion> OptionCompletions();

// False, with the reason in *err, for a command line that does not fit.
bool ParseOptions(int argc, char **argv, Options *options, std::string *err);

#endif  // TOOLS_QELCO_TEST_OPTIONS_H
