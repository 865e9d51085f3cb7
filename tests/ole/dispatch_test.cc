// The verb chain table.
#include "ole/front/dispatch.h"

#include "ole/front/help.h"
#include "tests/ole/test_util.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// What each row must hold for the chain, the shell and the help to agree.
TEST(VerbChain, RowsAreWhole) {
  const std::set<std::string> kinds = {"Signal", "ExitLight", "Track", "Switch", "Train", "Relay"};
  for (int i = 0; i < kVerbChainSize; i++) {
    const VerbRow &row = kVerbChain[i];
    SCOPED_TRACE(row.names[0]);
    EXPECT_NE(row.handler, nullptr);
    EXPECT_GE(row.minWords, 1);
    // A row that needs words says what is missing; the message names the verb at most once.
    ASSERT_EQ(row.minWords > 1, row.missing != nullptr);
    if (row.missing) {
      std::string m = row.missing;
      EXPECT_EQ(m.back(), '\n');
      size_t percent = m.find('%');
      if (percent != std::string::npos) {
        EXPECT_EQ(m.compare(percent, 2, "%s"), 0) << m;
        EXPECT_EQ(m.find('%', percent + 1), std::string::npos) << m;
      }
    }
    for (const char *const *n = row.names; *n; n++) {
      std::string name = *n;
      EXPECT_FALSE(name.empty());
      for (char c : name) EXPECT_TRUE(islower((unsigned char)c)) << name;
    }
    // Completion slots: positions rising from 1 (slots for one position told apart by the
    // keyword before), nothing after one that covers every later word, and each offering
    // something.
    int last = 0;
    bool open = false;
    for (const ArgumentSlot &slot : row.arguments) {
      if (slot.position == 0) break;
      EXPECT_FALSE(open) << "slot after a kAndLater slot";
      if (slot.onlyAfter && slot.position == last) {
        EXPECT_NE(row.arguments[0].keywords[0], nullptr) << "no keyword to follow";
      } else {
        EXPECT_GT(slot.position, last);
      }
      last = slot.position;
      open = slot.later;
      EXPECT_TRUE(slot.kind || slot.keywords[0]) << "slot " << slot.position << " offers nothing";
      if (slot.kind && slot.kind != kPath && slot.kind != kRouteExits) {
        EXPECT_TRUE(kinds.count(slot.kind)) << slot.kind;
      }
    }
  }
}

// The help tells every verb of the chain, and every one-letter short form as "(or X)": the
// summary, which stays as it always was, or the forms FAIL and REPAIR print; a verb told by
// neither is told in the manual page instead.
TEST(VerbChain, HelpTellsEveryVerb) {
  Capture capture;
  PrintUsage();
  PrintFailureHelp();
  std::string help = capture.Finish().out;
  std::ifstream manual(std::string(QELCO_SOURCE_DIR) + "/docs/man/qelco.1");
  std::string page((std::istreambuf_iterator<char>(manual)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(page.empty());
  const std::set<std::string> kInTheManualOnly = {"WHY"};
  for (int i = 0; i < kVerbChainSize; i++) {
    const VerbRow &row = kVerbChain[i];
    std::string verb = row.names[0];
    for (char &c : verb) c = (char)toupper((unsigned char)c);
    SCOPED_TRACE(verb);
    if (kInTheManualOnly.count(verb)) {
      EXPECT_NE(page.find(".B " + std::string(row.names[0]) + "\n"), std::string::npos);
      EXPECT_EQ(help.find(verb), std::string::npos);
      continue;
    }
    size_t at = help.find(verb);
    bool asWord = false;
    for (; at != std::string::npos && !asWord; at = help.find(verb, at + 1)) {
      bool startsWord = at == 0 || !isalpha((unsigned char)help[at - 1]);
      size_t end = at + verb.size();
      asWord = startsWord && (end == help.size() || !isalpha((unsigned char)help[end]));
    }
    EXPECT_TRUE(asWord) << verb << " is not in the help";
    for (const char *const *n = row.names + 1; *n; n++) {
      if (strlen(*n) != 1) continue;
      std::string told = std::string("or ") + (char)toupper((unsigned char)**n) + ")";
      EXPECT_NE(help.find(told), std::string::npos) << told;
    }
  }
}

TEST(VerbChain, EveryNameReachesItsRowInAnyCase) {
  std::set<std::string> seen;
  for (int i = 0; i < kVerbChainSize; i++) {
    for (const char *const *n = kVerbChain[i].names; *n; n++) {
      SCOPED_TRACE(*n);
      EXPECT_TRUE(seen.insert(*n).second) << "name listed twice";
      EXPECT_EQ(FindVerb(*n), &kVerbChain[i]);
      std::string upper = *n;
      for (char &c : upper) c = (char)toupper(c);
      EXPECT_EQ(FindVerb(upper.c_str()), &kVerbChain[i]);
    }
  }
  // "w" belongs to SWITCH, so WAIT has no short form.
  EXPECT_EQ(FindVerb("W")->handler, SwitchCommand);
  for (const char *unknown : {"leave", "say", "waitx", "qu", "", "\xC9XIT"})
    EXPECT_EQ(FindVerb(unknown), nullptr) << unknown;
}

}  // namespace
