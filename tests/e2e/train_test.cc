// Train creation and the train commands against the simulator on examples/junction.lay:
// first with the clock frozen, then with trains running through routes.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using e2e::Refused;
using e2e::Result;
using e2e::World;

class Trains : public ::testing::Test {
 protected:
  void SetUp() override { Quiet({"load", e2e::JunctionLayout()}); }

  void Quiet(const std::vector<std::string> &args) { e2e::ExpectQuiet(w, args); }

  void Expect(const std::vector<std::string> &args, const std::string &out,
              const std::string &err) {
    e2e::ExpectRun(w, args, out, err);
  }

  World w;
};

TEST_F(Trains, CreatePrintsTheNewNumber) {
  Expect({"train", "101"}, "Created train 1\n", "");
  Expect({"TRAIN", "201"}, "Created train 2\n", "");
  Expect({"train", "105", "ID=7", "SPEED=15", "PANEL=min", "CONTROLMODE=MANUAL"},
         "Created train 7\n", "");
  Expect({"speed", "7"}, "Speed = 15.00\n", "");
  Expect({"speed", "1"}, "Speed = 10.00\n", "");
  // The trains stand on their start sections.
  Result r = w.Qelco({"verify", "!101TR", "!201TR", "!105TR", "102TR"});
  EXPECT_EQ(r.err, "");
}

TEST_F(Trains, CreateRefusals) {
  Quiet({"occupy", "103"});
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"train"}, "TRAIN start-track arg missing.\n"},
      {{"train", "999"}, Refused("No track 999 in the loaded interlocking")},
      {{"train", "103"}, Refused("Track 103 is occupied; a train needs a clear track")},
      {{"train", "101", "SPEED"}, "Missing = in TRAIN arg: SPEED\n"},
      {{"train", "101", "COLOR=red"}, "TRAIN Arg \"COLOR\" unrecognized.\n"},
      // Of two unknown options the later one is reported.
      {{"train", "101", "A=1", "SPEED=5", "B=2"}, "TRAIN Arg \"B\" unrecognized.\n"},
      {{"train", "101", "=5"}, "TRAIN Arg \"\" unrecognized.\n"},
      {{"train", "101", "PANEL=" + std::string(26, 'x')},
       "TRAIN arg too long: PANEL=" + std::string(26, 'x') + "\n"},
      {{"train", "101", "SPEED=fast"},
       Refused("Train option SPEED must be a speed from 0 to 1000 m/s, not 'fast'")},
      {{"train", "101", "ID="},
       Refused("Train option ID must be a positive whole train number, "
               "not ''")},
      {{"train", "101", "PANEL=a=b"},
       Refused("Train option PANEL must be MIN, REST or HIDE, "
               "not 'a=b'")},
  };
  for (const auto &c : cases) {
    std::string failed = c.args.size() > 1 ? "Failed to create train.\n" : "";
    Expect(c.args, "", c.err + failed);
  }
  // None of them made a train.
  Expect({"halt", "1"}, "", Refused("No train 1 in the simulation") + "Cannot access train #1.\n");
}

TEST_F(Trains, SpeedSetAndReadBack) {
  Expect({"train", "101"}, "Created train 1\n", "");
  const struct {
    const char *word;
    const char *read;
  } cases[] = {
      {"15", "Speed = 15.00\n"}, {"1.5e1", "Speed = 15.00\n"},  {"2.5D1", "Speed = 25.00\n"},
      {"0", "Speed = 0.00\n"},   {"12.5", "Speed = 12.50\n"},   {"+7.25", "Speed = 7.25\n"},
      {".5", "Speed = 0.50\n"},  {"1000", "Speed = 1000.00\n"},
  };
  for (const auto &c : cases) {
    Quiet({"speed", "1", c.word});
    Expect({"SPEED", "1"}, c.read, "");
  }
  // Refused words leave the speed as it was.
  for (const char *bad : {"-1", "fast", "nan", "inf", "0x10", "1.5x", ""}) {
    Expect({"speed", "1", bad}, "", std::string("Bad speed: ") + bad + "\n");
  }
  Expect({"speed", "1", "1001"}, "", Refused("Speed of train 1 must be from 0 to 1000 m/s"));
  Expect({"speed", "1"}, "Speed = 1000.00\n", "");
}

