// Recording a session: qelma /record captures what a person does in the shell, qelco-test
// --from-record makes a scenario of it, and the scenario replays the session.
#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"
#include "tests/wait_until.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace {

using e2e::ReadText;
using e2e::Result;
using e2e::Tmux;
using e2e::World;

std::string QelcoTest() { return QELCO_TEST_BIN; }

const char kNotInIt[] =
    "Not in it: what qelco refused by its own rules (a number it does not take, a ROUTE from a "
    "signal already initiated), which never reached the simulator\n";

// The report with the times, which vary, left out.
std::string WithoutTimes(const std::string &report) {
  std::string out;
  for (size_t at = 0; at < report.size();) {
    size_t nl = report.find('\n', at);
    if (nl == std::string::npos) nl = report.size();
    std::string line = report.substr(at, nl - at);
    size_t open = line.rfind(" (");
    if ((line.compare(0, 5, "PASS ") == 0 || line.compare(0, 5, "FAIL ") == 0) &&
        open != std::string::npos)
      line = line.substr(0, open);
    out += line + "\n";
    at = nl + 1;
  }
  return out;
}

// Types each line at the shell's prompt and waits for the next prompt.
void TypeSession(const Tmux &tmux, const std::vector<std::string> &lines) {
  for (size_t i = 0; i < lines.size(); i++) {
    tmux.Type(lines[i]);
    std::string screen;
    bool prompted = WaitUntil(
        [&] {
          screen = tmux.Screen();
          return e2e::Count(screen, "QELCO>") >= i + 2;
        },
        30000, 10);
    ASSERT_TRUE(prompted) << "no prompt came after " << lines[i] << "\n" << screen;
  }
}

TEST(Recording, AShellSessionBecomesAScenarioThatFailsWhereTheLayoutChanged) {
  if (access(Tmux::kTmux, X_OK) != 0)
    GTEST_FAIL() << "tmux is missing; scripts/setup.sh installs it";
  World w;
  w.SetEnv("TERM=xterm");
  std::string layout = w.WriteFile("junction.lay", ReadText(e2e::JunctionLayout()));
  std::string record = w.home() + "/session.jsonl";
  Result started = w.Run(World::QelmaPath(), {"/record", record});
  ASSERT_EQ(started.out, "Recording to " + record + "\n") << started.err;

  Tmux tmux(w);
  ASSERT_EQ(tmux.Start("env 'OLE_HOME=" + w.home() + "' 'XDG_STATE_HOME=" + w.home() +
                       "/state' QELMA_CLOCK_SCALE=0 '" + World::QelcoPath() +
                       "' shell; echo \"[status $?]\"; exec cat")
                .status,
            0);
  std::string screen;
  ASSERT_TRUE(tmux.WaitForPart("QELCO>", &screen)) << screen;
  TypeSession(tmux, {"load " + layout, "route 12 14", "switch 3 r", "relay 12HR",
                     "train 101 speed=10 id=7", "occupy 201", "initiate 22", "exit 24",
                     "switch 5 n", "cancel 22", "vacate 201", "switch 9 r"});
  Result stopped = w.Run(World::QelmaPath(), {"/record", "stop"});
  EXPECT_EQ(stopped.out, "Recorded to " + record + "\nA scenario of it: qelco-test --from-record " +
                             record + " -o NAME.qel\n" + kNotInIt);
  tmux.Type("quit");
  EXPECT_TRUE(w.ServerEnds());

  mkdir((w.home() + "/suite").c_str(), 0700);
  Result made =
      w.Run(QelcoTest(), {"--from-record", record, "-o", "suite/session.qel"}, "", w.home());
  ASSERT_EQ(made.status, 0) << made.err;
  // What the person did, and only what changed through it: the reads (RELAY) and the line the
  // simulator never saw (switch 9 has no element) are not in it.
  EXPECT_EQ(ReadText(w.home() + "/suite/session.qel"),
            "; Recorded: " + record +
                "\n"
                "LOAD junction.lay\n"
                "ROUTE 12 14\n"
                "VERIFY 12INR 14NXR 12HR 12RSR 14ESR 3LK 102RR 103RR 3NWK\n"
                "SWITCH 3 R   ; refused: Switch 3 is locked in route 12-14\n"
                "TRAIN 101 SPEED=10 ID=7\n"
                "VERIFY !101TR\n"
                "OCCUPY 201\n"
                "VERIFY !201TR\n"
                "ROUTE 22 24\n"
                "VERIFY 22INR 24NXR 22HR 22RSR 24ESR 5RWK 5LK 104RR !5NWK\n"
                "SWITCH 5 N   ; refused: Switch 5 is locked in route 22-24\n"
                "CANCEL 22\n"
                "VERIFY !22HR !22INR !22RSR !24NXR !24ESR !5LK !104RR 5RWK\n"
                "VACATE 201\n"
                "VERIFY 201TR\n");

  // Replayed, it passes with the same report every time.
  for (int run = 0; run < 20; run++) {
    Result replay = w.Run(QelcoTest(), {"suite/session.qel"}, "", w.home());
    ASSERT_EQ(WithoutTimes(replay.out), "PASS suite/session.qel\n1 passed, 0 failed\n")
        << "run " << run << "\n"
        << replay.out;
    ASSERT_EQ(replay.status, 0);
  }

  // Without the routes from signal 22 the interlocking refuses what it did before: the
  // scenario fails at that line first.
  std::string text = ReadText(layout), changed;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl + 1 - at);
    if (line.compare(0, 9, "route 22 ") != 0) changed += line;
    at = nl + 1;
  }
  std::ofstream(layout) << changed;
  Result broken = w.Run(QelcoTest(), {"suite/session.qel"}, "", w.home());
  EXPECT_EQ(broken.status, 1);
  std::string report = WithoutTimes(broken.out);
  EXPECT_EQ(report.substr(0, report.find("\n  suite/session.qel:11:")),
            "FAIL suite/session.qel\n"
            "  suite/session.qel:10: ROUTE 22 24\n"
            "    Couldn't initiate 22\n"
            "    why: Signal 22 has no route\n"
            "    train 7 on track 101, its head 0.0 m from the down end, heading up at 10.00 m/s")
      << report;
}

