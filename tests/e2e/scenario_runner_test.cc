// qelco-test, the scenario runner, run as a user runs it: real scenario files, the real qelma
// beside it, every scenario in a simulator and an OLE_HOME of its own.
#include "tests/e2e/harness.h"
#include "tests/wait_until.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

namespace {

using e2e::ReadText;
using e2e::Result;
using e2e::World;

std::string QelcoTestPath() { return World::QelcoTestPath(); }

// The report with each scenario's time, which varies, as "T".
std::string WithoutTimes(const std::string &report) {
  std::string out;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    // "... (12.34 s)": digits, a point, two digits, " s)".
    size_t open = line.rfind(" (");
    bool timed = open != std::string::npos && line.size() >= open + 9 &&
                 line.compare(line.size() - 3, 3, " s)") == 0;
    for (size_t i = open + 2; timed && i < line.size() - 3; i++)
      timed = isdigit((unsigned char)line[i]) || (line[i] == '.' && i == line.size() - 6);
    out += (timed ? line.substr(0, open) + " (T)" : line) + "\n";
  }
  return out;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A folder "suite" of scenarios in a world's home, where the runner runs; scripts name each
// other from there ("FILE suite/_setup.qel") and the layout by its absolute path.
class Suite {
 public:
  explicit Suite(const World &w, const std::string &name = "suite")
      : w_(w), dir_(w.home() + "/" + name) {
    mkdir(dir_.c_str(), 0700);
  }
  const std::string &dir() const { return dir_; }
  // Writes dir/name; "@LAYOUT@" in the text stands for the junction layout.
  std::string Add(const std::string &name, std::string text) const {
    for (size_t at; (at = text.find("@LAYOUT@")) != std::string::npos;)
      text.replace(at, 8, e2e::JunctionLayout());
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Result Run(std::vector<std::string> args) const {
    return w_.Run(QelcoTestPath(), args, "", w_.home());
  }

 private:
  const World &w_;
  std::string dir_;
};

// A world whose environment sends the runner's private homes to its tmp folder, so a test can
// see that each one is removed.
struct RunnerWorld : World {
  RunnerWorld() : World(false) {
    mkdir((home() + "/tmp").c_str(), 0700);
    SetEnv("TMPDIR=" + home() + "/tmp");
  }
  // Private homes left behind, and processes of the run still alive.
  std::string Leftovers() const {
    std::string found;
    if (DIR *d = opendir((home() + "/tmp").c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') found += std::string("home ") + e->d_name + "\n";
      closedir(d);
    }
    if (DIR *d = opendir("/proc")) {
      while (dirent *e = readdir(d)) {
        int pid = atoi(e->d_name);
        if (pid <= 0 || !e2e::ProcessAlive(pid)) continue;
        std::string env = ReadText("/proc/" + std::string(e->d_name) + "/environ");
        // The runner, its scenario processes and their simulators all carry it.
        if (env.find("TMPDIR=" + home() + "/tmp") != std::string::npos)
          found += "process " + std::string(e->d_name) + "\n";
      }
      closedir(d);
    }
    return found;
  }
};

const char kRoute[] =
    "LOAD @LAYOUT@\n"
    "ROUTE 12 14\n"
    "VERIFY 12HR 3LK !12DR\n";

// The project's own examples are a suite that passes, helper scripts and golden files included.
TEST(ScenarioRunner, ExamplesPass) {
  RunnerWorld w;
  Result r = w.Run(QelcoTestPath(), {"examples"}, "", World::SourceDir());
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::to_string(lines.size() - 1) + " passed, 0 failed") << r.out;
  EXPECT_NE(r.out.find("PASS examples/demo.qel ("), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("_demo-setup"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(w.Leftovers(), "");
}

TEST(ScenarioRunner, PassingSuiteSkipsHelpersAndCleansUp) {
  RunnerWorld w;
  Suite s(w);
  s.Add("_setup.qel", "LOAD @LAYOUT@\nLEAVE\nVERIFY NOSUCH\n");
  s.Add("b_route.qel", "FILE suite/_setup.qel\nROUTE 12 14\nVERIFY 12HR\n");
  s.Add("a_relay.qel", kRoute);
  s.Add("notes.txt", "not a script\n");
  mkdir((s.dir() + "/_helpers").c_str(), 0700);
  s.Add("_helpers/skipped.qel", "bogus\n");
  mkdir((s.dir() + "/more").c_str(), 0700);
  s.Add("more/c_switch.qel", "LOAD @LAYOUT@\nSWITCH 3 R\nVERIFY 3RWK !3NWK\n");

  Result r = s.Run({"-j", "1", "suite"});
  EXPECT_EQ(WithoutTimes(r.out),
            "PASS suite/a_relay.qel (T)\n"
            "PASS suite/b_route.qel (T)\n"
            "PASS suite/more/c_switch.qel (T)\n"
            "3 passed, 0 failed\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(w.Leftovers(), "");

  Result listed = s.Run({"--list", "suite/", "suite/a_relay.qel"});
  EXPECT_EQ(listed.out, "suite/a_relay.qel\nsuite/b_route.qel\nsuite/more/c_switch.qel\n");
  Result picked = s.Run({"--list", "-k", "route", "suite"});
  EXPECT_EQ(picked.out, "suite/b_route.qel\n");
  Result globbed = s.Run({"--list", "-k", "*/c_*", "suite"});
  EXPECT_EQ(globbed.out, "suite/more/c_switch.qel\n");
}

// What a failing line said is cut at twelve lines; the transcript holds the rest.
TEST(ScenarioRunner, LongErrorOutputIsCut) {
  RunnerWorld w;
  Suite s(w);
  s.Add("many.qel",
        "LOAD @LAYOUT@\nVERIFY 12DR 16DR 22DR 12COR 16COR 22COR 12INR 16INR 22INR 12FLR 16FLR "
        "22FLR 14NXR 18NXR\n");
  Result r = s.Run({"suite"});
  std::vector<std::string> lines = Lines(r.out);
  // What it said, cut at twelve lines; then the reasons of the false terms, cut alike.
  ASSERT_EQ(lines.size(), 29u) << r.out;
  EXPECT_EQ(lines[2], "    Script Logic check failure: term 12DR FALSE.");
  EXPECT_EQ(lines[13], "    Script Logic check failure: term 22FLR FALSE.");
  EXPECT_EQ(lines[14], "    ... 2 more lines in the transcript");
  EXPECT_EQ(lines[15], "    why: 12DR is dropped: signal 12 shows STOP: no route from it is set");
  EXPECT_EQ(lines[27], "    ... 2 more lines");
  EXPECT_EQ(r.status, 1);
}

// Mistakes a newcomer makes, each reported in a line of the user's own words: a layout's
// '#' comment, a verb that is not one (with the nearest that is), a WAIT beyond what the
// simulated clock takes. Plain qelco prints what it always did; the transcript keeps it.
TEST(ScenarioRunner, MistakesAreOneLineEach) {
  RunnerWorld w;
  Suite s(w);
  const struct {
    const char *line;
    const char *report;  // the lines under FAIL
  } kCases[] = {
      {"# my scenario", "  suite/t.qel:2: comments in scripts start with ';'\n"},
      {"  #no blank after it", "  suite/t.qel:2: comments in scripts start with ';'\n"},
      {"ROUET 12 14",
       "  suite/t.qel:2: ROUET 12 14\n    Unknown QELMA command: ROUET (did you mean ROUTE?)\n"},
      {"verfy 12HR",
       "  suite/t.qel:2: verfy 12HR\n    Unknown QELMA command: verfy (did you mean verify?)\n"},
      {"Swtich 3 R",
       "  suite/t.qel:2: Swtich 3 R\n    Unknown QELMA command: Swtich (did you mean switch?)\n"},
      {"xyzzy 1", "  suite/t.qel:2: xyzzy 1\n    Unknown QELMA command: xyzzy\n"},
      {"WAIT 2147483647",
       "  suite/t.qel:2: WAIT 2147483647\n"
       "    WAIT in simulated time takes at most 86400000 ms (a day), not 2147483647\n"},
  };
  for (const auto &c : kCases) {
    s.Add("t.qel", std::string("LOAD @LAYOUT@\n") + c.line + "\nROUTE 12 14\nVERIFY 12HR\n");
    Result r = s.Run({"suite"});
    EXPECT_EQ(WithoutTimes(r.out),
              "FAIL suite/t.qel (T)\n" + std::string(c.report) + "0 passed, 1 failed\n")
        << c.line;
    EXPECT_EQ(r.status, 1) << c.line;
  }
  // A day is still one WAIT.
  s.Add("t.qel", "LOAD @LAYOUT@\nWAIT 86400000\n");
  EXPECT_EQ(s.Run({"suite"}).status, 0);
  // Plain qelco: the '#' line is an unknown verb followed by the command summary, as always.
  World plain;
  std::string script = plain.WriteFile("t.qel", "# my scenario\n");
  Result q = plain.Qelco({"file", script});
  EXPECT_EQ(q.err.substr(0, q.err.find('\n')), "Unknown QELMA command: #");
  EXPECT_NE(q.out.find("Commands:"), std::string::npos) << q.out;
  // A layout run as a scenario: one line for each of its '#' lines, one for each other line.
  RunnerWorld lw;
  Suite ls(lw);
  ls.Add("l.qel", "# a layout\n# of two comments\ntrack 101\n");
  Result l = ls.Run({"suite"});
  EXPECT_EQ(WithoutTimes(l.out),
            "FAIL suite/l.qel (T)\n"
            "  suite/l.qel:1: comments in scripts start with ';'\n"
            "  suite/l.qel:2: comments in scripts start with ';'\n"
            "  suite/l.qel:3: track 101\n"
            "    Unknown QELMA command: track (did you mean train?)\n"
            "0 passed, 1 failed\n");
}

TEST(ScenarioRunner, GoldenTranscriptDiffAndUpdate) {
  RunnerWorld w;
  Suite s(w);
  s.Add("aspect.qel", "LOAD @LAYOUT@\nROUTE 12 14\nASPECT 12\nRELAY 12HR\n");
  std::string golden = s.dir() + "/aspect.expected";
  const std::string transcript =
      "> LOAD " + e2e::JunctionLayout() +
      "\n> ROUTE 12 14\n> ASPECT 12\nAspect of 12 is APPROACH\n> RELAY 12HR\nRelay 12HR is "
      "PICKED\n";

  Result written = s.Run({"--update", "suite"});
  EXPECT_EQ(WithoutTimes(written.out),
            "PASS suite/aspect.qel (T)\n  wrote suite/aspect.expected\n1 passed, 0 failed\n");
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(ReadText(golden), transcript);
  Result same = s.Run({"suite"});
  EXPECT_EQ(WithoutTimes(same.out), "PASS suite/aspect.qel (T)\n1 passed, 0 failed\n");

  std::string stale = transcript;
  stale.replace(stale.find("APPROACH"), 8, "CLEAR");
  std::ofstream(golden, std::ios::binary) << stale;
  Result differs = s.Run({"suite"});
  EXPECT_EQ(WithoutTimes(differs.out),
            "FAIL suite/aspect.qel (T)\n"
            "  the transcript differs from suite/aspect.expected:\n"
            "    --- suite/aspect.expected\n"
            "    +++ transcript\n"
            "    @@ -1,6 +1,6 @@\n"
            "     > LOAD " +
                e2e::JunctionLayout() +
                "\n"
                "     > ROUTE 12 14\n"
                "     > ASPECT 12\n"
                "    -Aspect of 12 is CLEAR\n"
                "    +Aspect of 12 is APPROACH\n"
                "     > RELAY 12HR\n"
                "     Relay 12HR is PICKED\n"
                "0 passed, 1 failed\n");
  EXPECT_EQ(differs.status, 1);

  Result refreshed = s.Run({"--update", "suite"});
  EXPECT_EQ(refreshed.status, 0);
  EXPECT_EQ(ReadText(golden), transcript);
  EXPECT_EQ(s.Run({"suite"}).status, 0);
}

// A passing loop: main 3 and loop 4 between switches 1 and 3, entered head-on from 10 and 20.
const char kLoopLayout[] =
    "section 1 300\nsection 2 100\nsection 3 400\nsection 4 400\nsection 5 100\n"
    "section 6 300\nlink 1 2\nswitch 1 at 2 up normal 3 reverse 4\nlink 3 5\n"
    "switch 3 at 5 down normal 3 reverse 4\nlink 5 6\n"
    "signal 10 at 1 up\nsignal 20 at 6 down\n"
    "exit 12 at 3 up\nexit 14 at 4 up\nexit 22 at 3 down\nexit 24 at 4 down\n"
    "route 10 12 via 2 3 switches 1N\nroute 10 14 via 2 4 switches 1R\n"
    "route 20 22 via 5 3 switches 3N\nroute 20 24 via 5 4 switches 3R\n";

// A terminus: arrivals from 290 over switch 7 into platform 301 or 302, departures from the
// platforms back to exit 30.
const char kTerminusLayout[] =
    "section 290 300\nsection 300 100\nsection 301 200\nsection 302 200\nlink 290 300\n"
    "switch 7 at 300 up normal 301 reverse 302\n"
    "signal 2 at 290 up\nsignal 8 at 301 down\nsignal 10 at 302 down\n"
    "exit 4 at 301 up\nexit 6 at 302 up\nexit 30 at 290 down\n"
    "route 2 4 via 300 301 switches 7N\nroute 2 6 via 300 302 switches 7R\n"
    "route 8 30 via 300 290 switches 7N\nroute 10 30 via 300 290 switches 7R\n";

// An expected refusal's words may stand in the interlocking's reason as well as in what the
// line printed; "by interlocking" fails a refusal that qelco's own rules made.
TEST(ScenarioRunner, ExpectedRefusalsByTheInterlockingsReason) {
  RunnerWorld w;
  Suite s(w);
  s.Add("terminus.lay", kTerminusLayout);
  s.Add("reasons.qel",
        "LOAD suite/terminus.lay\n"
        "ROUTE 2 4\n"
        "ROUTE 10 30   ; refused: track 300 is in route 2-4\n"
        "INITIATE 10   ; refused by interlocking: track 300\n"
        "EXIT 30       ; Refused By Interlocking: signal 10 is not initiated\n"
        "SWITCH 7 R    ; refused by interlocking: locked in route 2-4\n"
        "INITIATE 2    ; refused by interlocking: Signal 2 has route 2-4 set\n");
  s.Add("wrong.qel",
        "LOAD suite/terminus.lay\n"
        "INITIATE 2\n"
        "ROUTE 2 6     ; refused by interlocking\n"
        "SWITCH 8 R    ; refused by interlocking\n"
        "ROUTE 2 4     ; refused: track 301\n"
        "OCCUPY 290\n"
        "CANCEL 2\n"
        "INITIATE 10   ; refused: track 302\n");
  Result r = s.Run({"-j", "1", "suite"});
  EXPECT_EQ(WithoutTimes(r.out),
            "PASS suite/reasons.qel (T)\n"
            "FAIL suite/wrong.qel (T)\n"
            "  suite/wrong.qel:3: ROUTE 2 6     ; refused by interlocking\n"
            "    expected: refused by the interlocking\n"
            "    actual: refused by qelco's own check, saying:\n"
            "      Signal 2 already initiated. Cancel first\n"
            "  suite/wrong.qel:4: SWITCH 8 R    ; refused by interlocking\n"
            "    expected: refused by the interlocking\n"
            "    actual: refused by qelco's own check, saying:\n"
            "      Invalid signal # (must be + odd): 8\n"
            "  suite/wrong.qel:5: ROUTE 2 4     ; refused: track 301\n"
            "    expected: refused, saying \"track 301\"\n"
            "    actual: refused, saying:\n"
            "      Signal 2 already initiated. Cancel first\n"
            "  suite/wrong.qel:8: INITIATE 10   ; refused: track 302\n"
            "    expected: refused, saying \"track 302\"\n"
            "    actual: refused, saying:\n"
            "      Couldn't initiate 10\n"
            "    why: Signal 10 lit no exit: route 10-30: track 290 is occupied\n"
            "1 passed, 1 failed\n");
  EXPECT_EQ(r.status, 1);
}

// WAIT ms UNTIL terms, in simulated time: it ends at the first clock step in which every
// term holds (the points of 7 take 4 s; a train's head reaches 300 before its tail leaves
// 290), and fails with the terms still false when the bound passes.
TEST(ScenarioRunner, WaitUntilEndsWhenTheTermsHoldOrFailsAtItsBound) {
  RunnerWorld w;
  Suite s(w);
  std::string slow = kTerminusLayout;
  slow.replace(slow.find("reverse 302\n"), 12, "reverse 302 time 4\n");
  s.Add("slow.lay", slow);
  s.Add("until.qel",
        "LOAD suite/slow.lay\n"
        "ROUTE 2 6\n"
        "WAIT 10000 UNTIL 7RWK 2HR\n"
        "VERIFY 7RWK 2HR\n"
        "TRAIN 290 SPEED=10 ID=1\n"
        "WAIT 60000 UNTIL !300TR\n"
        "VERIFY !290TR !300TR 302TR\n"
        "WAIT 1000 UNTIL !302TR 7RWK\n"
        "VERIFY !290TR\n");
  Result r = s.Run({"-j", "1", "suite"});
  EXPECT_EQ(WithoutTimes(r.out),
            "FAIL suite/until.qel (T)\n"
            "  suite/until.qel:8: WAIT 1000 UNTIL !302TR 7RWK\n"
            "    Waited 1000 ms: term !302TR still FALSE.\n"
            "    why: 302TR is picked: track 302 is clear\n"
            "    train 1 on track 300, its head 10.0 m from the down end, heading up at 10.00 m/s\n"
            "0 passed, 1 failed\n");
  EXPECT_EQ(r.status, 1);
  // qelco waits so on the running clock; frozen, nothing changes, and the bound passes.
  World registered;
  ASSERT_EQ(registered.Qelco({"load", s.dir() + "/slow.lay"}).err, "");
  Result held = registered.Qelco({"wait", "100", "until", "7RWK", "7NWK"});
  EXPECT_EQ(held.err, "Waited 100 ms: term 7RWK still FALSE.\n");
  EXPECT_EQ(held.status, 0);
}

// "; refused" passes a command that is refused, with the given words in what it said, and
// fails one that is carried out or refused otherwise, at its line; plain qelco runs the same
// file as it always did.
TEST(ScenarioRunner, ExpectedRefusalsOnTheJunctionAndAPassingLoop) {
  RunnerWorld w;
  Suite s(w);
  s.Add("loop.lay", kLoopLayout);
  s.Add("junction.qel",
        "LOAD @LAYOUT@\n"
        "ROUTE 12 14\n"
        "SWITCH 3 R              ; refused: Switch 3 is locked in route 12-14\n"
        "VERIFY 3NWK !3RWK 3LK\n"
        "SWITCH 4 R ; refused\n"
        "SAY a remark ; refused\n"
        "FILE suite/_locked.qel\n");
  s.Add("_locked.qel", "SWITCH 3 N ; refused: locked\n");
  s.Add("loop.qel",
        "LOAD suite/loop.lay\n"
        "ROUTE 10 12\n"
        "ROUTE 20 22   ; refused: Didn't get your exit at 22\n"
        "ROUTE 20 24\n"
        "SWITCH 1 R    ; refused: locked in route 10-12\n"
        "SWITCH 3 N    ; refused\n"
        "VERIFY 10HR 20HR 1LK 3LK 3RWK\n");
  s.Add("wrong.qel",
        "LOAD suite/loop.lay\n"
        "SWITCH 1 R    ; refused\n"
        "ROUTE 10 12   ; refused: locked\n"
        "ROUTE 10 12\n"
        "ROUTE 20 22   ; refused: locked\n"
        "SWITCH 1 N\n");
  Result r = s.Run({"-j", "1", "suite"});
  EXPECT_EQ(WithoutTimes(r.out),
            "PASS suite/junction.qel (T)\n"
            "PASS suite/loop.qel (T)\n"
            "FAIL suite/wrong.qel (T)\n"
            "  suite/wrong.qel:2: SWITCH 1 R    ; refused\n"
            "    expected: refused\n"
            "    actual: carried out\n"
            "  suite/wrong.qel:3: ROUTE 10 12   ; refused: locked\n"
            "    expected: refused, saying \"locked\"\n"
            "    actual: carried out\n"
            "  suite/wrong.qel:4: ROUTE 10 12\n"
            "    Signal 10 already initiated. Cancel first\n"
            "  suite/wrong.qel:5: ROUTE 20 22   ; refused: locked\n"
            "    expected: refused, saying \"locked\"\n"
            "    actual: refused, saying:\n"
            "      Didn't get your exit at 22\n"
            "    why: Exit 22 is not lit: route 20-22: track 3 is in route 10-12\n"
            "  suite/wrong.qel:6: SWITCH 1 N\n"
            "    QELMA reported an error:\n"
            "       Switch 1 is locked in route 10-12\n"
            "2 passed, 1 failed\n");
  EXPECT_EQ(r.status, 1);
  // qelco reads the comment as a comment: the refused throw is an error as before.
  World registered;
  Result plain = registered.Qelco({"file", s.dir() + "/junction.qel"});
  EXPECT_EQ(plain.err.find(e2e::Refused("Switch 3 is locked in route 12-14")), 0u) << plain.err;
  EXPECT_EQ(plain.status, 0);
  registered.Qelco({"quit"});
  EXPECT_TRUE(registered.ServerEnds());
}

// A golden transcript that records a command error makes it expected; an error it does not
// record still fails the scenario, at its line, beside the diff.
TEST(ScenarioRunner, GoldenTranscriptRecordsTheRefusalsItExpects) {
  RunnerWorld w;
  Suite s(w);
  s.Add("locked.qel", "LOAD @LAYOUT@\nROUTE 12 14\nSWITCH 3 R\nVERIFY 3NWK 3LK\n");
  Result first = s.Run({"suite"});
  EXPECT_EQ(first.status, 1);
  Result written = s.Run({"--update", "suite"});
  EXPECT_EQ(written.status, 1);  // --update still reports the error...
  Result again = s.Run({"suite"});
  EXPECT_EQ(WithoutTimes(again.out), "PASS suite/locked.qel (T)\n1 passed, 0 failed\n");
  EXPECT_EQ(again.status, 0);  // ... which the golden file now records

  s.Add("locked.qel", "LOAD @LAYOUT@\nROUTE 12 14\nSWITCH 3 R\nSWITCH 5 R HOLD\nSWITCH 3 N\n");
  Result changed = s.Run({"suite"});
  std::vector<std::string> lines = Lines(changed.out);
  ASSERT_GE(lines.size(), 5u) << changed.out;
  EXPECT_EQ(lines[1], "  suite/locked.qel:5: SWITCH 3 N") << changed.out;
  EXPECT_EQ(lines[4], "  the transcript differs from suite/locked.expected:") << changed.out;
  EXPECT_EQ(changed.out.find("locked.qel:3:"), std::string::npos) << changed.out;
  EXPECT_EQ(changed.status, 1);
}

// Whatever stands where a golden file should be, the runner neither blocks on it nor reads
// or writes through it: that scenario fails with a line saying why and the others run on.
TEST(ScenarioRunner, GoldenFilesThatAreNotFilesAreRefused) {
  RunnerWorld w;
  Suite s(w);
  for (const char *name : {"a.qel", "b.qel", "c.qel", "d.qel"}) s.Add(name, "SAY hello\n");
  ASSERT_EQ(mkfifo((s.dir() + "/a.expected").c_str(), 0600), 0);
  std::string victim = w.WriteFile("victim", "precious\n");
  ASSERT_EQ(symlink("../victim", (s.dir() + "/b.expected").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (s.dir() + "/c.expected").c_str()), 0);
  const std::string refusals =
      "FAIL suite/a.qel (T)\n  refusing suite/a.expected: a FIFO\n"
      "FAIL suite/b.qel (T)\n  refusing suite/b.expected: a symbolic link\n"
      "FAIL suite/c.qel (T)\n  refusing suite/c.expected: a symbolic link\n";

  Result checked = s.Run({"-j", "1", "suite"});
  EXPECT_EQ(WithoutTimes(checked.out), refusals + "PASS suite/d.qel (T)\n1 passed, 3 failed\n");
  EXPECT_EQ(checked.status, 1);
  Result updated = s.Run({"-j", "1", "--update", "suite"});
  EXPECT_EQ(WithoutTimes(updated.out),
            refusals + "PASS suite/d.qel (T)\n  wrote suite/d.expected\n1 passed, 3 failed\n");
  EXPECT_EQ(ReadText(victim), "precious\n");
  EXPECT_EQ(ReadText(s.dir() + "/d.expected"), "> SAY hello\n");
  EXPECT_EQ(w.Leftovers(), "");
}

// Links that lead back into the suite, and one file under several spellings, give each
// scenario once; a name holding terminal controls is printed with them escaped.
TEST(ScenarioRunner, EachScenarioOnceAndNamesEscaped) {
  RunnerWorld w;
  Suite s(w);
  s.Add("a.qel", "SAY a\n");
  s.Add("\x1b[2Jb.qel", "SAY b\n");
  ASSERT_EQ(symlink(".", (s.dir() + "/loop").c_str()), 0);
  ASSERT_EQ(symlink("..", (s.dir() + "/up").c_str()), 0);
  Result listed = s.Run({"--list", "suite", "./suite/a.qel", "suite//a.qel", "suite/loop"});
  EXPECT_EQ(listed.out, "suite/\\x1b[2Jb.qel\nsuite/a.qel\n");
  EXPECT_EQ(listed.status, 0);
  Result ran = s.Run({"-j", "1", "suite", "suite/loop/a.qel"});
  EXPECT_EQ(WithoutTimes(ran.out),
            "PASS suite/\\x1b[2Jb.qel (T)\nPASS suite/a.qel (T)\n2 passed, 0 failed\n");
}

// Suites that fail, each in a world of its own, and the report of each: every failure named
// at its line, and nothing left behind.
TEST(ScenarioRunner, FailuresAreReportedAtTheirLines) {
  const struct {
    const char *what;
    std::vector<std::pair<const char *, const char *>> files;
    std::vector<std::string> args;
    std::string report;
  } kCases[] = {
      // A failed VERIFY term, in the scenario and in a script it runs through FILE, and
      // commands that report errors: each is named by its file:line chain, with what it said.
      {"failing lines where they are",
       {{"_check.qel", "; checks\nVERIFY 12HR !12DR\n"},
        {"fails.qel",
         "LOAD @LAYOUT@\n"
         "FILE suite/_check.qel\n"
         "ROUTE 12 14\n"
         "VERIFY 12HR 3LK 12DR\n"
         "ASPECT 99\n"
         "WINDOW sideways\n"
         "FILE suite/missing.qel\n"
         "VERIFY 12HR\n"}},
       {"suite"},
       "FAIL suite/fails.qel (T)\n"
       "  suite/fails.qel:2: suite/_check.qel:2: VERIFY 12HR !12DR\n"
       "    Script Logic check failure: term 12HR FALSE.\n"
       "    why: 12HR is dropped: signal 12 shows STOP: no route from it is set\n"
       "  suite/fails.qel:4: VERIFY 12HR 3LK 12DR\n"
       "    Script Logic check failure: term 12DR FALSE.\n"
       "    why: 12DR is dropped: signal 12 shows APPROACH: signal 16 shows STOP ahead\n"
       "  suite/fails.qel:5: ASPECT 99\n"
       "    QELMA reported an error:\n"
       "       No signal 99 in the loaded interlocking\n"
       "  suite/fails.qel:6: WINDOW sideways\n"
       "    WINDOW arg rejected: sideways\n"
       "    why: Window takes maximize, minimize or restore, not 'sideways'\n"
       "  suite/fails.qel:7: FILE suite/missing.qel\n"
       "    Can't open file suite/missing.qel: No such file or directory\n"
       "0 passed, 1 failed\n"},
      // A scenario still running at --timeout fails, and it and its simulator are ended.
      {"a timeout",
       {{"hangs.qel", "LOAD @LAYOUT@\nWAIT 100000\nVERIFY 12HR\n"}, {"quick.qel", kRoute}},
       {"--real-time", "--timeout", "1", "-j", "2", "suite"},
       "PASS suite/quick.qel (T)\n"
       "FAIL suite/hangs.qel (T)\n"
       "  the scenario did not end within 1 s; it and its simulator were ended\n"
       "1 passed, 1 failed\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    RunnerWorld w;
    Suite s(w);
    for (const auto &file : c.files) s.Add(file.first, file.second);
    Result r = s.Run(c.args);
    EXPECT_EQ(WithoutTimes(r.out), c.report);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(w.Leftovers(), "");
  }
}

// Processes of this world whose program is `program`, found by their environment.
std::vector<int> PidsOf(const RunnerWorld &w, const std::string &program) {
  std::vector<int> pids;
  if (DIR *d = opendir("/proc")) {
    while (dirent *e = readdir(d)) {
      int pid = atoi(e->d_name);
      char exe[4096];
      ssize_t n =
          pid > 0 ? readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1)
                  : -1;
      if (n <= 0 || !e2e::ProcessAlive(pid)) continue;
      std::string path(exe, (size_t)n);
      std::string env = ReadText("/proc/" + std::to_string(pid) + "/environ");
      if (path.substr(path.rfind('/') + 1) == program &&
          env.find("TMPDIR=" + w.home() + "/tmp") != std::string::npos)
        pids.push_back(pid);
    }
    closedir(d);
  }
  return pids;
}

// Simulators of this world that serve: a live pid in a scenario home's run/*.pid, which a
// server writes once it listens.
int Serving(const RunnerWorld &w) {
  int n = 0;
  std::string tmp = w.home() + "/tmp";
  if (DIR *homes = opendir(tmp.c_str())) {
    while (dirent *h = readdir(homes)) {
      if (h->d_name[0] == '.') continue;
      std::string run = tmp + "/" + h->d_name + "/run";
      if (DIR *files = opendir(run.c_str())) {
        while (dirent *f = readdir(files)) {
          std::string name = f->d_name;
          if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pid") == 0 &&
              e2e::ProcessAlive(atoi(ReadText(run + "/" + name).c_str())))
            n++;
        }
        closedir(files);
      }
    }
    closedir(homes);
  }
  return n;
}

// The runner is the one of its processes that the test started; the others are forks.
int RunnerOf(const RunnerWorld &w) {
  for (int pid : PidsOf(w, "qelco-test")) {
    std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 4 < stat.size() &&
        atoi(stat.c_str() + close + 4) == getpid())
      return pid;
  }
  return 0;
}

// Ctrl-C (or a CI job's SIGTERM) ends the run, and with it every scenario and simulator.
TEST(ScenarioRunner, InterruptEndsScenariosAndSimulators) {
  RunnerWorld w;
  Suite s(w);
  for (const char *name : {"a.qel", "b.qel"}) s.Add(name, "LOAD @LAYOUT@\nWAIT 100000\n");
  auto run = std::async(std::launch::async, [&] {
    return s.Run({"--real-time", "--timeout", "30", "-j", "2", "suite"});
  });
  // Both simulators serving (bounded: a run that never gets there fails the test; the bound
  // is generous because a loaded CI machine can take seconds to start two simulators).
  // Serving, not merely started: a sanitized simulator re-executes itself as it starts, and
  // while it does so its program and environment cannot be read from /proc.
  EXPECT_TRUE(WaitUntil([&] { return Serving(w) >= 2; }, 60000))
      << "the two scenarios' simulators never both served";
  ASSERT_EQ(Serving(w), 2);
  int runner = RunnerOf(w);
  ASSERT_NE(runner, 0);
  kill(runner, SIGINT);
  Result r = run.get();
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(w.Leftovers(), "");
}

// An interrupt that comes while the simulators are still starting (activation's middle
// process not yet gone, no pid file yet) leaves nothing behind either. The moment varies
// from round to round, so several rounds reach the window.
TEST(ScenarioRunner, InterruptWhileSimulatorsStartLeavesNothing) {
  for (int round = 0; round < 8; round++) {
    RunnerWorld w;
    Suite s(w);
    for (const char *name : {"a.qel", "b.qel", "c.qel", "d.qel"})
      s.Add(name, "LOAD @LAYOUT@\nWAIT 100000\n");
    auto run = std::async(std::launch::async, [&] {
      return s.Run({"--real-time", "--timeout", "30", "-j", "4", "suite"});
    });
    // The first simulator seen may be the runner's own short `qelma /register`.
    ASSERT_TRUE(WaitUntil([&] { return !PidsOf(w, "qelma").empty(); }, 12000, 0));
    int runner = RunnerOf(w);
    ASSERT_NE(runner, 0);
    kill(runner, SIGTERM);  // SIGINT may be ignored where the test runs in the background
    Result r = run.get();
    EXPECT_EQ(r.status, 128 + SIGTERM) << "round " << round;
    EXPECT_EQ(w.Leftovers(), "") << "round " << round;
  }
}

// The runner's simulators serve no live view unless the caller chose a port: a suite run
// at -j 16 would otherwise open a listening port per scenario that nobody looks at.
TEST(ScenarioRunner, SimulatorsServeNoViewUnlessAsked) {
  for (std::string given : {"", "47321"}) {
    unsetenv("QELMA_VIEW_PORT");
    RunnerWorld w;
    if (!given.empty()) w.SetEnv("QELMA_VIEW_PORT=" + given);
    Suite s(w);
    s.Add("a.qel", "LOAD @LAYOUT@\nWAIT 100000\n");
    auto run = std::async(std::launch::async, [&] {
      return s.Run({"--real-time", "--timeout", "30", "-j", "1", "suite"});
    });
    // The scenario's simulator, not the runner's short `qelma /register`.
    int sim = 0;
    WaitUntil(
        [&] {
          for (int pid : PidsOf(w, "qelma"))
            if (ReadText("/proc/" + std::to_string(pid) + "/cmdline").find("-Embedding") !=
                std::string::npos)
              sim = pid;
          return sim != 0;
        },
        60000);
    // Its environment is read once it serves (a sanitized one re-executes itself first).
    EXPECT_TRUE(WaitUntil([&] { return Serving(w) >= 1; }, 60000))
        << "the scenario's simulator never served";
    std::string env = std::string("\0", 1) + ReadText("/proc/" + std::to_string(sim) + "/environ");
    int runner = RunnerOf(w);
    if (runner) kill(runner, SIGTERM);
    run.get();
    ASSERT_NE(sim, 0) << "the scenario's simulator never started";
    std::string want = "QELMA_VIEW_PORT=" + (given.empty() ? std::string("off") : given);
    EXPECT_NE(env.find(std::string("\0", 1) + want + std::string("\0", 1)), std::string::npos)
        << "given '" << given << "'";
  }
}

// On a terminal a progress line stands below the reports while scenarios run, and is wiped
// before each report; on a pipe, as in every other test here, there are only plain lines.
TEST(ScenarioRunner, ProgressLineOnATerminalOnly) {
  RunnerWorld w;
  Suite s(w);
  s.Add("slow.qel", "LOAD @LAYOUT@\nWAIT 800\n");  // real time: the runner ticks meanwhile
  int master = -1, slave = -1;
  winsize size = {24, 100, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::string tmp = w.home() + "/tmp", bin = QelcoTestPath();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    if (chdir(w.home().c_str()) != 0) _exit(126);
    setenv("TMPDIR", tmp.c_str(), 1);
    execl(bin.c_str(), bin.c_str(), "--real-time", "suite", (char *)nullptr);
    _exit(127);
  }
  close(slave);
  std::string out;
  bool quiet = false;  // nothing came for the whole bound: the run is stuck
  char buf[4096];
  for (;;) {
    pollfd ready = {master, POLLIN, 0};
    int got = poll(&ready, 1, 30000);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) quiet = true;
    if (got <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the terminal's last writer has gone
    out.append(buf, (size_t)n);
  }
  close(master);
  EXPECT_FALSE(quiet) << "the run went silent before its end:\n" << out;
  int status = -1;
  EXPECT_TRUE(WaitChild(pid, &status)) << "the run did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  const std::string progress = "[0/1] 0 failed, running: suite/slow.qel";
  size_t first = out.find(progress);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, first), "") << "the progress line is the first thing shown";
  size_t report = out.find("\r\033[KPASS suite/slow.qel (");
  EXPECT_NE(report, std::string::npos) << out;
  EXPECT_GT(report, first);
  EXPECT_EQ(out.substr(out.size() - 20), "1 passed, 0 failed\r\n");

