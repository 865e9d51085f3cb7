// What each command reports it did, through ExecuteCommand and the line loops.
#include "ole/front/outcome.h"

#include "ole/front/lines.h"
#include "tests/ole/app_fixture.h"
#include "tests/ole/temp_home.h"
#include "tests/ole/test_util.h"

namespace {

// One fresh application and set of elements per case.
class Board : public AppFixture {
 public:
  // gtest's Test class leaves TestBody pure virtual, so this empty body is what lets a test build
  // a Board as a plain local, one per table row. gtest runs no SetUp or TearDown on such a local,
  // so whatever a Board needs must be done by its constructors.
  void TestBody() override {}
  CommandOutcome Outcome(const std::vector<std::string> &words) {
    // argv holds pointers into the strings of words, which therefore have to outlive the call. No
    // null entry ends the array; the count alone tells ExecuteCommand where it stops.
    std::vector<const char *> argv;
    for (const std::string &w : words) argv.push_back(w.c_str());
    Capture capture;
    CommandOutcome result = ExecuteCommand(app, (int)argv.size(), argv.data());
    // Capture has no destructor, so Finish has to run on the way out. Without it later messages
    // would stay captured, and gtest refuses a second capture while one is open.
    capture.Finish();
    return result;
  }
};

// How the fake member answers: kNoAnswer keeps whatever On() set up, kTrue and kFalse return a
// VT_BOOL, kFails returns E_FAIL, and kNoObject leaves the result code alone but hands back
// nothing to call further.
enum Answer { kNoAnswer, kTrue, kFalse, kFails, kNoObject };

struct OutcomeCase {
  std::vector<std::string> words;
  // A pointer to a data member, because the table is built before any Board exists; each row
  // applies it to its own Board with .* later.
  FakeDispatch Board::*object;  // null: nothing declared beyond the elements
  // The name handed to On(), null exactly where object is null.
  const char *member;
  Answer answer;
  CommandOutcome expected;
};

TEST(CommandOutcome, EachCommandSaysWhatHappened) {
  using O = CommandOutcome;
  const OutcomeCase cases[] = {
      {{"quit"}, &Board::appObject, "QUIT", kNoAnswer, O::kRan},
      {{"quit"}, &Board::appObject, "QUIT", kFails, O::kFailed},
      {{"bogus"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"load"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"load", std::string(300, 'p')}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"load", "x.lay"}, &Board::appObject, "Load", kNoAnswer, O::kRan},
      {{"load", "x.lay"}, &Board::appObject, "Load", kFails, O::kFailed},
      {{"wait", "0"}, nullptr, nullptr, kNoAnswer, O::kRan},
      {{"cancel", "0"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"cancel", "12"}, &Board::signal, "Cancel", kNoAnswer, O::kRan},
      {{"cancel", "12"}, &Board::signal, "Cancel", kFails, O::kFailed},
      {{"cancel", "12"}, &Board::appObject, "Signal", kFails, O::kFailed},
      {{"cancel", "12"}, &Board::appObject, "Signal", kNoObject, O::kFailed},
      {{"cancel", "all"}, &Board::appObject, "CancelAllSignals", kNoAnswer, O::kRan},
      {{"initiate", "12"}, &Board::signal, "Initiate", kTrue, O::kRan},
      {{"initiate", "12"}, &Board::signal, "Initiate", kFalse, O::kFailed},
      {{"aspect", "12"}, &Board::signal, "Aspect", kFails, O::kFailed},
      {{"fsd", "12", "show"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"fsd", "12"}, &Board::signal, "FullSigWin", kNoAnswer, O::kRan},
      {{"exit", "7"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"exit", "14"}, &Board::exitLight, "Lit", kFalse, O::kFailed},
      {{"occupy", "3"}, &Board::track, "Occupied", kNoAnswer, O::kRan},
      {{"occupy", "3"}, &Board::track, "Occupied", kFails, O::kFailed},
      {{"switch", "4", "r"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"switch", "5", "x"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"switch", "5", "r", "keep"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"switch", "5"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"switch", "5", "r"}, &Board::sw, "Throw", kNoAnswer, O::kRan},
      {{"route", "12", "3"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"route", "12", "14"}, &Board::signal, "Initiated", kTrue, O::kRefused},
      {{"halt", "0"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"halt", "3"}, &Board::train, "Halt", kTrue, O::kRan},
      {{"halt", "3"}, &Board::appObject, "Train", kNoObject, O::kFailed},
      {{"kill", "all"}, &Board::appObject, "KillAllTrains", kNoAnswer, O::kRan},
      {{"panel", "3"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"auto", "3", "on"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"speed", "3", "fast"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"speed", "3"}, &Board::train, "Speed", kNoAnswer, O::kRan},
      {{"speed", "3"}, &Board::train, "Speed", kFails, O::kFailed},
      {{"train", "101", "NOEQ"}, nullptr, nullptr, kNoAnswer, O::kRefused},
      {{"train", "101"}, &Board::appObject, "CREATETRAIN", kFails, O::kFailed},
      {{"showstops", "never"}, &Board::appObject, "ShowStops", kTrue, O::kRan},
      {{"showstops", "sometimes"}, &Board::appObject, "ShowStops", kFalse, O::kFailed},
      {{"window", "huge"}, &Board::appObject, "Window", kFalse, O::kFailed},
      {{"relay", "A"}, &Board::appObject, "RelayState", kTrue, O::kRan},
      {{"relay", "A"}, &Board::appObject, "RelayState", kFails, O::kFailed},
      {{"verify"}, nullptr, nullptr, kNoAnswer, O::kRan},
      {{"verify", "A"}, &Board::appObject, "RelayState", kTrue, O::kRan},
      {{"verify", "A", "!B"}, &Board::appObject, "RelayState", kTrue, O::kCheckFailed},
      {{"verify", "A"}, &Board::appObject, "RelayState", kFails, O::kFailed},
      {{"file", "/nonexistent/script.qel"}, nullptr, nullptr, kNoAnswer, O::kFailed},
  };
  for (const OutcomeCase &c : cases) {
    std::string label;
    for (const std::string &w : c.words) label += w.substr(0, 20) + " ";
    SCOPED_TRACE(label + (c.member ? c.member : ""));
    Board board;
    if (c.object) {
      ::Outcome &o = (board.*c.object).On(c.member);
      switch (c.answer) {
        case kNoAnswer:
          break;
        case kTrue:
        case kFalse:
          o.vt = VT_BOOL;
          o.boolVal = c.answer == kTrue;
          break;
        case kFails:
          o.hr = E_FAIL;
          break;
        case kNoObject:
          o.vt = VT_EMPTY;
          o.object = nullptr;
          break;
      }
    }
    EXPECT_STREQ(OutcomeName(board.Outcome(c.words)), OutcomeName(c.expected));
  }
}

