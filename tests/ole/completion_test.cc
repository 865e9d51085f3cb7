// What Tab offers for the text before the cursor.
#include "ole/front/completion.h"

#include "tests/ole/app_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

typedef std::vector<std::string> Strings;

// The junction, as the simulator would list it.
std::vector<std::string> Junction(const char *kind) {
  static const std::map<std::string, Strings> kNames = {
      {"Signal", {"12", "16", "22"}}, {"ExitLight", {"14", "18", "24"}},
      {"Track", {"101", "102", "2"}}, {"Switch", {"3"}},
      {"Train", {"1", "2"}},          {"Relay", {"12HR", "12INR", "16HR", "3NWK"}},
  };
  auto found = kNames.find(kind);
  return found == kNames.end() ? Strings() : found->second;
}

TEST(Completion, Table) {
  struct Case {
    std::string text;
    size_t start;
    Strings matches;
  } cases[] = {
      {"", 0, {}},  // every verb: checked below
      {"ini", 0, {"initiate"}},
      {"INI", 0, {"INITIATE"}},
      {"  Ini", 2, {"initiate"}},
      {"s", 0, {"say", "shell", "showstops", "speed", "switch"}},
      {"qelco ro", 6, {"route"}},
      {"initiate ", 9, {"12", "16", "22"}},
      {"i 1", 2, {"12", "16"}},
      {"cancel ", 7, {"ALL", "12", "16", "22"}},
      {"cancel a", 7, {"all"}},
      {"CANCEL A", 7, {"ALL"}},
      {"fsd 12 h", 7, {"hide"}},
      {"exit ", 5, {"14", "18", "24"}},
      {"route 12 ", 9, {"14", "18", "24"}},
      {"occupy 10", 7, {"101", "102"}},
      {"o ", 2, {"2", "101", "102"}},
      {"switch ", 7, {"NALL", "3"}},
      {"sw 3 ", 5, {"N", "R"}},
      {"w 3 r h", 6, {"hold"}},
      {"train 101 s", 10, {"speed="}},
      {"train 101 SPEED=5 p", 18, {"panel="}},
      {"halt ", 5, {"1", "2"}},
      {"kill ", 5, {"ALL", "1", "2"}},
      {"auto 1 ", 7, {"OFF"}},
      {"panel 1 ", 8, {"HIDE", "MIN", "REST"}},
      {"showstops ", 10, {"always", "never", "tripping"}},
      {"window m", 7, {"maximize", "minimize"}},
      {"relay 12", 6, {"12HR", "12INR"}},
      {"relay 12h", 6, {"12hr"}},
      {"verify 12HR !1", 12, {"!12HR", "!12INR", "!16HR"}},
      {"verify 12HR 3", 12, {"3NWK"}},
      {"wait ", 5, {}},
      {"bogus ", 6, {}},
      {"relay 12HR ", 11, {}},
      {"say ini", 0, {}},
      {"relay 12 ; ini", 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    Completion got = Complete(c.text, Junction);
    EXPECT_EQ(got.start, c.start);
    if (!c.text.empty()) {
      EXPECT_EQ(got.matches, c.matches);
    }
  }
  Strings verbs = Complete("", Junction).matches;
  EXPECT_EQ(verbs.size(), 30u);
  for (const char *verb : {"acceptco", "initiate", "leave", "say", "verify", "window"})
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), verb), verbs.end()) << verb;
}

// A server that does not know ElementNames offers no numbers, and nothing is printed.
TEST(Completion, WithoutTheSimulatorsListNothingIsOffered) {
  Strings none = Complete("initiate ", [](const char *) { return Strings(); }).matches;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(Complete("cancel ", [](const char *) { return Strings(); }).matches, Strings{"ALL"});
}

TEST(Completion, CommonPrefix) {
  EXPECT_EQ(CommonPrefix({"12HR", "12INR"}), "12");
  EXPECT_EQ(CommonPrefix({"initiate"}), "initiate");
  EXPECT_EQ(CommonPrefix({}), "");
}

class ElementNamesCall : public AppFixture {};

TEST_F(ElementNamesCall, QuietWhenTheServerLacksIt) {
  std::string names = "unchanged";
  Capture capture;
  EXPECT_FALSE(app.ElementNames("Signal", &names));  // an unknown member
  appObject.On("ElementNames").hr = DISP_E_EXCEPTION;
  appObject.On("ElementNames").description = "no such kind";
  EXPECT_FALSE(app.ElementNames("Signal", &names));
  Output o = capture.Finish();
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(names, "unchanged");

  Outcome &answer = appObject.On("ElementNames");
  answer.hr = S_OK;
  answer.vt = VT_BSTR;
  answer.text = "12 16 22";
  EXPECT_TRUE(app.ElementNames("Signal", &names));
  EXPECT_EQ(names, "12 16 22");
  EXPECT_EQ(DescribeArgs(appObject.invokes.back()), Strings{"BSTR:Signal"});
}

}  // namespace
