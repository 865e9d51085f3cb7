// What Tab offers for the text before the cursor.
#include "ole/front/completion.h"

#include "platform/files.h"
#include "tests/ole/app_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// Checks what Complete offers for a piece of typed text: the offset where the replaced word starts
// and the candidates for it. Complete is handed a function that lists element names by kind, so
// plain functions play the simulator here, while file names come from a temporary folder made the
// current one. The last test leaves Complete aside and drives OleApp::ElementNames through the
// fixture's fakes.
typedef std::vector<std::string> Strings;

// The junction, as the simulator would list it.
std::vector<std::string> Junction(const char *kind) {
  static const std::map<std::string, Strings> kNames = {
      {"Signal", {"12", "16", "22"}}, {"ExitLight", {"14", "18", "24"}},
      {"Track", {"101", "102", "2"}}, {"Switch", {"3"}},
      {"Train", {"1", "2"}},          {"Relay", {"12HR", "12INR", "16HR", "3NWK"}},
  };
  auto found = kNames.find(kind);
  // A kind not in the map, such as "Route", gives an empty list. ROUTE N then offers all the exit
  // lights, as the "route 12 " row of the table below shows.
  return found == kNames.end() ? Strings() : found->second;
}

// The junction with its routes listed, as a simulator that knows "Route" lists them.
std::vector<std::string> JunctionWithRoutes(const char *kind) {
  if (std::string(kind) == "Route") return {"12-14", "12-20", "16-18", "16-24", "22-18", "22-24"};
  if (std::string(kind) == "ExitLight") return {"14", "18", "20", "24"};
  if (std::string(kind) == "Relay") return {"12HR", "12ASR", "12DR"};
  return Junction(kind);
}

// After ROUTE N only the exits N has routes to; every relay the simulator lists, ASR too.
TEST(Completion, RouteExitsAndRelays) {
  // Routes are "signal-exit" pairs. For "ROUTE 22 2" the pairs 22-18 and 22-24 belong to 22, and
  // only 24 begins with 2. Once routes are listed, a signal without any, such as 99, offers
  // nothing.
  const struct {
    std::string text;
    Strings matches;
  } cases[] = {
      {"route 12 ", {"14", "20"}},    {"r 16 ", {"18", "24"}},
      {"ROUTE 22 2", {"24"}},         {"route 99 ", {}},
      {"route ", {"12", "16", "22"}}, {"relay 12", {"12ASR", "12DR", "12HR"}},
      {"verify 12a", {"12asr"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Complete(c.text, JunctionWithRoutes).matches, c.matches) << c.text;
}

// FILE and LOAD complete file names from the current folder, in their own letter case:
// scripts, layouts and folders first, other files when there are none of those.
TEST(Completion, FileNamesAfterFileAndLoad) {
  char tmpl[] = "/tmp/qelco-complete-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string dir = tmpl;
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // mkdir makes one level at a time, so examples must come before examples/Deep.
  for (const char *sub : {"examples", "examples/Deep", "docs", ".git"}) mkdir(sub, 0700);
  for (const char *file :
       {"examples/demo.qel", "examples/Demo2.QEL", "examples/junction.lay", "examples/notes.txt",
        "examples/.hidden.qel", "docs/readme.txt", "top.qel"})
    fclose(fopen(file, "w"));
  // The start is that of the whole path, not of its last part. Names that begin with a dot are
  // offered only when the dot is typed. "l examples/n" finds notes.txt because no script, layout
  // or folder there begins with n.
  const struct {
    std::string text;
    size_t start;
    Strings matches;
  } cases[] = {
      {"file examples/de", 5, {"examples/demo.qel"}},
      {"FILE examples/",
       5,
       {"examples/Deep/", "examples/Demo2.QEL", "examples/demo.qel", "examples/junction.lay"}},
      {"load examples/j", 5, {"examples/junction.lay"}},
      {"l examples/n", 2, {"examples/notes.txt"}},
      {"file ex", 5, {"examples/"}},
      {"file ", 5, {"docs/", "examples/", "top.qel"}},
      {"file docs/", 5, {"docs/readme.txt"}},  // no script there: any file
      {"file examples/.h", 5, {"examples/.hidden.qel"}},
      {"file nowhere/x", 5, {}},
      {"file examples/demo.qel ", 23, {}},
  };
  for (const auto &c : cases) {
    Completion got = Complete(c.text, Junction);
    EXPECT_EQ(got.start, c.start) << c.text;
    EXPECT_EQ(got.matches, c.matches) << c.text;
  }
  // Reached even after a mismatch, because the loop uses EXPECT and not ASSERT. The old folder is
  // restored before the temporary one is removed.
  ASSERT_EQ(chdir(here), 0);
  RemoveTree(dir);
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
      {"switch nall ", 12, {}},
      {"switch NALL x ", 14, {"HOLD"}},
      {"train 101 s", 10, {"speed="}},
      {"train 101 SPEED=5 p", 18, {"panel="}},
      {"train 101 PANEL=", 10, {"PANEL=HIDE", "PANEL=MIN", "PANEL=REST"}},
      {"train 101 controlmode=m", 10, {"controlmode=manual"}},
      {"train 101 SPEED=", 10, {}},
      {"train 101 BOGUS=", 10, {}},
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
      {"fail ", 5, {"LAMP", "POINTS", "TRACK"}},
      {"fail t", 5, {"track"}},
      {"fail track 10", 11, {"101", "102"}},
      {"fail points ", 12, {"3"}},
      {"fail lamp 3", 10, {}},  // a switch number is not offered for a lamp
      {"FAIL LAMP 1", 10, {"12", "16"}},
      {"fail bridge ", 12, {}},
      {"repair a", 7, {"all"}},
      {"repair all ", 11, {}},
      {"repair lamp 2", 12, {"22"}},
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
  EXPECT_EQ(verbs.size(), 33u);
  for (const char *verb : {"acceptco", "initiate", "leave", "say", "verify", "why", "window"})
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), verb), verbs.end()) << verb;
}

// A server that does not know ElementNames offers no numbers, and nothing is printed.
TEST(Completion, WithoutTheSimulatorsListNothingIsOffered) {
  Strings none = Complete("initiate ", [](const char *) { return Strings(); }).matches;
  EXPECT_TRUE(none.empty());
  // ALL is a keyword of the command itself, so it is offered without any list from the simulator.
  EXPECT_EQ(Complete("cancel ", [](const char *) { return Strings(); }).matches, Strings{"ALL"});
}

TEST(Completion, CommonPrefix) {
  EXPECT_EQ(CommonPrefix({"12HR", "12INR"}), "12");
  EXPECT_EQ(CommonPrefix({"initiate"}), "initiate");
  EXPECT_EQ(CommonPrefix({}), "");
}

class ElementNamesCall : public AppFixture {};

// Both an unknown member and a server exception must return false, print nothing and leave the
// caller's string alone. The unknown case comes first, because On makes the member known.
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
