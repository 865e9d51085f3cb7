#include "tools/qelco-test/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The usage, byte for byte as it has been printed.
const char kUsageText[] =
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
    "  --failures N      how many failures --explore's search makes at once (default 1)\n"
    "  --max-states N    stop --explore's search once it knows N states (default 10000000)\n"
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

// The list is taken by value because the program name has to go in front, where argv[0] stands.
bool Parse(std::vector<const char *> args, Options *o, std::string *err) {
  args.insert(args.begin(), "qelco-test");
  return ParseOptions((int)args.size(), const_cast<char **>(args.data()), o, err);
}

TEST(Options, EveryOptionAndItsForms) {
  Options o;
  std::string err;
  // A value may follow as its own argument, be joined to a short option or come after an equals
  // sign. After "--" everything is a path, so -odd is not read as options.
  ASSERT_TRUE(Parse({"-j", "3", "-kroute", "--shard=2/5", "--junit", "r.xml", "--list", "--update",
                     "--real-time", "--timeout=9", "a", "--", "-odd"},
                    &o, &err))
      << err;
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.patterns, std::vector<std::string>{"route"});
  EXPECT_EQ(o.shardIndex, 2);
  EXPECT_EQ(o.shardCount, 5);
  EXPECT_EQ(o.junit, "r.xml");
  EXPECT_TRUE(o.list && o.update && o.realTime);
  EXPECT_EQ(o.timeoutSeconds, 9);
  EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "-odd"}));
  Options j;
  // With a single-value option the last one counts, across its short and long names: 8, then 2,
  // gives 2.
  ASSERT_TRUE(Parse({"-j8", "--jobs", "2", "x"}, &j, &err));
  EXPECT_EQ(j.jobs, 2);
  // The daily loop's options; -k adds up rather than the last one counting.
  Options d;
  // "-kb or c" is one argument, and its value stays one pattern, blanks included.
  ASSERT_TRUE(Parse({"-k", "a", "-kb or c", "--lf", "--failed-first", "--repeat=3", "--durations",
                     "t.xml", "--html", "r.html", "--view", "--pause-on-failure", "--watch", "x"},
                    &d, &err))
      << err;
  EXPECT_EQ(d.patterns, (std::vector<std::string>{"a", "b or c"}));
  EXPECT_TRUE(d.lastFailed && d.failedFirst && d.view && d.pauseOnFailure && d.watch);
  EXPECT_EQ(d.repeat, 3);
  EXPECT_EQ(d.durations, "t.xml");
  EXPECT_EQ(d.html, "r.html");
  Options l;
  ASSERT_TRUE(Parse({"--last-failed", "--ff", "x"}, &l, &err));
  EXPECT_TRUE(l.lastFailed && l.failedFirst);
}

TEST(Options, Refusals) {
  const struct {
    std::vector<const char *> args;
    const char *err;
  } kCases[] = {
      {{}, "no PATH given"},
      {{"-j", "0", "x"}, "-j needs a number of jobs from 1 to 4096, not '0'"},
      {{"-j", "two", "x"}, "-j needs a number of jobs from 1 to 4096, not 'two'"},
      {{"x", "-j"}, "-j needs a number of jobs from 1 to 4096"},
      {{"--shard", "3/3", "x"}, "--shard needs I/N with 0 <= I < N, not '3/3'"},
      {{"--shard", "1", "x"}, "--shard needs I/N with 0 <= I < N, not '1'"},
      {{"--shard=-1/2", "x"}, "--shard=-1/2 needs I/N with 0 <= I < N, not '-1/2'"},
      {{"--timeout", "0", "x"}, "--timeout needs a number of seconds from 1 to 1000000, not '0'"},
      {{"--junit=", "x"}, "--junit= needs a file name, not ''"},
      {{"--fast", "x"}, "unknown option --fast"},
      {{"--from-record"}, "--from-record needs the recording to read"},
      {{"--from-record", "a", "b"}, "--from-record reads one recording"},
      {{"--from-record", "--merge-coverage", "a", "b"},
       "--from-record and --merge-coverage do not go together"},
      {{"--from-record", "--merge-explore", "a", "b"}, "--from-record reads one recording"},
      {{"--strict", "x"}, "--strict goes with --from-record"},
      {{"--on-simulator", "x"}, "--on-simulator needs --explore"},
      {{"--trains", "2", "x"}, "--trains needs --explore"},
      {{"--max-states", "10", "x"}, "--max-states needs --explore"},
      {{"--explore", "a.lay", "--trains", "17"},
       "--trains needs a number of trains from 0 to 16, not '17'"},
      {{"--failures", "1", "x"}, "--failures needs --explore"},
      {{"--explore", "a.lay", "--failures", "5"},
       "--failures needs a number of failures from 0 to 4, not '5'"},
      {{"--explore", "a.lay", "--max-states", "0"},
       "--max-states needs a number of states from 1 to 1000000000, not '0'"},
      {{"--depth", "3", "x"}, "--depth needs --explore"},
      {{"--out", "d", "--help"}, "--out needs --explore"},  // even beside --help
      {{"--merge-coverage", "a.json"}, "--merge-coverage needs -o OUT, the file to write"},
      {{"-o", "s.qel", "x"}, "-o goes with --merge-coverage or --from-record"},
      {{"--repeat", "0", "x"}, "--repeat needs a number of runs from 1 to 1000, not '0'"},
      {{"--durations=", "x"}, "--durations= needs a file name, not ''"},
      {{"x", "--html"}, "--html needs a file name"},
      {{"--table", "t.csv", "x"}, "--table needs --explore"},
      {{"--explore", "j.lay", "--table="}, "--table= needs a table file, not ''"},
      {{"--write-table", "j.lay", "x"}, "--write-table takes one layout and nothing else: x"},
      {{"--write-table", "j.lay", "--explore", "j.lay"},
       "--write-table takes one layout and nothing else: --explore"},
  };
  for (const auto &c : kCases) {
    Options o;
    std::string err;
    EXPECT_FALSE(Parse(c.args, &o, &err)) << c.err;
    EXPECT_EQ(err, c.err);
  }
  Options record;
  std::string err;
  ASSERT_TRUE(Parse({"--from-record", "r.jsonl", "--strict", "-o", "s.qel"}, &record, &err)) << err;
  EXPECT_TRUE(record.fromRecord && record.strict);
  EXPECT_EQ(record.output, "s.qel");
  Options table;
  ASSERT_TRUE(Parse({"--explore", "j.lay", "--table", "j.csv", "--depth=6"}, &table, &err)) << err;
  EXPECT_EQ(table.explore, "j.lay");
  EXPECT_EQ(table.table, "j.csv");
  EXPECT_EQ(table.depth, 6);
  Options written;
  ASSERT_TRUE(Parse({"--write-table", "j.lay"}, &written, &err)) << err;
  EXPECT_EQ(written.writeTable, "j.lay");
  Options help;
  EXPECT_TRUE(Parse({"--help"}, &help, &err));
  EXPECT_TRUE(help.help);
}

// Written from the option table, the usage keeps every byte it had.
TEST(Options, UsageIsTheSameByteForByte) { EXPECT_EQ(Usage(), kUsageText); }

}  // namespace
