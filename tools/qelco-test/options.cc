#include "tools/qelco-test/options.h"

#include "platform/portable/numbers.h"
#include "tools/qelco-test/coverage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool ParseShard(const std::string &text, Options *o) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  std::string index = text.substr(0, slash), count = text.substr(slash + 1);
  return ReadInteger(count, 1, 1000000, &o->shardCount) &&
         ReadInteger(index, 0, o->shardCount - 1, &o->shardIndex);
}

// What the usage says before the options and after them.
const char kUsageHead[] =
    "usage: qelco-test [options] PATH...\n"
    "Runs each scenario script found in PATH (a script, or a folder searched for *.qel; names\n"
    "beginning with _ are helper scripts, run only through FILE) on a simulator reset to a\n"
    "fresh start (each job keeps one; a scenario that ends it, or fails to end, gets a new one).\n";
const char kUsageTail[] =
    "Exit status: 0 all passed, 1 some failed, 2 the suite could not run, 5 no scenario\n"
    "selected.\n";

using Apply = bool (*)(const std::string &value, Options *o);

// One option: the names it is given by, what it does, and its lines in the usage. A flag sets
// `flag`; any other takes a value, which `apply` reads (false: the value does not fit).
struct Option {
  const char *shortName;  // "-j", or null
  const char *longName;   // "--jobs", or null
  bool Options::*flag;
  Apply apply;
  const char *expects;   // what the value must be, for the error message
  const char *synopsis;  // as the usage shows it ("-j N"); null for a name the usage leaves out
  const char *help;      // its lines in the usage, '\n' between them
  int column = 20;       // where the usage begins its help
  OptionOffer offer = OptionOffer::kNothing;
  const char *suffixes = nullptr;
};

// A flag; `offer` is what completion offers after it.
constexpr Option Flag(const char *shortName, const char *longName, bool Options::*flag,
                      const char *synopsis, const char *help,
                      OptionOffer offer = OptionOffer::kScenarios, const char *suffixes = nullptr) {
  return {shortName, longName, flag, nullptr, nullptr, synopsis, help, 20, offer, suffixes};
}

// An option whose value names a file; "" is refused.
template <std::string Options::*kField>
bool SetFile(const std::string &v, Options *o) {
  o->*kField = v;
  return !v.empty();
}

bool AddPattern(const std::string &v, Options *o) {
  o->patterns.push_back(v);
  return true;
}

bool AddGate(const std::string &v, Options *o) {
  CoverageGate gate;
  o->failUnder.push_back(v);
  return ParseCoverageGate(v, &gate);
}