// A script is as good as its first line that was not carried out; a check that fails later
// does not hide an earlier refusal, and the lines after a failure still run.
TEST(CommandOutcome, ScriptsAndLines) {
  using O = CommandOutcome;
  struct ScriptCase {
    std::string text;
    CommandOutcome expected;
    // How many RelayState calls the whole script makes, which shows how far it ran. In the second
    // script the count of 3 proves that "relay B" still ran after the failed check; in the last
    // one the count is 1, and kRan shows that "bogus" after "leave" was never reached.
    int relayCalls;
  } cases[] = {
      {"relay A\n\n; note\nsay hi\n", O::kRan, 1},
      {"relay A\nverify !A\nrelay B\n", O::kCheckFailed, 3},
      {"bogus\nverify !A\n", O::kRefused, 1},
      {"verify A\nleave\nbogus\n", O::kRan, 1},
  };
  for (const ScriptCase &c : cases) {
    SCOPED_TRACE(c.text);
    Board board;
    TempHome home;
    // Declared with its default answer so that the "say" line has a member to call and succeeds.
    board.appObject.On("Remark");
    ::Outcome &relay = board.appObject.On("RelayState");
    // Every relay reads true, so "verify A" passes and "verify !A" fails in all the scripts.
    relay.vt = VT_BOOL;
    relay.boolVal = true;
    std::string path = home.Write("s.qel", c.text);
    Capture capture;
    CommandOutcome result = RunScriptFile(board.app, path.c_str());
    capture.Finish();
    EXPECT_STREQ(OutcomeName(result), OutcomeName(c.expected));
    int relayCalls = 0;
    // The comparison adds 1 for a RelayState call and 0 for any other, such as Remark.
    for (const InvokeRecord &r : board.appObject.invokes) relayCalls += r.member == "RelayState";
    EXPECT_EQ(relayCalls, c.relayCalls);
  }

  // One line at a time: the continue flag and the outcome side by side.
  Board board;
  // Makes "say" fail, to show that a failed line still lets the loop go on. QUIT is not declared
  // on this board, so "quit" fails too, yet it must end the loop.
  board.appObject.On("Remark").hr = E_FAIL;
  struct LineCase {
    const char *line;
    // The expected return value of ProcessLine: false tells the caller to read no more lines. It
    // is independent of the outcome, as "leave" stops with kRan and "halt 0" goes on with
    // kRefused.
    bool goOn;
    CommandOutcome expected;
  } lines[] = {
      {"\n", true, O::kRan},
      {"leave\n", false, O::kRan},
      {"say hello\n", true, O::kFailed},
      {"quit\n", false, O::kFailed},
      {"halt 0\n", true, O::kRefused},
  };
  for (const LineCase &c : lines) {
    SCOPED_TRACE(c.line);
    // A writable, NUL-terminated copy, since a string literal must not be modified.
    std::string buf = c.line;
    // Starts at a value that no row expects, so a ProcessLine that forgot to set the outcome would
    // fail every row.
    CommandOutcome outcome = O::kCheckFailed;
    Capture capture;
    EXPECT_EQ(ProcessLine(board.app, &buf[0], &outcome), c.goOn);
    capture.Finish();
    EXPECT_STREQ(OutcomeName(outcome), OutcomeName(c.expected));
  }
}

}  // namespace
