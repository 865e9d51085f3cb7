// The hooks a script-running test program uses: every line of every script loop is seen
// before and after it runs, skipped lines included, and WAIT goes through the wait function.
#include "ole/front/script_hooks.h"

#include "ole/front/lines.h"
#include "tests/ole/app_fixture.h"
#include "tests/ole/temp_home.h"
#include "tests/ole/test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These are globals because the hooks that fill them are lambdas without captures. The fixture's
// constructor empties both, so each test starts with none.
std::vector<std::string> events;
std::vector<int> waits;

// Installs recording hooks in the process-wide lineObserver and waitFunction for the length of one
// test, and puts the defaults back afterwards.
class ScriptHooks : public AppFixture {
 protected:
  ScriptHooks() {
    appObject.On("RelayState").vt = VT_BOOL;  // every relay reads as dropped
    events.clear();
    waits.clear();
    lineObserver.fileOpened = [](const char *path) {
      std::string p = path;
      // Keeps only the file name, as the directory is random for each run. Without a slash, rfind
      // gives npos, and npos + 1 wraps to 0, which keeps the whole text.
      events.push_back("open " + p.substr(p.rfind('/') + 1));
    };
    lineObserver.fileClosed = [] { events.push_back("close"); };
    lineObserver.lineRead = [](const char *text) { events.push_back(std::string("read ") + text); };
    lineObserver.lineDone = [](CommandOutcome o) {
      events.push_back(std::string("done ") + OutcomeName(o));
    };
    waitFunction = [](OleApp &, int ms) {
      // Nothing sleeps: the time is only noted, and 13 stands for a wait that fails.
      waits.push_back(ms);
      return ms != 13;
    };
  }
  ~ScriptHooks() override {
    // Both hooks outlive the fixture, so leaving them set would make later tests in this process
    // record lines and skip real waits.
    lineObserver = {};
    waitFunction = SleepingWait;
  }
  TempHome home;
};

TEST_F(ScriptHooks, SeeEveryLineOfNestedScripts) {
  std::string inner = home.Write("_inner.qel", "VERIFY !A\nWAIT 13\n");
  // The 20000-character line is the one reported as skipped and refused, and the last line has no
  // newline, which "read bogus" below must show.
  std::string outer = home.Write("outer.qel", "; a comment\nFILE " + inner + "\nWAIT 2500\n" +
                                                  std::string(20000, 'x') + "\nVERIFY A\nbogus");
  Capture capture;
  RunScriptFile(app, outer.c_str());
  capture.Finish();
  // The events nest: the FILE line is read first, the inner script then opens, runs and closes,
  // and only then is the FILE line done, with the failure of the inner WAIT 13 as its own outcome.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "open outer.qel",
                        "read ; a comment\n",
                        "done ran",
                        "read FILE " + inner + "\n",
                        "open _inner.qel",
                        "read VERIFY !A\n",
                        "done ran",
                        "read WAIT 13\n",
                        "done failed",  // the wait function said it could not
                        "close",
                        "done failed",
                        "read WAIT 2500\n",
                        "done ran",
                        "read (line skipped)\n",
                        "done refused",
                        "read VERIFY A\n",
                        "done check failed",
                        "read bogus",
                        "done refused",
                        "close",
                    }));
  // 13 comes first because the inner script runs before the outer one reaches its WAIT; the failed
  // wait does not stop the outer script.
  EXPECT_EQ(waits, (std::vector<int>{13, 2500}));
}

FakeDispatch *relays = nullptr;  // the fake whose RelayState WAIT ... UNTIL reads
int pickAfterMs = 0;             // the relays read as picked once this much time has passed

// WAIT ms UNTIL terms: reads the terms, then waits a clock step at a time until they all
// hold, at most ms; the terms still false when the bound passes fail it as a check.
TEST_F(ScriptHooks, WaitUntilStepsUntilTheTermsHoldOrTheBoundPasses) {
  const struct {
    std::vector<std::string> words;
    int pickAfter;
    std::vector<int> waits;
    const char *err;
    CommandOutcome outcome;
  } cases[] = {
      {{"wait", "1000", "until", "A"}, 120, {50, 50, 50}, "", CommandOutcome::kRan},
      {{"WAIT", "120", "UNTIL", "A"},
       1000000,
       {50, 50, 20},
       "Waited 120 ms: term A still FALSE.\n",
       CommandOutcome::kCheckFailed},
      {{"wait", "100", "Until", "A", "!B"},
       1000000,
       {50, 50},
       "Waited 100 ms: term A still FALSE.\n",
       CommandOutcome::kCheckFailed},
      {{"wait", "5000", "until", "!A"}, 1000000, {}, "", CommandOutcome::kRan},
      {{"wait", "0", "until", "A"},
       1000000,
       {},
       "Waited 0 ms: term A still FALSE.\n",
       CommandOutcome::kCheckFailed},
      {{"wait", "100", "until"},
       0,
       {},
       "Relay terms after WAIT ms UNTIL missing.\n",
       CommandOutcome::kRefused},
      {{"wait", "100", "later", "A"}, 0, {100}, "", CommandOutcome::kRan},  // as it always was
  };
  relays = &appObject;
  waitFunction = [](OleApp &, int ms) {
    waits.push_back(ms);
    int total = 0;
    for (int w : waits) total += w;
    relays->On("RelayState").boolVal = total >= pickAfterMs;
    return true;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[1] + " " + (c.words.size() > 3 ? c.words[3] : ""));
    waits.clear();
    pickAfterMs = c.pickAfter;
    appObject.On("RelayState").boolVal = c.pickAfter == 0;
    std::vector<const char *> argv;
    for (const std::string &w : c.words) argv.push_back(w.c_str());
    Capture capture;
    CommandOutcome outcome = ExecuteCommand(app, (int)argv.size(), argv.data());
    Output o = capture.Finish();
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::string(OutcomeName(outcome)), OutcomeName(c.outcome));
  }
}

}  // namespace
