#include "tools/qelco-test/options.h"

#include "platform/portable/numbers.h"
#include "tools/qelco-test/coverage.h"

#include <cstdlib>
#include <cstring>

const char kUsage[] =
    "usage: qelco-test [options] PATH...\n"
    "Runs each scenario script found in PATH (a script, or a folder searched for *.qel; names\n"
    "beginning with _ are helper scripts, run only through FILE) on a simulator reset to a\n"
    "fresh start (each job keeps one; a scenario that ends it, or fails to end, gets a new one).\n"
    "  -j N              run N scenarios at once (default: the number of cores)\n"
    "  -k EXPR           only scenarios EXPR selects: words joined by and, or, not, ( ); a\n"
    "                    word is a part of the name, or with * ? [ a pattern for the name or\n"
    "                    a tail of its path; several -k select what any of them selects\n"
    "  --last-failed     only the scenarios that failed when they last ran (all when none)\n"
    "  --failed-first    those first, then the others\n"
    "  --shard I/N       only shard I (0 to N-1) of N: every Nth scenario of the sorted list;\n"
    "                    with --explore, every Nth check and a part of the search\n"
    "  --durations FILE  with --shard, split by the times in FILE (a JUnit report or the\n"
    "                    .qelco-test-state file), longest first, so that shards end together\n"
    "  --repeat N        run each scenario N times; it fails unless every transcript is the same\n"
    "  --list            print the names of the selected scenarios and run nothing\n"
    "  --junit FILE      also write a JUnit XML report to FILE\n"
    "  --html FILE       also write a report page to FILE, to read in a browser\n"
    "  --update          write each scenario's transcript to its golden file NAME.expected\n"
    "  --real-time       WAIT sleeps and the simulator's clock runs, as under qelco\n"
    "  --timeout S       end a scenario still running after S seconds (default 300)\n"
    "  --view            print the live-view address of each scenario's simulator as it starts\n"
    "  --pause-on-failure  keep a failed scenario's simulator, and its view, until Enter; one\n"
    "                    scenario at a time, no timeout\n"
    "  --watch           after the run, run again the scenarios that use a .qel or .lay file\n"
    "                    each time it is saved, until Ctrl-C\n"
    "  --isolate         start a new simulator, in a new private home, for every scenario\n"
    "  --coverage FILE       record what the scenarios exercised of each layout in FILE (JSON)\n"
    "  --coverage-html FILE  also write it as a page with each layout's schematic\n"
    "  --fail-under KIND=P   fail when less than P percent of KIND is covered (routes,\n"
    "                        switches, tracks, signals, exits, relays, overlaps, flank,\n"
    "                        crossings, all)\n"
    "  --merge-coverage FILE... -o OUT  merge coverage files (of shards) into OUT; no scenario\n"
    "                        runs\n"
    "  --from-record RECORD  write a simulator's recording (qelma /record) as a scenario,\n"
    "                    to -o OUT or standard output; no scenario runs\n"
    "  --strict          with --from-record: VERIFY every relay of what each action touched\n"
    "  --explore LAYOUT  check the interlocking against the rules of LAYOUT and write each\n"
    "                    violation found as a failing scenario; no PATH then\n"
    "  --depth N         how many actions deep --explore searches (default 4)\n"
    "  --out DIR         where --explore writes (default: explore/ beside the layout)\n"
    "  --trains N        how many trains --explore runs at once (default 2)\n"
    "  --max-states N    stop --explore's search once it knows N states (default 1500000)\n"
    "  --table FILE      with --explore: take the rules from the control table FILE (CSV, one\n"
    "                    row per route) and first compare the layout with it\n"
    "  --write-table LAYOUT  print the control table LAYOUT implies, to be checked against\n"
    "                    the signalling plan by a person; no scenario runs\n"
    "  --merge-explore REPORT... -o OUT  join the report.json files of --explore --shard\n"
    "                    runs into OUT; nothing is explored\n"
    "  --on-simulator    with --explore: search on the simulator, not on its model in this\n"
    "                    program (slower; for a simulator not built from these sources)\n"
    "  -h, --help        print this help\n"
    "Exit status: 0 all passed, 1 some failed, 2 the suite could not run, 5 no scenario\n"
    "selected.\n";