// A recording begun on a layout in use, with a route set and a train standing, sets them up
// again; points still coming over after the last action are checked at the end; and a switch
// an action locked where it already lay is stated, so the layout with that switch's legs drawn
// the other way round fails the replay.
TEST(Recording, BegunMidSessionItSetsUpAndChecksTheEndAndEverySwitchLocked) {
  World w;
  w.SetEnv("QELMA_CLOCK_SCALE=1000");  // the points of 3 take 4 s, 4 ms of the running clock
  std::string text = ReadText(e2e::JunctionLayout());
  text.replace(text.find("reverse 201\n"), 12, "reverse 201 time 4\n");
  std::string layout = w.WriteFile("junction.lay", text);
  ASSERT_EQ(w.Qelco({"load", layout}).err, "");
  ASSERT_EQ(w.Qelco({"route", "12", "14"}).err, "");
  ASSERT_EQ(w.Qelco({"train", "203", "SPEED=0", "ID=3"}).out, "Created train 3\n");
  std::string record = w.home() + "/session.jsonl";
  ASSERT_EQ(w.Run(World::QelmaPath(), {"/record", record}).out, "Recording to " + record + "\n");
  std::string script = w.WriteFile("s.qel", "route 16 18\ncancel 12\nswitch 3 r\nwait 100\n");
  ASSERT_EQ(w.Qelco({"file", script}).err, "");
  Result stopped = w.Run(World::QelmaPath(), {"/record", "stop"});
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  ASSERT_EQ(w.Qelco({"quit"}).err, "");
  EXPECT_TRUE(w.ServerEnds());

  mkdir((w.home() + "/suite").c_str(), 0700);
  Result made =
      w.Run(QelcoTest(), {"--from-record", record, "-o", "suite/session.qel"}, "", w.home());
  ASSERT_EQ(made.status, 0) << made.err;
  std::string scenario = ReadText(w.home() + "/suite/session.qel");
  EXPECT_EQ(scenario.find("LOAD junction.lay\nROUTE 12 14\nTRAIN 203 SPEED=0 ID=3\n"),
            scenario.find('\n') + 1)
      << scenario;
  // On the running clock ROUTE's initiation and exit press may come a step apart, as two lines.
  size_t locked = scenario.find(" 5LK 104RR 105RR ");
  ASSERT_NE(locked, std::string::npos) << scenario;
  std::string verify = scenario.substr(locked, scenario.find('\n', locked) - locked);
  EXPECT_EQ(verify.substr(verify.size() - 5), " 5NWK") << scenario;
  size_t closing = scenario.rfind("\nWAIT ");
  ASSERT_NE(closing, std::string::npos) << scenario;
  EXPECT_EQ(scenario.substr(scenario.find('\n', closing + 1)), "\nVERIFY 3RWK\n") << scenario;
  Result replay = w.Run(QelcoTest(), {"suite/session.qel"}, "", w.home());
  EXPECT_EQ(WithoutTimes(replay.out), "PASS suite/session.qel\n1 passed, 0 failed\n");

  // Switch 5's legs the other way round: route 16-18 sets as before, but over 5 reverse.
  std::string swapped = text;
  swapped.replace(swapped.find("normal 103 reverse 203"), 22, "normal 203 reverse 103");
  for (const char *r : {"route 16 24 via 104 switches 5", "route 16 18 via 104 105 switches 5",
                        "route 22 24 via 104 switches 5", "route 22 18 via 104 105 switches 5"}) {
    size_t at = swapped.find(r) + strlen(r);
    swapped[at] = swapped[at] == 'N' ? 'R' : 'N';
  }
  std::ofstream(layout) << swapped;
  Result broken = w.Run(QelcoTest(), {"suite/session.qel"}, "", w.home());
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("    Script Logic check failure: term 5NWK FALSE.\n"),
            std::string::npos)
      << broken.out;
}

}  // namespace