  Result piped = s.Run({"--real-time", "suite"});
  EXPECT_EQ(WithoutTimes(piped.out), "PASS suite/slow.qel (T)\n1 passed, 0 failed\n");
  EXPECT_EQ(w.Leftovers(), "");
}

// Each would break the other in a shared simulator: one sets a route over switch 3 normal,
// the other holds switch 3 reverse; both wait on the real clock, so they run at once.
TEST(ScenarioRunner, InterferingScenariosRunAtOnceApart) {
  RunnerWorld w;
  Suite s(w);
  s.Add("normal.qel", "LOAD @LAYOUT@\nROUTE 12 14\nWAIT 1000\nVERIFY 12HR 3NWK 3LK !3RWK\n");
  s.Add("reverse.qel", "LOAD @LAYOUT@\nSWITCH 3 R HOLD\nWAIT 1000\nVERIFY 3RWK 3HK !3NWK !12HR\n");
  Result r = s.Run({"--real-time", "-j", "2", "suite"});
  EXPECT_EQ(Lines(r.out).back(), "2 passed, 0 failed") << r.out;
  EXPECT_EQ(r.status, 0);
}

// In simulated time a scenario with moving trains gives one transcript, every run.
TEST(ScenarioRunner, SimulatedTimeGivesOneTranscript) {
  RunnerWorld w;
  Suite s(w);
  const char *trains =
      "LOAD @LAYOUT@\n"
      "ROUTE 12 14\n"
      "TRAIN 101 SPEED=100 ID=7\n"
      "TRAIN 203 CONTROLMODE=MANUAL SPEED=23 ID=8\n"
      "WAIT 4237\n"
      "VERIFY !101TR !102TR 103TR\n"  // train 7 spans 101 and 102
      "WAIT 2011\n"
      "VERIFY 101TR 102TR !103TR\n"  // now wholly on 103
      "SPEED 8\n"
      "WAIT 4000\n"
      "RELAY 103TR\nASPECT 12\nASPECT 16\nSPEED 7\nSPEED 8\n";
  for (int i = 0; i < 20; i++) s.Add("run" + std::to_string(100 + i) + ".qel", trains);
  Result first = s.Run({"--update", "suite"});
  ASSERT_EQ(Lines(first.out).back(), "20 passed, 0 failed") << first.out;
  std::set<std::string> transcripts;
  for (int i = 0; i < 20; i++)
    transcripts.insert(ReadText(s.dir() + "/run" + std::to_string(100 + i) + ".expected"));
  ASSERT_EQ(transcripts.size(), 1u);
  const std::string &t = *transcripts.begin();
  // Train 7 waits at signal 16; manual train 8 was tripped at signal 22.
  EXPECT_NE(t.find("> SPEED 8\nSpeed = 23.00\n"), std::string::npos) << t;
  EXPECT_NE(t.find("> RELAY 103TR\nRelay 103TR is DROPPED\n"), std::string::npos) << t;
  EXPECT_NE(t.find("> SPEED 8\nSpeed = 0.00\n"), std::string::npos) << t;
  // And once more, against those golden files.
  Result again = s.Run({"suite"});
  EXPECT_EQ(Lines(again.out).back(), "20 passed, 0 failed") << again.out;
}

// Shards run side by side take each scenario of the suite exactly once.
TEST(ScenarioRunner, ShardsCoverTheSuiteOnce) {
  RunnerWorld w;
  Suite s(w);
  for (int i = 0; i < 11; i++) s.Add("s" + std::to_string(10 + i) + ".qel", kRoute);
  const int shards = 4;
  std::vector<std::future<Result>> runs;
  for (int i = 0; i < shards; i++)
    runs.push_back(std::async(std::launch::async, [&s, i] {
      return s.Run(
          {"--shard", std::to_string(i) + "/" + std::to_string(shards), "-j", "2", "suite"});
    }));
  std::multiset<std::string> ran;
  for (auto &run : runs) {
    Result r = run.get();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string &line : Lines(r.out))
      if (line.compare(0, 5, "PASS ") == 0) ran.insert(line.substr(5, line.find(" (") - 5));
  }
  std::multiset<std::string> all;
  for (const std::string &line : Lines(s.Run({"--list", "suite"}).out)) all.insert(line);
  EXPECT_EQ(all.size(), 11u);
  EXPECT_EQ(ran, all);

