#include "tools/qelco-test/line_tracker.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A tracker over a transcript and a report, both temporary files.
class Tracker : public ::testing::Test {
 protected:
  // The names are removed at once and the files live on through their descriptors, so nothing is
  // left in /tmp however a test ends.
  Tracker() {
    char out[] = "/tmp/qelco-tracker-out-XXXXXX", rep[] = "/tmp/qelco-tracker-rep-XXXXXX";
    output_ = mkstemp(out);
    report_ = mkstemp(rep);
    unlink(out);
    unlink(rep);
  }
  ~Tracker() override {
    close(output_);
    close(report_);
  }
  // Plays the part of the running command, adding to the transcript at the descriptor's own
  // position.
  void Say(const std::string &text) {
    ASSERT_EQ(write(output_, text.data(), text.size()), (ssize_t)text.size());
  }
  // pread leaves the descriptor's position alone, so the tracker could go on writing after a look
  // at the report. At most 4096 bytes are read.
  std::string Report() {
    std::string text(4096, '\0');
    ssize_t n = pread(report_, &text[0], text.size(), 0);
    text.resize(n > 0 ? (size_t)n : 0);
    return text;
  }
  int output_, report_;
};

TEST_F(Tracker, NamesFailingLinesByTheirChain) {
  LineTracker t(output_, report_);
  t.Opened("top.qel");
  t.Read("LOAD x\n");  // top.qel:1
  t.Done(CommandOutcome::kRan);
  t.Read("FILE _inner.qel\n");  // top.qel:2
  t.Opened("_inner.qel");
  t.Read("; note\n");
  t.Done(CommandOutcome::kRan);
  t.Read("VERIFY A\n");  // _inner.qel:2
  Say("Script Logic check failure: term A FALSE.\n");
  t.Done(CommandOutcome::kCheckFailed);
  t.Closed();
  t.Done(CommandOutcome::kCheckFailed);  // the FILE line, already reported through its script
  t.Read("WINDOW x");                    // top.qel:3, the last line, without a line end
  t.Done(CommandOutcome::kRefused);      // said nothing of its own
  t.Closed();
  // Three Done calls had a bad outcome, but the FILE line's repeats the failure of its inner
  // script and is not counted again.
  EXPECT_EQ(t.failures(), 2);
  EXPECT_EQ(Report(),
            "  top.qel:2: _inner.qel:2: VERIFY A\n"
            "    Script Logic check failure: term A FALSE.\n"
            "  top.qel:3: WINDOW x\n"
            "    the command was refused\n");
}

TEST_F(Tracker, AFileLineThatFailsItselfIsReported) {
  LineTracker t(output_, report_);
  t.Opened("top.qel");
  t.Read("FILE missing.qel\n");
  // The blank line that ends this message does not appear in the report.
  Say("Can't open file missing.qel: No such file or directory\n\n");
  t.Done(CommandOutcome::kFailed);
  EXPECT_EQ(Report(),
            "  top.qel:1: FILE missing.qel\n"
            "    Can't open file missing.qel: No such file or directory\n");
}

// One line run through the tracker: read, what it printed, how it ended.
struct Step {
  const char *line;
  const char *said;
  CommandOutcome outcome;
};

TEST_F(Tracker, ExpectedRefusalsPassWhenRefusedAndNameBothOutcomesOtherwise) {
  // The first two pass: one has the wanted words in its message, the other asks for none. The
  // other three fail: carried out after all, refused with another message, and a failed VERIFY,
  // which is not a refusal. kFailed and kRefused both count as refused.
  const Step steps[] = {
      {"SWITCH 3 R ; refused: is locked\n", "QELMA reported an error:\n   Switch 3 is locked\n",
       CommandOutcome::kFailed},
      {"SWITCH 4 R ; refused\n", "Switch number must be odd\n", CommandOutcome::kRefused},
      {"SWITCH 5 R ; refused: is locked\n", "", CommandOutcome::kRan},
      {"SWITCH 3 N ; refused: is locked\n", "QELMA reported an error:\n   No switch 3\n",
       CommandOutcome::kFailed},
      {"VERIFY 3LK ; refused\n", "Script Logic check failure: term 3LK FALSE.\n",
       CommandOutcome::kCheckFailed},
  };
  LineTracker t(output_, report_);
  t.Opened("s.qel");
  for (const Step &step : steps) {
    // The echo goes out before Read, so it is not part of what the command said and is absent from
    // the "actual" lines.
    Say(std::string("> ") + step.line);
    t.Read(step.line);
    Say(step.said);
    t.Done(step.outcome);
  }
  t.Closed();
  EXPECT_EQ(t.failures(), 3);
  EXPECT_EQ(Report(),
            "  s.qel:3: SWITCH 5 R ; refused: is locked\n"
            "    expected: refused, saying \"is locked\"\n"
            "    actual: carried out\n"
            "  s.qel:4: SWITCH 3 N ; refused: is locked\n"
            "    expected: refused, saying \"is locked\"\n"
            "    actual: refused, saying:\n"
            "      QELMA reported an error:\n"
            "         No switch 3\n"
            "  s.qel:5: VERIFY 3LK ; refused\n"
            "    expected: refused\n"
            "    actual: a VERIFY term does not hold, saying:\n"
            "      Script Logic check failure: term 3LK FALSE.\n");
}

