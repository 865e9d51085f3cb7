// The commands through ExecuteCommand: argument checks, calls made and what is printed.
#include "ole/front/help.h"
#include "tests/argument_errors.h"
#include "tests/ole/app_fixture.h"

#include <unistd.h>

namespace {

// Runs console commands as word lists against fake dispatch objects and checks the text printed
// and the calls recorded. A test scripts a member's answer through On, calls Run, then reads the
// captured output along with Invoked and DescribeArgs. The fakes keep their records for the whole
// test, so a test with several runs clears them in between or looks at the newest. The relay check
// with many terms needs an answer per name, so it uses a bare OleApp with its own board.
typedef std::vector<std::string> Words;

class Commands : public AppFixture {};

struct RefusalCase {
  Words words;
  const char *err;
};

// Each of these prints its message and makes no call at all (one row, marked, is refused
// after fetching its first signal).
TEST_F(Commands, MissingAndBadArgumentsMakeNoCall) {
  for (const argument_errors::Case &c : argument_errors::Cases()) {
    SCOPED_TRACE(argument_errors::Label(c));
    // Counted anew for each row: the row that fetches a signal adds to the total, which would fail
    // later rows against a count taken once.
    size_t before = CallsMade();
    Output o = Run(c.words);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    if (c.noCall) {
      EXPECT_EQ(CallsMade(), before);
    }
  }
}

struct CallCase {
  Words words;
  // A pointer to member lets a row name its fake without an instance; the loop binds it with
  // this->*.
  FakeDispatch AppFixture::*object;
  const char *member;
  std::vector<std::string> args;
};

// Each of these makes exactly the one call named (besides fetching its element).
TEST_F(Commands, CallsMade) {
  // VARIANT_TRUE is -1, so a set flag shows as BOOL:-1. Arguments stand last first, as DISPPARAMS
  // holds them: "sw 5 r" gives BOOL:0 for the absent hold, then BOOL:-1 for the R.
  const CallCase cases[] = {
      {{"quit"}, &Commands::appObject, "QUIT", {}},
      {{"cancel", "A"}, &Commands::appObject, "CancelAllSignals", {}},
      {{"cancel", "all"}, &Commands::appObject, "CancelAllSignals", {}},
      {{"c", "12"}, &Commands::signal, "Cancel", {}},
      {{"fleet", "12"}, &Commands::signal, "Fleet", {}},
      {{"unfleet", "12"}, &Commands::signal, "UnFleet", {}},
      {{"fsd", "12"}, &Commands::signal, "FullSigWin", {"BOOL:-1"}},
      {{"fsd", "12", "HIDE"}, &Commands::signal, "FullSigWin", {"BOOL:0"}},
      {{"o", "3"}, &Commands::track, "Occupied", {"BOOL:-1"}},
      {{"vacate", "3"}, &Commands::track, "Occupied", {"BOOL:0"}},
      {{"switch", "nall"}, &Commands::appObject, "NormalAllSwitches", {}},
      {{"switch", "5", "R", "hold"}, &Commands::sw, "Throw", {"BOOL:-1", "BOOL:-1"}},
      {{"switch", "5", "n"}, &Commands::sw, "Throw", {"BOOL:0", "BOOL:0"}},
      {{"W", "5", "N"}, &Commands::sw, "Throw", {"BOOL:0", "BOOL:0"}},
      {{"sw", "5", "r"}, &Commands::sw, "Throw", {"BOOL:0", "BOOL:-1"}},
      {{"kill", "all"}, &Commands::appObject, "KillAllTrains", {}},
      {{"KILL", "ALL"}, &Commands::appObject, "KillAllTrains", {}},
      {{"halt", "3"}, &Commands::train, "Halt", {}},
      {{"kill", "3"}, &Commands::train, "Kill", {}},
      {{"reverse", "+3"}, &Commands::train, "Reverse", {}},
      {{"acceptco", "3"}, &Commands::train, "AcceptCallOn", {}},
      {{"panel", "3", "MIN"}, &Commands::train, "Panel", {"BSTR:MIN"}},
      {{"auto", "3"}, &Commands::train, "Autopilot", {"BOOL:-1"}},
      {{"autopilot", "3", "OFF"}, &Commands::train, "Autopilot", {"BOOL:0"}},
      {{"speed", "3", "0"}, &Commands::train, "Speed", {"R8:0"}},
      {{"speed", "3", "1.5e1"}, &Commands::train, "Speed", {"R8:15"}},
      {{"showstops", "never"}, &Commands::appObject, "ShowStops", {"BSTR:never"}},
      {{"window", "minimize"}, &Commands::appObject, "Window", {"BSTR:minimize"}},
  };
  for (const CallCase &c : cases) {
    std::string label;
    for (const std::string &w : c.words) label += w + " ";
    SCOPED_TRACE(label);
    FakeDispatch &object = this->*c.object;
    object.invokes.clear();
    Outcome &o = object.On(c.member);
    // Without a true answer, rows such as "showstops never" and "window minimize" would print a
    // rejection and fail the empty stderr check.
    o.vt = VT_BOOL;
    o.boolVal = true;  // accepted, where the command looks
    Output out = Run(c.words);
    EXPECT_EQ(out.err, "");
    std::vector<std::string> members = object.Invoked();
    if (&object == &appObject) {
      ASSERT_EQ(members.size(), 1u);
    } else {
      ASSERT_EQ(members.size(), 1u);
      ASSERT_FALSE(appObject.invokes.empty());
    }
    EXPECT_EQ(members[0], c.member);
    EXPECT_EQ(DescribeArgs(object.invokes[0]), c.args);
    // A fetch left over from this row would satisfy the non-empty check for the next one even if
    // that row fetched nothing.
    appObject.invokes.clear();
  }
}

// The word is judged only once the train is in hand, so the fetch is recorded while the train gets
// no call. Leaving the word out switches autopilot on.
TEST_F(Commands, AutopilotWithABadWordFetchesTheTrainFirst) {
  Output o = Run({"auto", "3", "on"});
  EXPECT_EQ(o.err, "AUTOPILOT arg must be \"off\".\n");
  EXPECT_EQ(appObject.Invoked(), std::vector<std::string>{"Train"});
  EXPECT_TRUE(train.invokes.empty());
}

// The bad word "on" goes unreported here: the fetch comes first, and its failure ends the command.
TEST_F(Commands, MissingTrain) {
  Outcome &o = appObject.On("Train");
  o.hr = DISP_E_EXCEPTION;
  o.description = "No train 99";
  o.wCode = 1;
  Output out = Run({"auto", "99", "on"});
  EXPECT_EQ(out.err, "QELMA reported an error:\n   No train 99\nCannot access train #99.\n");
  // A train number above 32 bits is clamped before it is asked for.
  out = Run({"halt", "99999999999"});
  // The scripted description still says 99; only the second line shows the number asked for, cut
  // to the largest signed 32-bit value.
  EXPECT_EQ(out.err,
            "QELMA reported an error:\n   No train 99\nCannot access train #2147483647.\n");
}

// strtod would accept "-1", "nan" and "0x10", so a successful parse is not enough for a speed.
// Zero is valid, as the table of calls shows.
TEST_F(Commands, BadSpeedsAfterTheFetch) {
  for (const char *word : {"-1", "fast", "nan", "0x10"}) {
    SCOPED_TRACE(word);
    Output o = Run({"speed", "3", word});
    EXPECT_EQ(o.err, std::string("Bad speed: ") + word + "\n");
    EXPECT_TRUE(train.invokes.empty());
  }
}

// Without a value the command reads the property instead of setting it. A failed read still prints
// the line, with 0.00 and not the scripted 12.5.
TEST_F(Commands, SpeedRead) {
  Outcome &o = train.On("Speed");
  o.vt = VT_R4;
  o.r4 = 12.5f;
  EXPECT_EQ(Run({"speed", "3"}).out, "Speed = 12.50\n");
  o.hr = E_FAIL;
  Output failed = Run({"speed", "3"});
  EXPECT_EQ(failed.out, "Speed = 0.00\n");
}

TEST_F(Commands, PanelWithoutItsWord) {
  Output o = Run({"panel", "3"});
  EXPECT_EQ(o.err, "Missing arg for PANEL - restore, minimize, etc.");
  EXPECT_TRUE(train.invokes.empty());
}

TEST_F(Commands, InitiateRefused) {
  signal.On("Initiate").vt = VT_BOOL;  // false
  EXPECT_EQ(Run({"initiate", "12"}).err, "Couldn't initiate 12\n");
  signal.On("Initiate").boolVal = true;
  EXPECT_EQ(Run({"I", "12"}).err, "");
}

// The outcome still holds CLEAR when hr becomes E_FAIL, so the empty aspect in the second run
// shows that a failed call's result is not used.
TEST_F(Commands, Aspect) {
  Outcome &o = signal.On("Aspect");
  o.vt = VT_BSTR;
  o.text = "CLEAR";
  EXPECT_EQ(Run({"aspect", "12"}).out, "Aspect of 12 is CLEAR\n");
  o.hr = E_FAIL;
  Output failed = Run({"a", "12"});
  EXPECT_EQ(failed.out, "Aspect of 12 is \n");
  EXPECT_NE(failed.err, "");
}

TEST_F(Commands, ExitPressedOnlyWhenLit) {
  Outcome &lit = exitLight.On("Lit");
  lit.vt = VT_BOOL;
  exitLight.On("Exit");
  EXPECT_EQ(Run({"exit", "14"}).err, "Exit 14 is not lit, can't punch it.\n");
  EXPECT_EQ(exitLight.Invoked(), std::vector<std::string>{"Lit"});
  lit.boolVal = true;
  exitLight.invokes.clear();
  EXPECT_EQ(Run({"x", "14"}).err, "");
  EXPECT_EQ(exitLight.Invoked(), (std::vector<std::string>{"Lit", "Exit"}));
}

// Five runs over the same fakes, each steered to a different end by the flags. The references
// taken here stay in use while further members are scripted, so On must not move outcomes already
// handed out.
TEST_F(Commands, RouteOutcomes) {
  Outcome &initiated = signal.On("Initiated");
  initiated.vt = VT_BOOL;
  Outcome &initiate = signal.On("Initiate");
  initiate.vt = VT_BOOL;
  initiate.boolVal = true;
  signal.On("Cancel");
  Outcome &lit = exitLight.On("Lit");
  lit.vt = VT_BOOL;
  exitLight.On("Exit");

  // A set route: initiated, then the exit is lit and pressed.
  lit.boolVal = true;
  Output o = Run({"route", "12", "14"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(appObject.Invoked(), (std::vector<std::string>{"Signal", "ExitLight"}));
  EXPECT_EQ(DescribeArgs(appObject.invokes[0]), std::vector<std::string>{"I4:12"});
  EXPECT_EQ(DescribeArgs(appObject.invokes[1]), std::vector<std::string>{"I4:14"});
  EXPECT_EQ(signal.Invoked(), (std::vector<std::string>{"Initiated", "Initiate"}));
  EXPECT_EQ(exitLight.Invoked(), (std::vector<std::string>{"Lit", "Exit"}));
  // Each element fetched is a COM reference to be given back exactly once. Checked here, before
  // later runs add to the counts.
  EXPECT_EQ(signal.releases, 1);
  EXPECT_EQ(exitLight.releases, 1);

  // The exit does not light: the signal is cancelled again.
  signal.invokes.clear();
  exitLight.invokes.clear();
  lit.boolVal = false;
  o = Run({"R", "12", "14"});
  EXPECT_EQ(o.err, "Didn't get your exit at 14\n");
  EXPECT_EQ(signal.Invoked(), (std::vector<std::string>{"Initiated", "Initiate", "Cancel"}));
  EXPECT_EQ(exitLight.Invoked(), std::vector<std::string>{"Lit"});

  // Already initiated: that message and nothing else.
  signal.invokes.clear();
  exitLight.invokes.clear();
  initiated.boolVal = true;
  o = Run({"route", "12", "14"});
  EXPECT_EQ(o.err, "Signal 12 already initiated. Cancel first\n");
  EXPECT_EQ(signal.Invoked(), std::vector<std::string>{"Initiated"});
  EXPECT_TRUE(exitLight.invokes.empty());

  // Initiation refused.
  signal.invokes.clear();
  // Reset first, or the run would stop at the already initiated message and not try Initiate.
  initiated.boolVal = false;
  initiate.boolVal = false;
  o = Run({"route", "12", "14"});
  EXPECT_EQ(o.err, "Couldn't initiate 12\n");
  EXPECT_TRUE(exitLight.invokes.empty());

  // A bad exit number: the signal is fetched, the exit light is not.
  appObject.invokes.clear();
  o = Run({"route", "12", "3"});
  EXPECT_EQ(o.err, "Invalid exit light number (must be positive, even): 3\n");
  EXPECT_EQ(appObject.Invoked(), std::vector<std::string>{"Signal"});
}

TEST_F(Commands, RelayAndVerify) {
  Outcome &relay = appObject.On("RelayState");
  relay.vt = VT_BOOL;
  relay.boolVal = true;
  EXPECT_EQ(Run({"Relay", "XYZ"}).out, "Relay XYZ is PICKED\n");
  relay.boolVal = false;
  EXPECT_EQ(Run({"relay", "XYZ"}).out, "Relay XYZ is DROPPED\n");
  relay.hr = E_FAIL;
  Output failed = Run({"relay", "XYZ"});
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "Call to Method \"RelayState\" failed (argno 0): " + TextOf(E_FAIL) + " \n");
}

// A fake whose RelayState answers per relay name.
class RelayBoard : public FakeDispatch {
 public:
  // State by relay name. A name not listed reads as false, since operator[] adds it with that
  // value.
  std::map<std::string, bool> picked;
  // Sets the one shared RelayState outcome for the relay asked for, then lets the base class
  // record and answer. Each call must carry a BSTR in rgvarg[0].
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS *params, VARIANT *result, EXCEPINFO *excep,
                                   UINT *argErr) override {
    std::string name = Narrow(params->rgvarg[0].bstrVal);
    On("RelayState").boolVal = picked[name];
    if (name == "BROKEN") On("RelayState").hr = E_FAIL;
    HRESULT hr = FakeDispatch::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
    // The outcome outlives the call; without this the failure of BROKEN would carry over to the
    // next relay, D.
    On("RelayState").hr = S_OK;
    return hr;
  }
};

TEST(Verify, EveryTermChecked) {
  RelayBoard board;
  board.On("RelayState").vt = VT_BOOL;
  board.picked = {{"A", false}, {"B", true}, {"C", true}};
  OleApp app;
  app.dispatch = &board;
  // A is false, so term A fails; B is true, so !B fails; C holds. BROKEN gives only its call's
  // message, with no check failure line. D is unlisted and so false, and !D holds. A failing term
  // does not stop the rest.
  std::vector<const char *> words = {"verify", "A", "!B", "C", "BROKEN", "!D"};
  Capture capture;
  ExecuteCommand(app, (int)words.size(), words.data());
  Output o = capture.Finish();
  // The board is a local the app does not own, so the pointer is taken back before the app is
  // destroyed.
  app.dispatch = nullptr;
  EXPECT_EQ(o.err,
            "Script Logic check failure: term A FALSE.\n"
            "Script Logic check failure: term !B FALSE.\n"
            "Call to Method \"RelayState\" failed (argno 0): " +
                TextOf(E_FAIL) + " \n");
  std::vector<std::string> asked;
  for (const InvokeRecord &r : board.invokes) asked.push_back(r.args[0].text);
  EXPECT_EQ(asked, (std::vector<std::string>{"A", "B", "C", "BROKEN", "D"}));
}

TEST_F(Commands, VerifyWithoutTermsDoesNothing) {
  Output o = Run({"verify"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(CallsMade(), 0u);
}

TEST_F(Commands, ShowStopsAndWindowRejected) {
  // VT_BOOL with its value left false: the call succeeds and the server answers no.
  appObject.On("ShowStops").vt = VT_BOOL;
  appObject.On("Window").vt = VT_BOOL;
  EXPECT_EQ(Run({"showstops", "sometimes"}).err, "ShowStops arg rejected: sometimes\n");
  EXPECT_EQ(Run({"window", "huge"}).err, "WINDOW arg rejected: huge\n");
  // A failed call is a rejection too, after the call's own message.
  appObject.On("Window").hr = E_FAIL;
  EXPECT_EQ(Run({"window", "huge"}).err, "Call to Method \"Window\" failed (argno 0): " +
                                             TextOf(E_FAIL) + " \nWINDOW arg rejected: huge\n");
}

TEST_F(Commands, Train) {
  Outcome &create = appObject.On("CREATETRAIN");
  // The number the fake writes through the by-reference cell. The cell goes in as 0, so 0
  // afterwards means no train was made.
  create.storeByRef = 7;
  EXPECT_EQ(Run({"train", "101"}).out, "Created train 7\n");
  ASSERT_EQ(appObject.invokes.size(), 1u);
  EXPECT_EQ(DescribeArgs(appObject.invokes[0]), (std::vector<std::string>{"I4REF:0", "I4:101"}));
  create.storeByRef = 0;
  Output o = Run({"train", "101"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Failed to create train.\n");
}

TEST_F(Commands, LoadMakesThePathAbsolute) {
  appObject.On("Load");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(Run({"load", "layouts/demo.lay"}).err, "");
#ifdef _WIN32
  const char kMadeAbsolute[] = "\\layouts\\demo.lay";  // the full path uses the system's separator
#else
  const char kMadeAbsolute[] = "/layouts/demo.lay";
#endif
  EXPECT_EQ(DescribeArgs(appObject.invokes.back()),
            std::vector<std::string>{std::string("BSTR:") + cwd + kMadeAbsolute});
  // An empty path gives the current folder itself, with no separator after it.
  EXPECT_EQ(Run({"L", ""}).err, "");
  EXPECT_EQ(DescribeArgs(appObject.invokes.back()),
            std::vector<std::string>{std::string("BSTR:") + cwd});
  appObject.invokes.clear();
  std::string longPath(300, 'p');
  EXPECT_EQ(Run({"load", longPath}).err, "Path too long for LOAD: " + longPath + "\n");
  EXPECT_TRUE(appObject.invokes.empty());
}

TEST_F(Commands, WaitPrintsNothing) {
  Output o = Run({"wait", "1"});
  EXPECT_EQ(o.out + o.err, "");
  o = Run({"wait", "-5000"});  // a negative count does not sleep
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(CallsMade(), 0u);
}

// LEAVE and SAY are offered by completion but have no row in the verb chain, so they are as
// unknown here as Bogus. The message keeps the verb's typed case.
TEST_F(Commands, UnknownVerb) {
  Capture capture;
  PrintCommandHelp();
  std::string summary = capture.Finish().out;
  for (const char *verb : {"leave", "say", "Bogus", "qelco"}) {
    SCOPED_TRACE(verb);
    Output o = Run({verb, "1"});
    EXPECT_EQ(o.err, std::string("Unknown QELMA command: ") + verb + "\n");
    EXPECT_EQ(o.out, summary + "  LEAVE                  Exit the command, leave QELMA running\n");
  }
  EXPECT_EQ(CallsMade(), 0u);
}

}  // namespace

namespace {

// WHY says who refused last: qelco's own rules, without asking the simulator, or the
// simulator, whose reason it asks for and prints as it is.
TEST_F(Commands, WhyTellsWhoRefusedAndTheSimulatorsReason) {
  Outcome &why = appObject.On("Why");
  why.vt = VT_BSTR;
  why.text = "Signal 12 lit no exit: route 12-14: track 103 is occupied";
  Outcome &initiate = signal.On("Initiate");
  initiate.vt = VT_BOOL;
  initiate.boolVal = false;
  Outcome &initiated = signal.On("Initiated");
  initiated.vt = VT_BOOL;
  initiated.boolVal = true;
  const struct {
    Words before;
    const char *said;
    bool asks;  // whether WHY asks the simulator
  } cases[] = {
      {{"initiate", "12"}, "Signal 12 lit no exit: route 12-14: track 103 is occupied\n", true},
      {{"route", "12", "3"}, "qelco refused that itself; the interlocking was not asked\n", false},
      {{"route", "12", "14"},
       "qelco refused that itself; the interlocking was not asked\n",
       false},  // signal 12 already initiated
      {{"bogus"}, "qelco refused that itself; the interlocking was not asked\n", false},
      // A command carried out leaves the last refusal as it was.
      {{"wait", "0"}, "qelco refused that itself; the interlocking was not asked\n", false},
      {{"initiate", "12"}, "Signal 12 lit no exit: route 12-14: track 103 is occupied\n", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before[0]);
    Run(c.before);
    appObject.invokes.clear();
    Output o = Run({"why"});
    EXPECT_EQ(o.out, c.said);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(appObject.Invoked(),
              c.asks ? std::vector<std::string>{"Why"} : std::vector<std::string>{});
  }
  why.text = "";
  Output none = Run({"why"});
  EXPECT_EQ(none.out, "Nothing refused yet\n");
}

}  // namespace