  Result bad = s.Run({"--shard", "4/4", "suite"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')),
            "qelco-test: --shard needs I/N with 0 <= I < N, not '4/4'");
}

// The JUnit report is well-formed XML, also when a transcript holds bytes XML cannot.
TEST(ScenarioRunner, JUnitReportParses) {
  RunnerWorld w;
  Suite s(w);
  s.Add("good.qel", kRoute);
  s.Add("bad.qel", "LOAD @LAYOUT@\nSAY <&> \"odd\" \x01 \xff\nVERIFY !12HR 12DR\n");
  std::string xml = w.home() + "/report.xml";
  Result r = s.Run({"--junit", xml, "suite"});
  EXPECT_EQ(r.status, 1);
  std::string script = w.WriteFile("read.py",
                                   "import sys, xml.etree.ElementTree as ET\n"
                                   "root = ET.parse(sys.argv[1]).getroot()\n"
                                   "suite = root.find('testsuite')\n"
                                   "print(root.tag, suite.get('tests'), suite.get('failures'))\n"
                                   "for case in suite.iter('testcase'):\n"
                                   "    f = case.find('failure')\n"
                                   "    print(case.get('classname'), case.get('name'),\n"
                                   "          f.get('message') if f is not None else 'ok')\n"
                                   "    if f is not None:\n"
                                   "        sys.stdout.write(f.text)\n"
                                   "        print('<&>' in case.find('system-out').text)\n");
  Result read = w.Run("/usr/bin/env", {"python3", script, xml});
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out,
            "testsuites 2 1\n"
            "suite suite/bad.qel suite/bad.qel:3: VERIFY !12HR 12DR\n"
            "  suite/bad.qel:3: VERIFY !12HR 12DR\n"
            "    Script Logic check failure: term 12DR FALSE.\n"
            "    why: 12DR is dropped: signal 12 shows STOP: no route from it is set\n"
            "True\n"
            "suite suite/good.qel ok\n");
}