// With a golden transcript, an error it records is expected, one it does not is reported.
TEST_F(Tracker, GoldenTranscriptMakesTheErrorsItRecordsExpected) {
  const Step steps[] = {
      {"SWITCH 3 R\n", "QELMA reported an error:\n   Switch 3 is locked\n",
       CommandOutcome::kFailed},
      {"ASPECT 99\n", "QELMA reported an error:\n   No signal 99\n", CommandOutcome::kFailed},
      {"SWITCH 3 N\n", "QELMA reported an error:\n   Switch 3 is locked\n",
       CommandOutcome::kFailed},
  };
  const struct {
    const char *golden;
    const char *report;
  } kGoldens[] = {
      // The run as it was recorded: every error expected.
      {"> SWITCH 3 R\nQELMA reported an error:\n   Switch 3 is locked\n> ASPECT 99\n"
       "QELMA reported an error:\n   No signal 99\n> SWITCH 3 N\n"
       "QELMA reported an error:\n   Switch 3 is locked\n",
       ""},
      // The golden file has the first line carried out, so what follows sits elsewhere in it.
      {"> SWITCH 3 R\n> ASPECT 99\nQELMA reported an error:\n   No signal 99\n> SWITCH 3 N\n",
       "  g.qel:1: SWITCH 3 R\n    QELMA reported an error:\n       Switch 3 is locked\n"
       "  g.qel:3: SWITCH 3 N\n    QELMA reported an error:\n       Switch 3 is locked\n"},
      // The same error from another command is not this line's.
      {"> SWITCH 3 R\nQELMA reported an error:\n   Switch 3 is locked\n> ASPECT 99\n"
       "QELMA reported an error:\n   No signal 99\n> SWITCH 3 R\n"
       "QELMA reported an error:\n   Switch 3 is locked\n",
       "  g.qel:3: SWITCH 3 N\n    QELMA reported an error:\n       Switch 3 is locked\n"},
  };
  for (const auto &g : kGoldens) {
    // Both files are reused for each golden text. ftruncate does not move the position, so without
    // the seeks below the next write would land past the end and leave a gap of zero bytes before
    // it. The new tracker is made only after this.
    ASSERT_EQ(ftruncate(output_, 0), 0);
    ASSERT_EQ(ftruncate(report_, 0), 0);
    lseek(output_, 0, SEEK_SET);
    lseek(report_, 0, SEEK_SET);
    LineTracker t(output_, report_);
    t.UseGolden(g.golden);
    t.Opened("g.qel");
    for (const Step &step : steps) {
      Say(std::string("> ") + step.line);
      t.Read(step.line);
      Say(step.said);
      t.Done(step.outcome);
    }
    t.Closed();
    // An empty report means that every error was found in the golden text under its own command.
    EXPECT_EQ(Report(), g.report) << g.golden;
  }
}

TEST_F(Tracker, GoldenTranscriptDoesNotExcuseAFailedVerify) {
  const char kSaid[] = "Script Logic check failure: term 12HR FALSE.\n";
  LineTracker t(output_, report_);
  // The golden text equals what this run prints, command and message alike, so the line can fail
  // only because of its outcome: a check that does not hold counts even when it was recorded.
  t.UseGolden(std::string("> VERIFY 12HR\n") + kSaid);
  t.Opened("g.qel");
  Say("> VERIFY 12HR\n");
  t.Read("VERIFY 12HR\n");
  Say(kSaid);
  t.Done(CommandOutcome::kCheckFailed);
  t.Closed();
  EXPECT_EQ(t.failures(), 1);
  EXPECT_EQ(Report(), std::string("  g.qel:1: VERIFY 12HR\n    ") + kSaid);
}

