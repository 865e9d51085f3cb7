// qelco-test --coverage as a user runs it: a small suite on the junction whose coverage is
// known by hand, shards merged, layouts told apart by their text, and the gates.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using e2e::ReadText;
using e2e::Result;
using e2e::World;

// Two scenarios in `home`/suite; "@LAYOUT@" stands for `layout`.
struct CoverageWorld : World {
  explicit CoverageWorld(const std::string &layout = e2e::JunctionLayout()) : World(false) {
    mkdir((home() + "/suite").c_str(), 0700);
    Add("a.qel", "LOAD " + layout + "\nROUTE 12 14\nCANCEL 12\nSWITCH 3 R\nQUIT\n");
    Add("b.qel", "LOAD " + layout + "\nOCCUPY 203\nROUTE 16 18\nTRAIN 103\nWAIT 60000\n");
  }
  void Add(const std::string &name, const std::string &text) const {
    std::ofstream(home() + "/suite/" + name, std::ios::binary) << text;
  }
  Result Test(const std::vector<std::string> &args) const {
    return Run(QELCO_TEST_BIN, args, "", home());
  }
};

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// What a.qel and b.qel exercise, counted by hand from the junction's routes: a sets 12-14
// (3 normal; 12 lights exits 14 and 20), cancels it and throws 3 reverse before it QUITs; b
// occupies 203 by hand and runs a train from 103 through route 16-18 (5 normal), which
// releases the route behind it.
const char kSummary[] =
    "coverage of @LAYOUT@: routes 2/6 set, 1/6 cancelled, 1/6 released behind a train, 0/6 "
    "refused; switches 2/2 N, 1/2 R, 0/2 refused while locked; tracks 3/8 by a train, 1/8 by "
    "hand; signals 3/3 STOP, 2/3 APPROACH, 0/1 CLEAR, 0/3 CALL-ON; exits 4/4 lit, 2/4 pressed; "
    "relays 31/53 both ways\n"
    "  routes never set: 12-20 16-24 22-18 22-24\n"
    "  routes never cancelled: 12-20 16-18 16-24 22-18 22-24\n"
    "  routes never released behind a train: 12-14 12-20 16-24 22-18 22-24\n"
    "  routes never refused: 12-14 12-20 16-18 16-24 22-18 22-24\n"
    "  switches never thrown R: 5\n"
    "  switches never refused while locked: 3 5\n"
    "  tracks never occupied by a train: 101 102 201 202 203\n"
    "  tracks never occupied by hand: 101 102 103 104 105 201 202\n"
    "  signals never at APPROACH: 22\n"
    "  signals never at CLEAR: 12\n"
    "  signals never at CALL-ON: 12 16 22\n"
    "  exits never pressed: 20 24\n"
    "  relays never picked: 12DR 12COR 12FLR 16COR 16FLR 22HR 22COR 22INR 22RSR 22FLR 20ESR "
    "24ESR 3HK 5RWK 5HK 201RR 202RR\n"
    "  relays never dropped: 5NWK 101TR 102TR 201TR 202TR\n"
    // What the junction's text rules out: signals 16 and 22 lead only to exits where no
    // signal stands, no signal is approach locked, and 101 and 203 are in no route.
    "  not coverable (no route from the signal ends at a signal with a route): signals 16 22 at "
    "CLEAR; relays 16DR 22DR picked\n"
    "  not coverable (the signal is not approach locked): relays 12ASR 16ASR 22ASR dropped\n"
    "  not coverable (the track is in no route): relays 101RR 203RR picked\n";