// -k as a user types it: a part of the name, a pattern for a tail of the path, several -k,
// an expression; selecting nothing is no pass.
TEST(ScenarioRunner, SelectionByK) {
  RunnerWorld w;
  Suite s(w);
  mkdir((s.dir() + "/branch").c_str(), 0700);
  for (const char *name : {"route_12.qel", "branch_left.qel", "branch/route_14.qel", "switch.qel"})
    s.Add(name, kRoute);
  const struct {
    std::vector<std::string> args;
    const char *out;
  } kCases[] = {
      {{"-k", "route"}, "suite/branch/route_14.qel\nsuite/route_12.qel\n"},
      {{"-k", "branch_*"}, "suite/branch_left.qel\n"},
      {{"-k", "route_1?"}, "suite/branch/route_14.qel\nsuite/route_12.qel\n"},
      {{"-k", "switch", "-k", "branch_*"}, "suite/branch_left.qel\nsuite/switch.qel\n"},
      {{"-k", "route and not branch"}, "suite/route_12.qel\n"},
      {{"-k", "not route"}, "suite/branch_left.qel\nsuite/switch.qel\n"},
  };
  for (const auto &c : kCases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--list");
    args.push_back("suite");
    Result r = s.Run(args);
    EXPECT_EQ(r.out, c.out) << args[2];
    EXPECT_EQ(r.status, 0) << args[2];
  }
  // Nothing selected: one line, and a status of its own, whether listing or running.
  for (bool list : {true, false}) {
    std::vector<std::string> args = {"-k", "rout_*", "-k", "swich", "suite"};
    if (list) args.insert(args.begin(), "--list");
    Result none = s.Run(args);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "qelco-test: no scenario matches -k 'rout_*' -k 'swich' in suite\n");
    EXPECT_EQ(none.status, 5);
  }
  mkdir((w.home() + "/empty").c_str(), 0700);
  Result empty = s.Run({"empty"});
  EXPECT_EQ(empty.err, "qelco-test: no scenario found in empty\n");
  EXPECT_EQ(empty.status, 5);
  Result bad = s.Run({"-k", "route and", "suite"});
  EXPECT_EQ(bad.err,
            "qelco-test: -k 'route and': it ends where a word is expected\n"
            "Try 'qelco-test --help'.\n");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(w.Leftovers(), "");
}