// In the order of the usage.
const Option kOptions[] = {
    {"-j", "--jobs", nullptr,
     [](const std::string &v, Options *o) { return ReadInteger(v, 1, 4096, &o->jobs); },
     "a number of jobs from 1 to 4096", "-j N",
     "run N scenarios at once (default: the number of cores)"},
    {"-k", nullptr, nullptr, AddPattern, "an expression", "-k EXPR",
     "only scenarios EXPR selects: words joined by and, or, not, ( ); a\n"
     "word is a part of the name, or with * ? [ a pattern for the name or\n"
     "a tail of its path; several -k select what any of them selects"},
    Flag(nullptr, "--last-failed", &Options::lastFailed, "--last-failed",
         "only the scenarios that failed when they last ran (all when none)"),
    Flag(nullptr, "--lf", &Options::lastFailed, nullptr, nullptr),
    Flag(nullptr, "--failed-first", &Options::failedFirst, "--failed-first",
         "those first, then the others"),
    Flag(nullptr, "--ff", &Options::failedFirst, nullptr, nullptr),
    {nullptr, "--shard", nullptr, ParseShard, "I/N with 0 <= I < N", "--shard I/N",
     "only shard I (0 to N-1) of N: every Nth scenario of the sorted list;\n"
     "with --explore, every Nth check and a part of the search"},
    {nullptr, "--durations", nullptr, SetFile<&Options::durations>, "a file name",
     "--durations FILE",
     "with --shard, split by the times in FILE (a JUnit report or the\n"
     ".qelco-test-state file), longest first, so that shards end together",
     20, OptionOffer::kFilesEnding, ".xml .qelco-test-state"},
    {nullptr, "--repeat", nullptr,
     [](const std::string &v, Options *o) { return ReadInteger(v, 1, 1000, &o->repeat); },
     "a number of runs from 1 to 1000", "--repeat N",
     "run each scenario N times; it fails unless every transcript is the same"},
    Flag(nullptr, "--list", &Options::list, "--list",
         "print the names of the selected scenarios and run nothing"),
    {nullptr, "--junit", nullptr, SetFile<&Options::junit>, "a file name", "--junit FILE",
     "also write a JUnit XML report to FILE", 20, OptionOffer::kAnyFile},
    {nullptr, "--html", nullptr, SetFile<&Options::html>, "a file name", "--html FILE",
     "also write a report page to FILE, to read in a browser", 20, OptionOffer::kAnyFile},
    Flag(nullptr, "--update", &Options::update, "--update",
         "write each scenario's transcript to its golden file NAME.expected"),
    Flag(nullptr, "--real-time", &Options::realTime, "--real-time",
         "WAIT sleeps and the simulator's clock runs, as under qelco"),
    {nullptr, "--timeout", nullptr,
     [](const std::string &v, Options *o) {
       return ReadInteger(v, 1, 1000000, &o->timeoutSeconds);
     },
     "a number of seconds from 1 to 1000000", "--timeout S",
     "end a scenario still running after S seconds (default 300)"},
    Flag(nullptr, "--view", &Options::view, "--view",
         "print the live-view address of each scenario's simulator as it starts"),
    Flag(nullptr, "--pause-on-failure", &Options::pauseOnFailure, "--pause-on-failure",
         "keep a failed scenario's simulator, and its view, until Enter; one\n"
         "scenario at a time, no timeout"),
    Flag(nullptr, "--watch", &Options::watch, "--watch",
         "after the run, run again the scenarios that use a .qel or .lay file\n"
         "each time it is saved, until Ctrl-C"),
    Flag(nullptr, "--isolate", &Options::isolate, "--isolate",
         "start a new simulator, in a new private home, for every scenario"),
    {nullptr, "--coverage", nullptr, SetFile<&Options::coverage>, "a file name", "--coverage FILE",
     "record what the scenarios exercised of each layout in FILE (JSON)", 24,
     OptionOffer::kAnyFile},
    {nullptr, "--coverage-html", nullptr, SetFile<&Options::coverageHtml>, "a file name",
     "--coverage-html FILE", "also write it as a page with each layout's schematic", 24,
     OptionOffer::kAnyFile},
    {nullptr, "--fail-under", nullptr, AddGate,
     "KIND=PERCENT, KIND one of routes, switches, tracks, signals, exits, relays, overlaps, "
     "flank, crossings, all",
     "--fail-under KIND=P",
     "fail when less than P percent of KIND is covered (routes,\n"
     "switches, tracks, signals, exits, relays, overlaps, flank,\n"
     "crossings, all)",
     24, OptionOffer::kGateKinds},
    {nullptr, "--merge-coverage", &Options::mergeCoverage, nullptr, nullptr,
     "--merge-coverage FILE... -o OUT",
     "merge coverage files (of shards) into OUT; no scenario\n"
     "runs",
     24, OptionOffer::kScenarios},
    Flag(nullptr, "--from-record", &Options::fromRecord, "--from-record RECORD",
         "write a simulator's recording (qelma /record) as a scenario,\n"
         "to -o OUT or standard output; no scenario runs",
         OptionOffer::kFilesEnding, ".jsonl"),
    {"-o", nullptr, nullptr, SetFile<&Options::output>, "a file name", nullptr, nullptr, 20,
     OptionOffer::kAnyFile},
    Flag(nullptr, "--strict", &Options::strict, "--strict",
         "with --from-record: VERIFY every relay of what each action touched"),
    {nullptr, "--explore", nullptr, SetFile<&Options::explore>, "a layout file", "--explore LAYOUT",
     "check the interlocking against the rules of LAYOUT and write each\n"
     "violation found as a failing scenario; no PATH then",
     20, OptionOffer::kFilesEnding, ".lay"},
    {nullptr, "--depth", nullptr,
     [](const std::string &v, Options *o) { return ReadInteger(v, 0, 100, &o->depth); },
     "a depth from 0 to 100", "--depth N", "how many actions deep --explore searches (default 4)"},
    {nullptr, "--out", nullptr, SetFile<&Options::out>, "a folder", "--out DIR",
     "where --explore writes (default: explore/ beside the layout)", 20, OptionOffer::kAnyFile},
    {nullptr, "--trains", nullptr,
     [](const std::string &v, Options *o) { return ReadInteger(v, 0, 16, &o->trains); },
     "a number of trains from 0 to 16", "--trains N",
     "how many trains --explore runs at once (default 2)"},
    {nullptr, "--failures", nullptr,
     [](const std::string &v, Options *o) { return ReadInteger(v, 0, 4, &o->failures); },
     "a number of failures from 0 to 4", "--failures N",
     "how many failures --explore's search makes at once (default 1)"},
    {nullptr, "--max-states", nullptr,
     [](const std::string &v, Options *o) { return ReadInteger(v, 1, 1000000000, &o->maxStates); },
     "a number of states from 1 to 1000000000", "--max-states N",
     "stop --explore's search once it knows N states (default 10000000)"},
    {nullptr, "--table", nullptr, SetFile<&Options::table>, "a table file", "--table FILE",
     "with --explore: take the rules from the control table FILE (CSV, one\n"
     "row per route) and first compare the layout with it",
     20, OptionOffer::kFilesEnding, ".csv"},
    {nullptr, "--write-table", nullptr, SetFile<&Options::writeTable>, "a layout file",
     "--write-table LAYOUT",
     "print the control table LAYOUT implies, to be checked against\n"
     "the signalling plan by a person; no scenario runs",
     20, OptionOffer::kFilesEnding, ".lay"},
    Flag(nullptr, "--merge-explore", &Options::mergeExplore, "--merge-explore REPORT... -o OUT",
         "join the report.json files of --explore --shard\n"
         "runs into OUT; nothing is explored",
         OptionOffer::kFilesEnding, ".json"),
    Flag(nullptr, "--on-simulator", &Options::onSimulator, "--on-simulator",
         "with --explore: search on the simulator, not on its model in this\n"
         "program (slower; for a simulator not built from these sources)"),
    Flag("-h", "--help", &Options::help, "-h, --help", "print this help"),
};