TEST_F(Trains, DrivingCommandsOnAStandingTrain) {
  Expect({"train", "101", "CONTROLMODE=MANUAL"}, "Created train 1\n", "");
  const std::vector<std::vector<std::string>> silent = {
      {"halt", "1"},          {"reverse", "1"}, {"acceptco", "1"},         {"panel", "1", "MIN"},
      {"panel", "1", "hide"}, {"auto", "1"},    {"autopilot", "1", "OFF"}, {"auto", "1", "off"},
      {"reverse", " +1"},
  };
  for (const auto &args : silent) Quiet(args);
  Expect({"panel", "1"}, "", "Missing arg for PANEL - restore, minimize, etc.");
  Expect({"panel", "1", "restore"}, "",
         Refused("Panel of train 1 must be MIN, REST or HIDE, not 'restore'"));
  Expect({"auto", "1", "on"}, "", "AUTOPILOT arg must be \"off\".\n");
  // The commands reached the train: the simulator logged each of them.
  std::string log = w.ReadLog();
  for (const char *event :
       {"] halt train 1\n", "] reverse train 1\n", "] train 1 accepts a call-on\n",
        "] panel of train 1: MIN\n", "] panel of train 1: HIDE\n", "] train 1 on autopilot\n",
        "] train 1 in manual control\n"}) {
    EXPECT_NE(log.find(event), std::string::npos) << event;
  }
}

TEST_F(Trains, KillAndKillAll) {
  Expect({"train", "101"}, "Created train 1\n", "");
  Expect({"train", "201"}, "Created train 2\n", "");
  Expect({"train", "105"}, "Created train 3\n", "");
  Quiet({"kill", "2"});
  Expect({"speed", "2"}, "", Refused("No train 2 in the simulation") + "Cannot access train #2.\n");
  Result r = w.Qelco({"verify", "201TR", "!101TR"});
  EXPECT_EQ(r.err, "");
  // The lowest free number is used again.
  Expect({"train", "202"}, "Created train 2\n", "");

  Quiet({"KILL", "ALL"});
  for (const char *n : {"1", "2", "3"}) {
    Expect({"halt", n}, "",
           Refused(std::string("No train ") + n + " in the simulation") + "Cannot access train #" +
               n + ".\n");
  }
  r = w.Qelco({"verify", "101TR", "201TR", "202TR", "105TR"});
  EXPECT_EQ(r.err, "");
  Quiet({"kill", "all"});  // no trains left: nothing to say
}

// A number with no train: the simulator's message, then the program's.
TEST_F(Trains, NumberWithNoTrain) {
  Expect({"auto", "99", "on"}, "",
         Refused("No train 99 in the simulation") + "Cannot access train #99.\n");
  Expect({"panel", "99"}, "",
         Refused("No train 99 in the simulation") + "Cannot access train #99.\n");
  Expect({"kill", "2147483647"}, "",
         Refused("No train 2147483647 in the simulation") + "Cannot access train #2147483647.\n");
  Expect({"halt", "99999999999"}, "",
         Refused("No train 2147483647 in the simulation") + "Cannot access train #2147483647.\n");
}

// ---- Trains on the move ------------------------------------------------------------------

// The junction with a fast clock: trains run to where they must stop within moments.
class RunningTrains : public Trains {
 protected:
  void SetUp() override {
    w.SetEnv("QELMA_CLOCK_SCALE=1000");
    Trains::SetUp();
  }