namespace {

bool ParseShard(const std::string &text, Options *o) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  std::string index = text.substr(0, slash), count = text.substr(slash + 1);
  return ReadInteger(count, 1, 1000000, &o->shardCount) &&
         ReadInteger(index, 0, o->shardCount - 1, &o->shardIndex);
}

// The options that take a value, and what each does with it.
struct ValueOption {
  const char *shortName;  // "-j", or null
  const char *longName;   // "--jobs", or null
  bool (*apply)(const std::string &value, Options *o);
  const char *expects;  // for the error message
  OptionOffer offer = OptionOffer::kNothing;
  const char *suffixes = nullptr;
};

const ValueOption kValueOptions[] = {
    {"-j", "--jobs",
     [](const std::string &v, Options *o) { return ReadInteger(v, 1, 4096, &o->jobs); },
     "a number of jobs from 1 to 4096"},
    {"-k", nullptr,
     [](const std::string &v, Options *o) {
       o->patterns.push_back(v);
       return true;
     },
     "an expression"},
    {nullptr, "--repeat",
     [](const std::string &v, Options *o) { return ReadInteger(v, 1, 1000, &o->repeat); },
     "a number of runs from 1 to 1000"},
    {nullptr, "--html",
     [](const std::string &v, Options *o) {
       o->html = v;
       return !v.empty();
     },
     "a file name", OptionOffer::kAnyFile},
    {nullptr, "--durations",
     [](const std::string &v, Options *o) {
       o->durations = v;
       return !v.empty();
     },
     "a file name", OptionOffer::kFilesEnding, ".xml .qelco-test-state"},
    {nullptr, "--junit",
     [](const std::string &v, Options *o) {
       o->junit = v;
       return !v.empty();
     },
     "a file name", OptionOffer::kAnyFile},
    {nullptr, "--shard", ParseShard, "I/N with 0 <= I < N"},
    {nullptr, "--explore",
     [](const std::string &v, Options *o) {
       o->explore = v;
       return !v.empty();
     },
     "a layout file", OptionOffer::kFilesEnding, ".lay"},
    {nullptr, "--depth",
     [](const std::string &v, Options *o) { return ReadInteger(v, 0, 100, &o->depth); },
     "a depth from 0 to 100"},
    {nullptr, "--trains",
     [](const std::string &v, Options *o) { return ReadInteger(v, 0, 16, &o->trains); },
     "a number of trains from 0 to 16"},
    {nullptr, "--max-states",
     [](const std::string &v, Options *o) { return ReadInteger(v, 1, 1000000000, &o->maxStates); },
     "a number of states from 1 to 1000000000"},
    {nullptr, "--out",
     [](const std::string &v, Options *o) {
       o->out = v;
       return !v.empty();
     },
     "a folder", OptionOffer::kAnyFile},
    {nullptr, "--table",
     [](const std::string &v, Options *o) {
       o->table = v;
       return !v.empty();
     },
     "a table file", OptionOffer::kFilesEnding, ".csv"},
    {nullptr, "--write-table",
     [](const std::string &v, Options *o) {
       o->writeTable = v;
       return !v.empty();
     },
     "a layout file", OptionOffer::kFilesEnding, ".lay"},
    {nullptr, "--coverage",
     [](const std::string &v, Options *o) {
       o->coverage = v;
       return !v.empty();
     },
     "a file name", OptionOffer::kAnyFile},
    {nullptr, "--coverage-html",
     [](const std::string &v, Options *o) {
       o->coverageHtml = v;
       return !v.empty();
     },
     "a file name", OptionOffer::kAnyFile},
    {nullptr, "--fail-under",
     [](const std::string &v, Options *o) {
       CoverageGate gate;
       o->failUnder.push_back(v);
       return ParseCoverageGate(v, &gate);
     },
     "KIND=PERCENT, KIND one of routes, switches, tracks, signals, exits, relays, overlaps, "
     "flank, crossings, all",
     OptionOffer::kGateKinds},
    {"-o", nullptr,
     [](const std::string &v, Options *o) {
       o->output = v;
       return !v.empty();
     },
     "a file name", OptionOffer::kAnyFile},
    {nullptr, "--timeout",
     [](const std::string &v, Options *o) {
       return ReadInteger(v, 1, 1000000, &o->timeoutSeconds);
     },
     "a number of seconds from 1 to 1000000"},
};