// Reads the value of an option from `arg`, or from the next argument; false, with the reason
// in *err, when it is missing or does not fit. Not `arg`'s option: true, *matched false.
bool ReadValue(const Option &v, int argc, char **argv, int *i, Options *o, bool *matched,
               std::string *err) {
  const std::string arg = argv[*i];
  std::string value;
  *matched = true;
  if (v.longName && arg.compare(0, strlen(v.longName) + 1, std::string(v.longName) + "=") == 0) {
    value = arg.substr(strlen(v.longName) + 1);
  } else if ((v.longName && arg == v.longName) || (v.shortName && arg == v.shortName)) {
    if (*i + 1 >= argc) {
      *err = arg + " needs " + v.expects;
      return false;
    }
    value = argv[++*i];
  } else if (v.shortName && arg.compare(0, 2, v.shortName) == 0) {
    value = arg.substr(2);  // -j4, -kroute
  } else {
    *matched = false;
    return true;
  }
  if (!v.apply(value, o)) {
    *err = arg + " needs " + v.expects + ", not '" + value + "'";
    return false;
  }
  return true;
}

// An option and what it needs beside it (another option, the want of one, or one PATH):
// given without it, the command line is refused with `refusal`, the first that applies in the
// table's order. Those of the explorer are checked even beside --help, the others after the
// PATHs.
struct Pair {
  bool (*given)(const Options &o);
  bool (*partner)(const Options &o);
  const char *refusal;
  bool afterPaths;
};

bool Exploring(const Options &o) { return !o.explore.empty(); }
bool MergingOrFromRecord(const Options &o) {
  return o.mergeCoverage || o.mergeExplore || o.fromRecord;
}