// An option that does not fit is one line and a pointer to the help, not the whole help.
TEST(ScenarioRunner, OptionErrorsAreOneLine) {
  RunnerWorld w;
  Suite s(w);
  const struct {
    std::vector<std::string> args;
    const char *first;
  } kCases[] = {
      {{"--fast", "suite"}, "qelco-test: unknown option --fast\n"},
      {{"-j", "0", "suite"}, "qelco-test: -j needs a number of jobs from 1 to 4096, not '0'\n"},
      {{}, "qelco-test: no PATH given\n"},
      {{"--repeat", "x", "suite"},
       "qelco-test: --repeat needs a number of runs from 1 to 1000, not 'x'\n"},
  };
  for (const auto &c : kCases) {
    Result r = s.Run(c.args);
    EXPECT_EQ(r.err, std::string(c.first) + "Try 'qelco-test --help'.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
  }
  Result help = s.Run({"--help"});
  EXPECT_EQ(help.out.compare(0, 31, "usage: qelco-test [options] PAT"), 0) << help.out;
  EXPECT_EQ(help.status, 0);
}

// The daily loop: a run fails, --last-failed runs only what failed, --failed-first runs it
// first; the state lives in the folder the runner runs in.
TEST(ScenarioRunner, LastFailedAndFailedFirst) {
  RunnerWorld w;
  Suite s(w);
  s.Add("a.qel", kRoute);
  s.Add("b.qel", "LOAD @LAYOUT@\nVERIFY 12HR\n");
  s.Add("c.qel", kRoute);
  Result first = s.Run({"-j", "1", "suite"});
  EXPECT_EQ(first.status, 1);
  std::string state = ReadText(w.home() + "/.qelco-test-state");
  EXPECT_NE(state.find("FAIL "), std::string::npos) << state;
  const struct {
    std::vector<std::string> args;
    const char *out;
  } kCases[] = {
      {{"--last-failed"}, "FAIL suite/b.qel (T)\n"},
      {{"--lf", "-k", "a or b"}, "FAIL suite/b.qel (T)\n"},
      {{"--failed-first"}, "FAIL suite/b.qel (T)\nPASS suite/a.qel (T)\nPASS suite/c.qel (T)\n"},
  };
  for (const auto &c : kCases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-j", "1", "suite"});
    Result r = s.Run(args);
    std::vector<std::string> lines = Lines(WithoutTimes(r.out));
    std::string verdicts;
    for (const std::string &line : lines)
      if (line.compare(0, 5, "PASS ") == 0 || line.compare(0, 5, "FAIL ") == 0)
        verdicts += line + "\n";
    EXPECT_EQ(verdicts, c.out) << args[0];
  }
  // Fixed: the rerun passes, and then no scenario failed last, so --last-failed runs all.
  s.Add("b.qel", kRoute);
  EXPECT_EQ(WithoutTimes(s.Run({"--lf", "suite"}).out),
            "PASS suite/b.qel (T)\n1 passed, 0 failed\n");
  Result all = s.Run({"--lf", "-j", "1", "suite"});
  EXPECT_EQ(all.err, "qelco-test: no selected scenario failed when it last ran; running all\n");
  EXPECT_EQ(Lines(all.out).back(), "3 passed, 0 failed");
  EXPECT_EQ(w.Leftovers(), "");
}

// Whether a process of the world's run holds `path` open.
bool HasOpen(const RunnerWorld &w, const std::string &path) {
  for (int pid : PidsOf(w, "qelco-test")) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fds.c_str());
    if (!d) continue;
    bool open = false;
    while (dirent *e = readdir(d)) {
      char target[4096];
      ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      open |= n > 0 && std::string(target, (size_t)n) == path;
    }
    closedir(d);
    if (open) return true;
  }
  return false;
}