struct FlagOption {
  const char *name;
  bool Options::*flag;
  OptionOffer offer = OptionOffer::kScenarios;  // the PATHs it turns into something else
  const char *suffixes = nullptr;
};

const FlagOption kFlags[] = {
    {"--list", &Options::list},
    {"--update", &Options::update},
    {"--real-time", &Options::realTime},
    {"--isolate", &Options::isolate},
    {"--last-failed", &Options::lastFailed},
    {"--lf", &Options::lastFailed},
    {"--failed-first", &Options::failedFirst},
    {"--ff", &Options::failedFirst},
    {"--view", &Options::view},
    {"--pause-on-failure", &Options::pauseOnFailure},
    {"--watch", &Options::watch},
    {"--help", &Options::help},
    {"-h", &Options::help},
    {"--merge-coverage", &Options::mergeCoverage},
    {"--merge-explore", &Options::mergeExplore, OptionOffer::kFilesEnding, ".json"},
    {"--from-record", &Options::fromRecord, OptionOffer::kFilesEnding, ".jsonl"},
    {"--strict", &Options::strict},
    {"--on-simulator", &Options::onSimulator},
};

// An option that goes with another: given without it, the command line is refused with
// `refusal`. Those of the explorer are checked even beside --help, the others after the PATHs.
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
    {[](const Options &o) { return o.maxStates > 0; }, Exploring, "--max-states needs --explore",
     false},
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

std::vector<OptionCompletion> OptionCompletions() {
  std::vector<OptionCompletion> all;
  for (const ValueOption &v : kValueOptions) {
    if (v.shortName) all.push_back({v.shortName, v.offer, v.suffixes});
    if (v.longName) all.push_back({v.longName, v.offer, v.suffixes});
  }
  for (const FlagOption &f : kFlags) all.push_back({f.name, f.offer, f.suffixes});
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
    for (const FlagOption &f : kFlags)
      if (arg == f.name) {
        o->*f.flag = true;
        known = true;
      }
    for (const ValueOption &v : kValueOptions) {
      if (known) break;
      std::string value;
      bool matched = false;
      if (v.longName &&
          arg.compare(0, strlen(v.longName) + 1, std::string(v.longName) + "=") == 0) {
        value = arg.substr(strlen(v.longName) + 1);
        matched = true;
      } else if ((v.longName && arg == v.longName) || (v.shortName && arg == v.shortName)) {
        if (i + 1 >= argc) {
          *err = arg + " needs " + v.expects;
          return false;
        }
        value = argv[++i];
        matched = true;
      } else if (v.shortName && arg.compare(0, 2, v.shortName) == 0) {
        value = arg.substr(2);  // -j4, -kroute
        matched = true;
      }
      if (!matched) continue;
      if (!v.apply(value, o)) {
        *err = arg + " needs " + v.expects + ", not '" + value + "'";
        return false;
      }
      known = true;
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
  if (!o->help && o->fromRecord && (o->paths.size() != 1 || o->mergeCoverage)) {
    *err = o->mergeCoverage ? "--from-record and --merge-coverage do not go together"
                            : "--from-record reads one recording";
    return false;
  }
  if (!o->help && !PairsFit(*o, true, err)) return false;

  return true;
}