// The interlocking's reason is asked for only after a refusal the simulator made; it can
// carry an expected refusal's words, and a failing line shows it when it says more.
TEST_F(Tracker, ReasonsAreAskedOnlyOfTheSimulatorsRefusals) {
  const Step steps[] = {
      {"INITIATE 16 ; refused by interlocking: track 104\n", "Couldn't initiate 16\n",
       CommandOutcome::kFailed},
      {"SWITCH 4 R ; refused by interlocking\n", "Switch number must be odd\n",
       CommandOutcome::kRefused},
      {"WAIT 99999999999 ; refused by interlocking\n", "WAIT in simulated time ...\n",
       CommandOutcome::kFailed},
      {"INITIATE 16\n", "Couldn't initiate 16\n", CommandOutcome::kFailed},
      {"SWITCH 3 R\n", "QELMA reported an error:\n   track 104 is in route 22-24\n",
       CommandOutcome::kFailed},
  };
  int asked = 0;
  LineTracker t(output_, report_);
  t.UseReasons([&asked] {
    asked++;
    return std::string("track 104 is in route 22-24");
  });
  t.Opened("s.qel");
  for (const Step &step : steps) {
    Say(std::string("> ") + step.line);
    t.Read(step.line);
    Say(step.said);
    t.Done(step.outcome);
  }
  t.Closed();
  EXPECT_EQ(asked, 3);  // the two INITIATE lines and the throw
  EXPECT_EQ(Report(),
            "  s.qel:2: SWITCH 4 R ; refused by interlocking\n"
            "    expected: refused by the interlocking\n"
            "    actual: refused by qelco's own check, saying:\n"
            "      Switch number must be odd\n"
            "  s.qel:3: WAIT 99999999999 ; refused by interlocking\n"
            "    expected: refused by the interlocking\n"
            "    actual: refused by qelco's own check, saying:\n"
            "      WAIT in simulated time ...\n"
            "  s.qel:4: INITIATE 16\n"
            "    Couldn't initiate 16\n"
            "    why: track 104 is in route 22-24\n"
            "  s.qel:5: SWITCH 3 R\n"
            "    QELMA reported an error:\n"
            "       track 104 is in route 22-24\n");
}

// Under a failed check: each false term's reason, asked by its relay's name, and the trains.
TEST_F(Tracker, AFailedCheckShowsWhyEachTermIsFalseAndWhereTheTrainsAre) {
  std::vector<std::string> asked;
  LineTracker t(output_, report_);
  t.UseStateReaders(
      [&asked](const std::string &relay) {
        asked.push_back(relay);
        return relay == "9XR" ? std::string() : relay + " is dropped: because";
      },
      [] { return std::string("train 1 on track 3\ntrain 2 on track 4"); });
  t.Opened("s.qel");
  t.Read("VERIFY 12HR !3LK 9XR\n");
  Say("Script Logic check failure: term 12HR FALSE.\nScript Logic check failure: term !3LK "
      "FALSE.\nScript Logic check failure: term 9XR FALSE.\n");
  t.Done(CommandOutcome::kCheckFailed);
  t.Read("WAIT 100 UNTIL 12HR\n");
  Say("Waited 100 ms: term 12HR still FALSE.\n");
  t.Done(CommandOutcome::kCheckFailed);
  t.Closed();
  EXPECT_EQ(asked, (std::vector<std::string>{"12HR", "3LK", "9XR", "12HR"}));
  EXPECT_EQ(Report(),
            "  s.qel:1: VERIFY 12HR !3LK 9XR\n"
            "    Script Logic check failure: term 12HR FALSE.\n"
            "    Script Logic check failure: term !3LK FALSE.\n"
            "    Script Logic check failure: term 9XR FALSE.\n"
            "    why: 12HR is dropped: because\n"
            "    why: 3LK is dropped: because\n"
            "    train 1 on track 3\n"
            "    train 2 on track 4\n"
            "  s.qel:2: WAIT 100 UNTIL 12HR\n"
            "    Waited 100 ms: term 12HR still FALSE.\n"
            "    why: 12HR is dropped: because\n"
            "    train 1 on track 3\n"
            "    train 2 on track 4\n");
}

}  // namespace