// --repeat runs each scenario again and fails it unless the transcripts agree; here a
// helper script is a pipe that the test feeds another line on each run.
TEST(ScenarioRunner, RepeatCatchesAScenarioThatVaries) {
  RunnerWorld w;
  Suite s(w);
  s.Add("steady.qel", kRoute);
  s.Add("varies.qel", "LOAD @LAYOUT@\nFILE suite/_varies.qel\nROUTE 12 14\nVERIFY 12HR\n");
  std::string fifo = s.dir() + "/_varies.qel";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> ended{false};
  auto feed = std::async(std::launch::async, [&] {
    int fed = 0;
    while (fed < 3) {
      // Waits for a run to open the pipe; once the runner has ended, the test opens it
      // itself to let this go, so a runner that never reads fails the test, not hangs it.
      int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) break;
      if (ended) {
        close(fd);
        break;
      }
      std::string text = fed == 1 ? "; the second run\n" : "; a run\n";
      EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
      close(fd);
      fed++;
      // The next run's open is another one only once this run has closed the pipe.
      EXPECT_TRUE(WaitUntil([&] { return ended || !HasOpen(w, fifo); }, 30000, 1))
          << "run " << fed << " kept the pipe open";
    }
    return fed;
  });
  Result r = s.Run({"--repeat", "3", "-j", "1", "-k", "varies or steady", "suite"});
  ended = true;
  int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_EQ(feed.get(), 3);
  if (release >= 0) close(release);
  EXPECT_EQ(WithoutTimes(r.out),
            "PASS suite/steady.qel (T)\n"
            "FAIL suite/varies.qel (T)\n"
            "  run 2 of 3 gave another transcript than run 1:\n"
            "    --- run 1\n"
            "    +++ run 2\n"
            "    @@ -1,5 +1,5 @@\n"
            "     > LOAD " +
                e2e::JunctionLayout() +
                "\n"
                "     > FILE suite/_varies.qel\n"
                "    -> ; a run\n"
                "    +> ; the second run\n"
                "     > ROUTE 12 14\n"
                "     > VERIFY 12HR\n"
                "1 passed, 1 failed\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(w.Leftovers(), "");
}

// --durations with --shard: the split follows the times of an earlier JUnit report, so the
// long scenario has a shard to itself.
TEST(ScenarioRunner, ShardsSplitByRecordedTime) {
  RunnerWorld w;
  Suite s(w);
  for (const char *name : {"a.qel", "b.qel", "c.qel", "d.qel", "e.qel"}) s.Add(name, kRoute);
  std::string junit = w.WriteFile("earlier.xml",
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<testsuites><testsuite name=\"qelco-test\">\n"
                                  "<testcase name=\"suite/a.qel\" time=\"1.0\"/>\n"
                                  "<testcase name=\"suite/b.qel\" time=\"2.0\"/>\n"
                                  "<testcase name=\"suite/c.qel\" time=\"9.0\"/>\n"
                                  "<testcase name=\"suite/d.qel\" time=\"3.0\"/>\n"
                                  "<testcase name=\"suite/e.qel\" time=\"2.5\"/>\n"
                                  "</testsuite></testsuites>\n");
  EXPECT_EQ(s.Run({"--list", "--shard", "0/2", "--durations", junit, "suite"}).out,
            "suite/c.qel\n");
  EXPECT_EQ(s.Run({"--list", "--shard", "1/2", "--durations", junit, "suite"}).out,
            "suite/d.qel\nsuite/e.qel\nsuite/b.qel\nsuite/a.qel\n");
  // Without it the split stays by position.
  EXPECT_EQ(s.Run({"--list", "--shard", "0/2", "suite"}).out,
            "suite/a.qel\nsuite/c.qel\nsuite/e.qel\n");
  // A run's own report serves the next run.
  std::string own = w.home() + "/own.xml";
  EXPECT_EQ(s.Run({"--junit", own, "suite"}).status, 0);
  Result fromOwn = s.Run({"--list", "--shard", "0/5", "--durations", own, "suite"});
  EXPECT_EQ(Lines(fromOwn.out).size(), 1u) << fromOwn.out;
  Result missing = s.Run({"--shard", "0/2", "--durations", "none.xml", "suite"});
  EXPECT_EQ(missing.err, "qelco-test: cannot read none.xml: No such file or directory\n");
  EXPECT_EQ(missing.status, 2);
}

// The HTML report: one page that fetches nothing, with each failure's chain, the relays that
// differed, the golden diff and the transcript with the failing lines marked.
TEST(ScenarioRunner, HtmlReportHoldsWhatFailed) {
  RunnerWorld w;
  Suite s(w);
  s.Add("_check.qel", "; checks\nVERIFY !12HR\n");
  s.Add("fails.qel",
        "LOAD @LAYOUT@\nROUTE 12 14\nFILE suite/_check.qel\nVERIFY 12HR 12DR <b>\nROUET 1\n");
  s.Add("golden.qel", "LOAD @LAYOUT@\nROUTE 12 14\nRELAY 12HR\n");
  s.Add("golden.expected", "> LOAD " + e2e::JunctionLayout() +
                               "\n> ROUTE 12 14\n> RELAY 12HR\nRelay 12HR is DROPPED\n");
  s.Add("ok.qel", kRoute);
  std::string html = w.home() + "/report.html";
  Result r = s.Run({"--html", html, "suite"});
  EXPECT_EQ(r.status, 1);
  std::string script = w.WriteFile(
      "read.py",
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "    def __init__(self):\n"
      "        super().__init__(); self.stack = []; self.out = []; self.fetches = []\n"
      "    def handle_starttag(self, tag, attrs):\n"
      "        a = dict(attrs)\n"
      "        for k in ('src', 'href'):\n"
      "            if k in a and not a[k].startswith('#'): self.fetches.append(a[k])\n"
      // Inline scripts draw the timelines; one with a src, or a link, would fetch.
      "        if tag in ('link', 'img', 'iframe'): self.fetches.append(tag)\n"
      "        if tag not in ('meta',): self.stack.append(a.get('class', ''))\n"
      "    def handle_endtag(self, tag):\n"
      "        if tag != 'meta': self.stack.pop()\n"
      "    def handle_data(self, d):\n"
      "        if any('failing' in k for k in self.stack): self.out.append('marked ' + d)\n"
      "        if self.stack and self.stack[-1] in ('verdict', 'where', 'add', 'del'):\n"
      "            self.out.append(self.stack[-1] + ' ' + d)\n"
      "p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()\n"
      "print('fetches', p.fetches, 'open', p.stack)\n"
      "print('\\n'.join(p.out))\n");
  Result read = w.Run("/usr/bin/env", {"python3", script, html});
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out,
            "fetches [] open []\n"
            "verdict FAIL\nverdict FAIL\nverdict PASS\n"
            "where suite/fails.qel:3: suite/_check.qel:2: VERIFY !12HR\n"
            "where suite/fails.qel:4: VERIFY 12HR 12DR <b>\n"
            "where suite/fails.qel:5: ROUET 1\n"
            "where suite/fails.qel:3: suite/_check.qel:2\n"
            "where suite/fails.qel:4\n"
            // The timeline: a line each, the failing ones marked, a frame each.
            "marked \u25b6 suite/_check.qel:2: VERIFY !12HR\n"
            "marked \u25b6 suite/fails.qel:4: VERIFY 12HR 12DR <b>\n"
            "marked \u25b6 suite/fails.qel:5: ROUET 1\n"
            "where suite/fails.qel:1: LOAD " +
                e2e::JunctionLayout() +
                "\n"
                "where suite/fails.qel:2: ROUTE 12 14\n"
                "where \u25b6 suite/_check.qel:2: VERIFY !12HR\n"
                "where suite/fails.qel:3: FILE suite/_check.qel\n"
                "where \u25b6 suite/fails.qel:4: VERIFY 12HR 12DR <b>\n"
                "where \u25b6 suite/fails.qel:5: ROUET 1\n"
                "marked 5\nmarked > VERIFY !12HR\n"
                "marked 7\nmarked > VERIFY 12HR 12DR <b>\n"
                "marked 11\nmarked > ROUET 1\n"
                "where suite/golden.expected\n"
                "where suite/golden.qel:1: LOAD " +
                e2e::JunctionLayout() +
                "\n"
                "where suite/golden.qel:2: ROUTE 12 14\n"
                "where suite/golden.qel:3: RELAY 12HR\n"
                "del -Relay 12HR is DROPPED\nadd +Relay 12HR is PICKED\n");
  // The timeline's frame after ROUTE 12 14: a drawing of the layout it names, and what the
  // line changed (the browser tests look at what is painted).
  std::string timeline = ReadText(html);
  timeline = timeline.substr(timeline.find("<div class=\"frame f1\">"));
  timeline = timeline.substr(0, timeline.find("<div class=\"frame f2\">"));
  for (const char *part : {"class=\"schematic\" id=\"tl0-1-svg\"", "data-layout=\"tl0-layout0\"",
                           "picked: 12HR 12INR 12RSR 14NXR 14ESR 3LK 102RR 103RR"})
    EXPECT_NE(timeline.find(part), std::string::npos) << part << "\n" << timeline;
  EXPECT_NE(ReadText(html).find("<script type=\"application/json\" id=\"tl0-layout0\">"),
            std::string::npos);
  // The relays table: what each term wanted and what the relay was.
  std::string page = ReadText(html);
  for (const char *row : {"<tr><td>12HR</td><td>DROPPED</td><td>PICKED</td>",
                          "<tr><td>12DR</td><td>PICKED</td><td>DROPPED</td>",
                          "<tr><td>12HR</td><td>DROPPED</td><td>PICKED</td><td "
                          "class=\"where\">suite/golden.expected</td>"})
    EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
  Result cannot = s.Run({"--html", w.home() + "/no/such/folder.html", "-k", "ok", "suite"});
  EXPECT_EQ(cannot.err, "qelco-test: cannot write " + w.home() +
                            "/no/such/folder.html: No such file or directory\n");
  EXPECT_EQ(cannot.status, 2);
}