  // Polls a command, bounded by a generous limit, until it prints `out` and no error. Only a
  // check that does not hold yet is worth another try: any other error output, or a failing
  // status, ends the poll at once.
  bool Shows(const std::vector<std::string> &args, const std::string &out) {
    Result r;
    for (int i = 0; i < 3000; i++) {
      r = w.Qelco(args);
      if (r.out == out && r.err.empty() && r.status == 0) return true;
      if (r.status != 0 || !OnlyChecksNotHolding(r.err)) break;
      usleep(10000);
    }
    ADD_FAILURE() << args[0] << ": " << r.out << r.err << "[status " << r.status << "]";
    return false;
  }
  // True when every line of `err` is a VERIFY term found false.
  static bool OnlyChecksNotHolding(const std::string &err) {
    static const std::regex kLine("(Script Logic check failure: term \\S+ FALSE\\.\\n)*");
    return std::regex_match(err, kLine);
  }
  // Polls VERIFY until every term holds.
  bool Settles(std::vector<std::string> terms) {
    terms.insert(terms.begin(), "verify");
    return Shows(terms, "");
  }
};

TEST_F(RunningTrains, TrainWaitsAtSignalAndRouteReleasesBehindIt) {
  Quiet({"route", "12", "14"});
  Expect({"train", "101"}, "Created train 1\n", "");
  // On autopilot it passes 12 and waits at 16, which is at stop.
  ASSERT_TRUE(Settles({"!103TR", "101TR", "102TR", "!12HR", "!102RR", "103RR", "!3LK"}));
  Expect({"aspect", "12"}, "Aspect of 12 is STOP\n", "");

  Quiet({"route", "16", "18"});
  // It runs on to the end of the line; route 12-14 is gone behind it.
  ASSERT_TRUE(Settles({"!105TR", "103TR", "104TR", "!12RSR", "!103RR", "!104RR", "105RR"}));
  Expect({"aspect", "16"}, "Aspect of 16 is STOP\n", "");
}

TEST_F(RunningTrains, FleetedRouteStaysSetBehindTheTrain) {
  Quiet({"fleet", "12"});
  Quiet({"exit", "14"});
  Expect({"train", "101"}, "Created train 1\n", "");
  ASSERT_TRUE(Settles({"!103TR", "102TR", "12RSR", "102RR", "103RR", "!12HR"}));
  Quiet({"route", "16", "18"});
  // Once the train has cleared the route the fleeted signal clears again.
  ASSERT_TRUE(Settles({"!105TR", "103TR", "12RSR", "12HR", "102RR", "103RR", "3LK", "12FLR"}));
  Expect({"aspect", "12"}, "Aspect of 12 is APPROACH\n", "");
}

TEST_F(RunningTrains, HaltedTrainStaysAndSpeedRestartsIt) {
  Quiet({"route", "12", "14"});
  Quiet({"route", "16", "18"});
  Expect({"train", "101", "SPEED=0"}, "Created train 1\n", "");
  Quiet({"halt", "1"});
  Quiet({"speed", "1", "20"});  // a new speed ends the halt
  ASSERT_TRUE(Settles({"!105TR", "101TR", "103TR", "!12RSR", "105RR"}));
  // Halted (so surely not moving) it can reverse; a new speed sends it back down the line.
  Quiet({"halt", "1"});
  Quiet({"reverse", "1"});
  Quiet({"speed", "1", "20"});
  ASSERT_TRUE(Settles({"!101TR", "102TR", "103TR", "104TR", "105TR"}));
  Expect({"speed", "1"}, "Speed = 20.00\n", "");
}

// With the train stops armed a manual train is tripped at a signal at stop; with them
// lowered it runs by.
TEST_F(RunningTrains, ShowStopsDecidesWhetherAManualTrainIsTripped) {
  Expect({"train", "101", "CONTROLMODE=MANUAL"}, "Created train 1\n", "");
  ASSERT_TRUE(Shows({"speed", "1"}, "Speed = 0.00\n"));  // tripped at signal 12
  Result r = w.Qelco({"verify", "!101TR", "102TR", "!12HR"});
  EXPECT_EQ(r.err, "");

  Quiet({"showstops", "never"});
  Quiet({"speed", "1", "10"});
  // It passes 12 and 16 at stop and runs to the end of the main line.
  ASSERT_TRUE(Settles({"!105TR", "101TR", "102TR", "103TR", "104TR"}));
  Expect({"speed", "1"}, "Speed = 10.00\n", "");
}

}  // namespace