const Pair kPairs[] = {
    {[](const Options &o) { return o.depth >= 0; }, Exploring, "--depth needs --explore", false},
    {[](const Options &o) { return !o.out.empty(); }, Exploring, "--out needs --explore", false},
    {[](const Options &o) { return o.onSimulator; }, Exploring, "--on-simulator needs --explore",
     false},
    {[](const Options &o) { return !o.table.empty(); }, Exploring, "--table needs --explore",
     false},
    {[](const Options &o) { return o.trains >= 0; }, Exploring, "--trains needs --explore", false},
    {[](const Options &o) { return o.failures >= 0; }, Exploring, "--failures needs --explore",
     false},
    {[](const Options &o) { return o.maxStates > 0; }, Exploring, "--max-states needs --explore",
     false},
    {[](const Options &o) { return o.fromRecord; },
     [](const Options &o) { return !o.mergeCoverage; },
     "--from-record and --merge-coverage do not go together", true},
    {[](const Options &o) { return o.fromRecord; },
     [](const Options &o) { return o.paths.size() == 1; }, "--from-record reads one recording",
     true},
    {[](const Options &o) { return o.mergeCoverage; },
     [](const Options &o) { return !o.output.empty(); },
     "--merge-coverage needs -o OUT, the file to write", true},
    {[](const Options &o) { return o.mergeExplore; },
     [](const Options &o) { return !o.output.empty(); },
     "--merge-explore needs -o OUT, the file to write", true},
    {[](const Options &o) { return !o.output.empty(); }, MergingOrFromRecord,
     "-o goes with --merge-coverage or --from-record", true},
    {[](const Options &o) { return o.strict; }, [](const Options &o) { return o.fromRecord; },
     "--strict goes with --from-record", true},
};

// False, with the first refusal in *err, when an option of the set (`afterPaths` or not) is
// given without its partner.
bool PairsFit(const Options &o, bool afterPaths, std::string *err) {
  for (const Pair &p : kPairs)
    if (p.afterPaths == afterPaths && p.given(o) && !p.partner(o)) {
      *err = p.refusal;
      return false;
    }
  return true;
}

}  // namespace

std::string Usage() {
  std::string text = kUsageHead;
  for (const Option &o : kOptions) {
    if (!o.synopsis) continue;
    std::string line = std::string("  ") + o.synopsis;
    line.append(std::max<size_t>(2, (size_t)o.column - std::min<size_t>(line.size(), o.column)),
                ' ');
    for (const char *at = o.help; *at;) {
      const char *end = strchr(at, '\n');
      size_t n = end ? (size_t)(end - at) : strlen(at);
      text += line + std::string(at, n) + "\n";
      line.assign((size_t)o.column, ' ');
      at += end ? n + 1 : n;
    }
  }
  return text + kUsageTail;
}

std::vector<OptionCompletion> OptionCompletions() {
  std::vector<OptionCompletion> all;
  for (const Option &o : kOptions) {
    if (o.shortName) all.push_back({o.shortName, o.offer, o.suffixes});
    if (o.longName) all.push_back({o.longName, o.offer, o.suffixes});
  }
  return all;
}

bool ParseOptions(int argc, char **argv, Options *o, std::string *err) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      o->paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    bool known = false;
    for (const Option &v : kOptions) {
      if (v.flag) {
        known = (v.shortName && arg == v.shortName) || (v.longName && arg == v.longName);
        if (known) {
          o->*v.flag = true;
          break;
        }
        continue;
      }
      if (!ReadValue(v, argc, argv, &i, o, &known, err)) return false;
      if (known) break;
    }
    if (!known) {
      *err = "unknown option " + arg;
      return false;
    }
  }
  if (!o->explore.empty() && !o->paths.empty()) {
    *err = "--explore takes a layout, not PATH: " + o->paths[0];
    return false;
  }
  if (!PairsFit(*o, false, err)) return false;
  if (!o->writeTable.empty() && (!o->explore.empty() || !o->paths.empty())) {
    *err = "--write-table takes one layout and nothing else: " +
           (o->explore.empty() ? o->paths[0] : "--explore");
    return false;
  }
  if (!o->help && o->paths.empty() && o->explore.empty() && o->writeTable.empty()) {
    *err = o->mergeCoverage  ? "--merge-coverage needs the coverage files to merge"
           : o->mergeExplore ? "--merge-explore needs the reports to join"
           : o->fromRecord   ? "--from-record needs the recording to read"
                             : "no PATH given";
    return false;
  }
  if (!o->help && !PairsFit(*o, true, err)) return false;

  return true;
}