// A runner started in the background with its standard output on a pipe, read as it comes.
class Background {
 public:
  Background(const RunnerWorld &w, const std::vector<std::string> &args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    std::string tmp = w.home() + "/tmp", bin = QelcoTestPath();
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
      if (chdir(w.home().c_str()) != 0) _exit(126);
      setenv("TMPDIR", tmp.c_str(), 1);
      std::vector<char *> argv = {const_cast<char *>(bin.c_str())};
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
  }
  // Reads until what came since the last call holds `part` (bounded); gives what came.
  std::string Until(const std::string &part) {
    WaitUntil([&] {
      char buf[4096];
      for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) got_.append(buf, (size_t)n);
      return got_.find(part) != std::string::npos;
    });
    size_t end = got_.find(part);
    if (end == std::string::npos) return "(not seen: " + part + ")\n" + got_;
    end += part.size();
    std::string said = got_.substr(0, end);
    got_.erase(0, end);
    return said;
  }
  // The same within `ms` milliseconds; "" when it has not come by then.
  std::string UntilWithin(const std::string &part, int ms) {
    WaitUntil(
        [&] {
          char buf[4096];
          for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) got_.append(buf, (size_t)n);
          return got_.find(part) != std::string::npos;
        },
        ms);
    size_t end = got_.find(part);
    if (end == std::string::npos) return "";
    end += part.size();
    std::string said = got_.substr(0, end);
    got_.erase(0, end);
    return WithoutTimes(said);
  }
  // Ends it with `sig` and gives its exit status.
  int End(int sig) {
    kill(pid_, sig);
    int status = -1;
    EXPECT_TRUE(WaitChild(pid_, &status)) << "the run did not end on signal " << sig;
    pid_ = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string got_;
};

// --watch: a save runs again exactly the scenarios that use the saved file, through FILE
// and LOAD, and a new scenario; an editor's save by renaming counts; a signal ends it.
TEST(ScenarioRunner, WatchRerunsTheScenariosASaveAffects) {
  RunnerWorld w;
  Suite s(w);
  std::string layout = ReadText(e2e::JunctionLayout());
  s.Add("j.lay", layout);
  s.Add("_setup.qel", "LOAD suite/j.lay\n");
  s.Add("_deeper.qel", "FILE suite/_setup.qel\n");
  s.Add("a_file.qel", "FILE suite/_setup.qel\nROUTE 12 14\nVERIFY 12HR\n");
  s.Add("b_nested.qel", "FILE suite/_deeper.qel\nVERIFY !12HR\n");
  s.Add("c_alone.qel", kRoute);
  s.Add("notes.txt", "not a script\n");
  Background run(w, {"--watch", "-j", "1", "suite"});
  EXPECT_EQ(WithoutTimes(run.Until("of 3 scenarios; Ctrl-C ends\n")),
            "PASS suite/a_file.qel (T)\nPASS suite/b_nested.qel (T)\nPASS suite/c_alone.qel (T)\n"
            "3 passed, 0 failed\nwatching 7 files of 3 scenarios; Ctrl-C ends\n");
  const struct {
    std::string save;  // the file written
    std::string text;
    bool rename;  // written beside it and renamed over it
    std::string report;
  } kCases[] = {
      {"_setup.qel", "LOAD suite/j.lay\n; saved\n", false,
       "saved suite/_setup.qel: running 2 scenarios\n"
       "PASS suite/a_file.qel (T)\nPASS suite/b_nested.qel (T)\n2 passed, 0 failed\n"},
      {"_deeper.qel", "FILE suite/_setup.qel\nROUTE 12 14\n", true,
       "saved suite/_deeper.qel: running 1 scenario\nFAIL suite/b_nested.qel (T)\n"
       "  suite/b_nested.qel:2: VERIFY !12HR\n    Script Logic check failure: term !12HR "
       "FALSE.\n    why: 12HR is picked: signal 12 shows APPROACH\n0 passed, 1 failed\n"},
      {"j.lay", layout, true,
       "saved suite/j.lay: running 2 scenarios\n"
       "PASS suite/a_file.qel (T)\nFAIL suite/b_nested.qel (T)\n"
       "  suite/b_nested.qel:2: VERIFY !12HR\n    Script Logic check failure: term !12HR "
       "FALSE.\n    why: 12HR is picked: signal 12 shows APPROACH\n1 passed, 1 failed\n"},
      {"c_alone.qel", kRoute, false,
       "saved suite/c_alone.qel: running 1 scenario\nPASS suite/c_alone.qel (T)\n"
       "1 passed, 0 failed\n"},
      {"d_new.qel", kRoute, false,
       "saved suite/d_new.qel: running 1 scenario\nPASS suite/d_new.qel (T)\n"
       "1 passed, 0 failed\n"},
  };
  s.Add("notes.txt", "saved, and nothing uses it\n");
  for (const auto &c : kCases) {
    if (c.rename) {
      s.Add(c.save + ".new", c.text);
      ASSERT_EQ(rename((s.dir() + "/" + c.save + ".new").c_str(), (s.dir() + "/" + c.save).c_str()),
                0);
    } else {
      s.Add(c.save, c.text);
    }
    std::string last = c.report.substr(c.report.rfind('\n', c.report.size() - 2) + 1);
    EXPECT_EQ(WithoutTimes(run.Until(last)), c.report) << c.save;
  }
  EXPECT_EQ(run.End(SIGTERM), 128 + SIGTERM);
  EXPECT_EQ(w.Leftovers(), "");
}

// A folder of used files replaced while watched (moved away, a new one made in its place)
// is watched again: a save in the new folder runs what uses it.
TEST(ScenarioRunner, WatchGoesOnWhenAFolderIsReplaced) {
  RunnerWorld w;
  Suite s(w);
  std::string layout = ReadText(e2e::JunctionLayout());
  ASSERT_EQ(mkdir((s.dir() + "/lib").c_str(), 0700), 0);
  s.Add("lib/j.lay", layout);
  s.Add("a.qel", "LOAD suite/lib/j.lay\nROUTE 12 14\nVERIFY 12HR\n");
  Background run(w, {"--watch", "-j", "1", "suite/a.qel"});
  EXPECT_EQ(WithoutTimes(run.Until("Ctrl-C ends\n")),
            "PASS suite/a.qel (T)\n1 passed, 0 failed\nwatching 2 files of 1 scenarios; Ctrl-C "
            "ends\n");
  ASSERT_EQ(rename((s.dir() + "/lib").c_str(), (s.dir() + "/lib.old").c_str()), 0);
  ASSERT_EQ(mkdir((s.dir() + "/lib").c_str(), 0700), 0);
  // Saved until the new folder's watch sees it (it is made again within a moment).
  std::string said;
  for (int tries = 0; tries < 50 && said.find("running 1 scenario") == std::string::npos; tries++) {
    s.Add("lib/j.lay", layout);
    said = run.UntilWithin("1 passed, 0 failed\n", 200);
  }
  EXPECT_NE(said.find("saved suite/lib/j.lay: running 1 scenario\nPASS suite/a.qel (T)"),
            std::string::npos)
      << said;
  EXPECT_EQ(run.End(SIGTERM), 128 + SIGTERM);
}

// Killed outright (a CI job's timeout, the OOM killer), the runner takes its scenarios'
// processes, their simulators and their private homes with it.
TEST(ScenarioRunner, AKilledRunTakesItsScenariosSimulatorsAndHomesWithIt) {
  RunnerWorld w;
  Suite s(w);
  s.Add("a.qel", "LOAD @LAYOUT@\nWAIT 60000\n");
  s.Add("b.qel", "LOAD @LAYOUT@\nWAIT 60000\n");
  Background run(w, {"--real-time", "-j", "2", "suite"});
  // Both scenarios under way: each one's simulator has its layout loaded.
  EXPECT_TRUE(WaitUntil([&] {
    int loaded = 0;
    if (DIR *d = opendir((w.home() + "/tmp").c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
          loaded += ReadText(w.home() + "/tmp/" + e->d_name + "/qelma.log").find("loaded ") !=
                    std::string::npos;
      closedir(d);
    }
    return loaded == 2;
  })) << w.Leftovers();
  EXPECT_EQ(run.End(SIGKILL), 128 + SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return w.Leftovers().empty(); })) << w.Leftovers();
}