// Failures and repairs are counted where the suite has any, beside the other items of their
// elements; a suite without them reads as it always did (ASuiteKnownByHand).
TEST(Coverage, FailuresAndRepairsAreCounted) {
  CoverageWorld w;
  w.Add("c.qel", "LOAD " + e2e::JunctionLayout() +
                     "\nFAIL TRACK 103\nREPAIR TRACK 103\nFAIL POINTS 3\nFAIL LAMP 12\n"
                     "FAIL LAMP 16\nREPAIR LAMP 16\nREPAIR ALL\n");
  Result r = w.Test({"-j", "1", "--coverage", "cov.json", "suite"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char *part :
       {"tracks 3/8 by a train, 1/8 by hand, 1/8 failed, 1/8 repaired;",
        "switches 2/2 N, 1/2 R, 0/2 refused while locked, 1/2 detection lost, 1/2 detection "
        "repaired;",
        "0/3 CALL-ON, 2/3 lamp failed, 2/3 lamp repaired;",
        "  tracks never failed: 101 102 104 105 201 202 203\n",
        "  switches never lost detection: 5\n", "  signals never had a lamp fail: 22\n"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

TEST(Coverage, ASuiteKnownByHand) {
  CoverageWorld w;
  // The transcripts are those of a run without coverage: golden files written without it pass.
  ASSERT_EQ(w.Test({"--update", "suite"}).status, 0);
  Result r = w.Test({"-j", "1", "--coverage", "cov.json", "suite"});
  std::string summary = Replaced(kSummary, "@LAYOUT@", e2e::JunctionLayout());
  ASSERT_EQ(r.out.substr(r.out.find('\n', r.out.find("b.qel")) + 1),
            summary + "2 passed, 0 failed\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Each item names the first scenario and line that covered it.
  std::string json = ReadText(w.home() + "/cov.json");
  for (const char *item : {
           "{\"kind\": \"routes\", \"element\": \"12-14\", \"what\": \"set\", \"covered\": true, "
           "\"scenario\": \"suite/a.qel\", \"line\": \"suite/a.qel:2\", \"seq\": 2}",
           "{\"kind\": \"switches\", \"element\": \"3\", \"what\": \"R\", \"covered\": true, "
           "\"scenario\": \"suite/a.qel\", \"line\": \"suite/a.qel:4\", \"seq\": 4}",
           "{\"kind\": \"routes\", \"element\": \"16-18\", \"what\": \"released\", \"covered\": "
           "true, \"scenario\": \"suite/b.qel\", \"line\": \"suite/b.qel:5\", \"seq\": 5}",
           "{\"kind\": \"relays\", \"element\": \"3NWK\", \"what\": \"picked\", \"covered\": true, "
           "\"scenario\": \"suite/a.qel\", \"line\": \"suite/a.qel:1\", \"seq\": 1}",
           "{\"kind\": \"routes\", \"element\": \"22-24\", \"what\": \"set\", \"covered\": false}",
       })
    EXPECT_NE(json.find(item), std::string::npos) << item << "\n" << json;
}

TEST(Coverage, ShardsMergeIntoTheSingleRun) {
  CoverageWorld w;
  ASSERT_EQ(w.Test({"--coverage", "all.json", "suite"}).status, 0);
  ASSERT_EQ(w.Test({"--shard", "0/2", "--coverage", "s0.json", "suite"}).status, 0);
  ASSERT_EQ(w.Test({"--shard", "1/2", "--coverage", "s1.json", "suite"}).status, 0);
  Result merged = w.Test({"--merge-coverage", "s1.json", "s0.json", "-o", "merged.json"});
  EXPECT_EQ(merged.out, Replaced(kSummary, "@LAYOUT@", e2e::JunctionLayout()));
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.status, 0);
  EXPECT_EQ(ReadText(w.home() + "/merged.json"), ReadText(w.home() + "/all.json"));
  EXPECT_NE(ReadText(w.home() + "/s0.json"), ReadText(w.home() + "/all.json"));
}

// On a line of two sections, a suite can cover every relay the layout allows: with what the
// text rules out (10DR and 10ASR, and 1RR of the signal's own section) left out, the gate
// of 100% passes.
TEST(Coverage, EveryRelayTheLayoutAllowsCanBeCovered) {
  World scratch(false);
  std::string layout = scratch.WriteFile(
      "line.lay",
      "section 1 100\nsection 2 100\nlink 1 2\nsignal 10 at 1 up\nexit 20 at 2 up\n"
      "route 10 20 via 2\n");
  CoverageWorld w(layout);
  w.Add("a.qel", "LOAD " + layout +
                     "\nROUTE 10 20\nOCCUPY 2\nVACATE 2\nFLEET 10\nUNFLEET 10\nOCCUPY 1\n"
                     "VACATE 1\nCANCEL 10\n");
  w.Add("b.qel", "LOAD " + layout + "\n");
  Result r = w.Test({"--coverage", "cov.json", "--fail-under", "relays=100", "suite"});
  EXPECT_NE(r.out.find("relays 13/13 both ways\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  not coverable (no route from the signal ends at a signal with a route): "
                       "signals 10 at CLEAR; relays 10DR picked\n"
                       "  not coverable (the signal is not approach locked): relays 10ASR "
                       "dropped\n"
                       "  not coverable (the track is in no route): relays 1RR picked\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The list is in the file too, and read back with it.
  EXPECT_NE(ReadText(w.home() + "/cov.json")
                .find("{\"kind\": \"relays\", \"element\": \"1RR\", \"what\": \"picked\", "
                      "\"why\": \"the track is in no route\"}"),
            std::string::npos);
  Result merged = w.Test({"--merge-coverage", "cov.json", "-o", "again.json"});
  EXPECT_NE(merged.out.find("relays 1RR picked\n"), std::string::npos) << merged.out;
  EXPECT_EQ(ReadText(w.home() + "/again.json"), ReadText(w.home() + "/cov.json"));
}

// The same path with another text is another layout; the same text is the same layout.
TEST(Coverage, ALayoutChangedInContentIsAnotherLayout) {
  World scratch(false);
  std::string layout = scratch.WriteFile("j.lay", ReadText(e2e::JunctionLayout()));
  CoverageWorld w(layout);
  ASSERT_EQ(w.Test({"--coverage", "before.json", "suite"}).status, 0);
  ASSERT_EQ(w.Test({"--coverage", "again.json", "suite"}).status, 0);
  std::ofstream(layout, std::ios::app) << "# a comment more\n";
  ASSERT_EQ(w.Test({"--coverage", "after.json", "suite"}).status, 0);

  Result same = w.Test({"--merge-coverage", "before.json", "again.json", "-o", "same.json"});
  EXPECT_EQ(e2e::Count(same.out, "coverage of "), 1u) << same.out;
  Result two = w.Test({"--merge-coverage", "before.json", "after.json", "-o", "two.json"});
  EXPECT_EQ(e2e::Count(two.out, "coverage of " + layout + " (digest "), 2u) << two.out;
}

TEST(Coverage, FailUnderGates) {
  CoverageWorld w;
  struct {
    std::vector<std::string> gates;
    std::string err;
    int status;
  } kCases[] = {
      // Routes: 4 of their 24 items (set, cancelled, released, refused) are covered; of all
      // 163 items (99 of them the 53 relays picked and dropped, less the 7 ruled out), 99.
      {{"--fail-under", "routes=16"}, "", 0},
      {{"--fail-under", "routes=17"},
       "qelco-test: coverage of routes is 16.7% (4 of 24 items), under 17%\n",
       1},
      {{"--fail-under=switches=50", "--fail-under", "exits=75"}, "", 0},
      {{"--fail-under", "all=100", "--fail-under", "switches=100"},
       "qelco-test: coverage of all is 60.7% (99 of 163 items), under 100%\n"
       "qelco-test: coverage of switches is 50.0% (3 of 6 items), under 100%\n",
       1},
  };
  for (const auto &c : kCases) {
    std::vector<std::string> args = c.gates;
    args.push_back("suite");
    Result r = w.Test(args);
    EXPECT_EQ(r.err, c.err) << c.gates[0];
    EXPECT_EQ(r.status, c.status) << c.gates[0];
    EXPECT_NE(r.out.find("coverage of "), std::string::npos);
  }
  Result bad = w.Test({"--fail-under", "rails=5", "suite"});
  EXPECT_EQ(bad.err.substr(0, 34), "qelco-test: --fail-under needs KIN");
  EXPECT_EQ(bad.status, 2);
  Result unreadable = w.Test({"--merge-coverage", "none.json", "-o", "x.json"});
  EXPECT_EQ(unreadable.err, "qelco-test: cannot read none.json: no such file\n");
  EXPECT_EQ(unreadable.status, 2);
}

}  // namespace

namespace {

// Refusals a scenario expects are covered like any other item, and the scenario passes.
TEST(Coverage, ExpectedRefusalsCount) {
  CoverageWorld w;
  w.Add("a.qel", "LOAD " + e2e::JunctionLayout() +
                     "\nROUTE 12 14\nSWITCH 3 R   ; refused: is locked\nCANCEL 12\n"
                     "INITIATE 12\nOCCUPY 102\nEXIT 14   ; refused: cannot be set\n");
  w.Add("b.qel", "LOAD " + e2e::JunctionLayout() + "\n");
  Result r = w.Test({"--coverage", "cov.json", "suite"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string json = ReadText(w.home() + "/cov.json");
  for (const char *item : {
           "{\"kind\": \"switches\", \"element\": \"3\", \"what\": \"refused\", \"covered\": true, "
           "\"scenario\": \"suite/a.qel\", \"line\": \"suite/a.qel:3\", \"seq\": 3}",
           "{\"kind\": \"routes\", \"element\": \"12-14\", \"what\": \"refused\", \"covered\": "
           "true, \"scenario\": \"suite/a.qel\", \"line\": \"suite/a.qel:7\", \"seq\": 7}",
           "{\"kind\": \"exits\", \"element\": \"14\", \"what\": \"pressed\", \"covered\": true, "
           "\"scenario\": \"suite/a.qel\", \"line\": \"suite/a.qel:2\", \"seq\": 2}",
       })
    EXPECT_NE(json.find(item), std::string::npos) << item << "\n" << json;
  EXPECT_NE(r.out.find("routes never refused: 12-20 16-18"), std::string::npos) << r.out;
}

}  // namespace