TEST(ScenarioRunner, SuiteThatCannotRunExitsTwo) {
  RunnerWorld w;
  Suite s(w);
  s.Add("a.qel", kRoute);
  Result missing = s.Run({"suite", "nowhere"});
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "qelco-test: cannot find nowhere: No such file or directory\n");
  EXPECT_EQ(missing.status, 2);

  // Nowhere to make the private homes.
  RunnerWorld nowhere;
  nowhere.SetEnv("TMPDIR=" + nowhere.home() + "/missing");
  Result noTmp = nowhere.Run(QelcoTestPath(), {s.dir()});
  EXPECT_EQ(noTmp.err, "qelco-test: cannot make a private OLE_HOME: No such file or directory\n");
  EXPECT_EQ(noTmp.status, 2);

  // A copy of the runner with no qelma beside it.
  std::string lonely = w.home() + "/lonely";
  mkdir(lonely.c_str(), 0700);
  std::ofstream(lonely + "/qelco-test", std::ios::binary) << ReadText(QelcoTestPath());
  chmod((lonely + "/qelco-test").c_str(), 0700);
  Result noSim = w.Run(lonely + "/qelco-test", {"suite"}, "", w.home());
  EXPECT_EQ(noSim.out, "");
  EXPECT_EQ(noSim.err,
            "qelco-test: no qelma beside this program (looked for " + lonely + "/qelma)\n");
  EXPECT_EQ(noSim.status, 2);
}

}  // namespace

namespace {

std::string CacheValue(const std::string &cache, const std::string &name) {
  std::istringstream in(cache);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, name.size() + 1, name + ":") == 0) return line.substr(line.find('=') + 1);
  return "";
}

// The installed package: another project's ctest runs each scenario as a test of its own,
// through the installed qelco-test and the qelma beside it.
TEST(ScenarioRunner, InstalledCMakePackageMakesEachScenarioATest) {
  RunnerWorld w;
  std::string build = World::QelcoPath().substr(0, World::QelcoPath().rfind("/bin/"));
  std::string cache = ReadText(build + "/CMakeCache.txt");
  std::string cmake = CacheValue(cache, "CMAKE_COMMAND");
  ASSERT_NE(cmake, "");
  std::string ctest = cmake.substr(0, cmake.rfind('/') + 1) + "ctest";
  std::string prefix = w.home() + "/prefix";
  Result inst = w.Run(cmake, {"--install", build, "--prefix", prefix});
  ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
  EXPECT_EQ(ReadText(prefix + "/share/man/man1/qelco-test.1"),
            ReadText(World::SourceDir() + "/docs/man/qelco-test.1"));

  Suite s(w, "project");
  s.Add("CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.16)\n"
        "project(signalling NONE)\n"
        "find_package(qelco REQUIRED)\n"
        "enable_testing()\n"
        "qelco_add_scenarios(scenarios/ LABELS interlocking TIMEOUT 60)\n");
  mkdir((s.dir() + "/scenarios").c_str(), 0700);
  s.Add("scenarios/_setup.qel", "LOAD @LAYOUT@\n");
  s.Add("scenarios/holds.qel", "FILE scenarios/_setup.qel\nROUTE 12 14\nVERIFY 12HR\n");
  s.Add("scenarios/fails.qel", "FILE scenarios/_setup.qel\nVERIFY 12HR\n");
  std::string tree = w.home() + "/project-build";
  Result conf = w.Run(cmake, {"-S", s.dir(), "-B", tree, "-DCMAKE_PREFIX_PATH=" + prefix});
  ASSERT_EQ(conf.status, 0) << conf.out << conf.err;
  Result listed = w.Run(ctest, {"--test-dir", tree, "-N", "-L", "interlocking"});
  EXPECT_NE(listed.out.find("Test #1: scenario:scenarios/fails.qel\n"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("Test #2: scenario:scenarios/holds.qel\n"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("Total Tests: 2\n"), std::string::npos) << listed.out;

  Result ran = w.Run(ctest, {"--test-dir", tree, "--output-on-failure"});
  EXPECT_EQ(ran.status, 8) << ran.out;  // ctest's status when a test failed
  EXPECT_NE(ran.out.find("50% tests passed, 1 tests failed out of 2"), std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find("  scenarios/fails.qel:2: VERIFY 12HR\n"
                         "    Script Logic check failure: term 12HR FALSE.\n"),
            std::string::npos)
      << ran.out;
  EXPECT_EQ(w.Leftovers(), "");
}

}  // namespace

namespace {

// The verdicts of a run, each with the lines under it, sorted, and the summary last; each
// scenario named without its folder and order prefix ("suite1/04_dirty.qel" -> "dirty.qel"),
// times as "T".
std::vector<std::string> Verdicts(const std::string &out) {
  std::vector<std::string> blocks;
  for (std::string l : Lines(WithoutTimes(out))) {
    for (size_t at; (at = l.find("suite")) != std::string::npos;) {
      size_t end = l.find('_', at);
      if (end == std::string::npos) break;
      l.erase(at, end + 1 - at);
    }
    if (l.compare(0, 2, "  ") == 0 && !blocks.empty())
      blocks.back() += "\n" + l;
    else
      blocks.push_back(l);
  }
  if (!blocks.empty()) std::sort(blocks.begin(), blocks.end() - 1);
  return blocks;
}

// Scenarios that each leave the simulator changed in a way the others would see, and that
// each show a fresh simulator's state in their transcripts (checked against golden files
// written with every scenario on a simulator of its own).
const std::pair<const char *, const char *> kLeaky[] = {
    {"dirty.qel",
     "LOAD @LAYOUT@\nROUTE 12 14\nSAY left behind\nWINDOW minimize\nSHOWSTOPS never\n"
     "TRAIN 101 SPEED=20 ID=4\nWAIT 3000\nOCCUPY 203\n"},
    {"unloaded.qel", "ASPECT 12\n"},
    {"route.qel", "LOAD @LAYOUT@\nVERIFY !12HR !3LK\nROUTE 12 14\nVERIFY 12HR\nASPECT 12\n"},
    {"train.qel", "LOAD @LAYOUT@\nTRAIN 101\nWAIT 2000\nASPECT 12\nVERIFY !12HR\n"},
    {"quits.qel", "LOAD @LAYOUT@\nROUTE 12 14\nQUIT\n"},
    {"stops.qel",
     "LOAD @LAYOUT@\nROUTE 16 18\nTRAIN 103 CONTROLMODE=MANUAL SPEED=30\nWAIT 9000\n"
     "ASPECT 16\n"},
    {"fails.qel", "LOAD @LAYOUT@\nVERIFY 12HR\n"},
};

// Each job keeps its simulator from one scenario to the next and resets it: the verdicts and
// transcripts are those of a simulator per scenario, in any order and at any number of jobs.
TEST(ScenarioRunner, VerdictsDoNotDependOnOrderOrJobs) {
  RunnerWorld w;
  const int orders[][7] = {{0, 1, 2, 3, 4, 5, 6}, {4, 1, 6, 0, 3, 2, 5}, {2, 0, 5, 3, 1, 6, 4}};
  for (int o = 0; o < 3; o++) {
    Suite s(w, "suite" + std::to_string(o));
    for (int k = 0; k < 7; k++) {
      char prefix[8];
      snprintf(prefix, sizeof prefix, "%02d_", orders[o][k]);
      s.Add(prefix + std::string(kLeaky[k].first), kLeaky[k].second);
    }
  }
  Result written = Suite(w, "suite0").Run({"--isolate", "--update", "-j", "1", "suite0"});
  ASSERT_NE(written.out.find("wrote suite0/05_stops.expected"), std::string::npos) << written.out;
  // The same golden files for the other orders; fails.qel (the last) keeps none, so that its
  // failing line is what decides its verdict.
  unlink((w.home() + "/suite0/06_fails.expected").c_str());
  for (int o = 1; o < 3; o++)
    for (int k = 0; k < 6; k++) {
      char from[8], to[8];
      snprintf(from, sizeof from, "%02d_", orders[0][k]);
      snprintf(to, sizeof to, "%02d_", orders[o][k]);
      std::string name = std::string(kLeaky[k].first);
      name = name.substr(0, name.size() - 4) + ".expected";
      std::string text = ReadText(w.home() + "/suite0/" + from + name);
      ASSERT_FALSE(text.empty()) << name;
      std::ofstream(w.home() + "/suite" + std::to_string(o) + "/" + to + name) << text;
    }
  Result isolated = Suite(w, "suite0").Run({"--isolate", "-j", "1", "suite0"});
  std::vector<std::string> want = Verdicts(isolated.out);
  ASSERT_EQ(want.back(), "6 passed, 1 failed") << isolated.out;
  for (int o = 0; o < 3; o++) {
    std::string dir = "suite" + std::to_string(o);
    for (const char *jobs : {"1", "7"}) {
      SCOPED_TRACE(dir + " -j " + jobs);
      Result r = Suite(w, dir).Run({"-j", jobs, dir});
      EXPECT_EQ(Verdicts(r.out), want) << r.out;
      EXPECT_EQ(r.status, 1);
    }
  }
  EXPECT_EQ(w.Leftovers(), "");
}

}  // namespace
