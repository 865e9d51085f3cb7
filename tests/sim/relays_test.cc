// Relay names read against the model: every kind, and the errors for bad names.
#include "sim/model/relays.h"

#include "tests/relay_names.h"
#include "tests/sim/fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

using simtest::Relay;
using simtest::Sim;

namespace {

// Drives the relay-name reader with good and bad names and compares the answers with a simulator's
// state. The first test sets a route and an occupied track before reading; the second gathers the
// kinds from live relay names and looks each up in two documents; the other two compare exact
// error texts, with and without a loaded interlocking. Each test builds its own simulator, so
// their order does not matter.
TEST(Relays, EveryKindFollowsTheModel) {
  Sim t;
  ASSERT_TRUE(t.Route(12, 14));
  // This is why 201TR is expected down in the table, while 101TR, left clear, is up.
  t.il().SetHandOccupied(t.Tr(201), true);
  struct Case {
    const char *name;
    bool picked;
  } cases[] = {
      {"12HR", true},   {"12hr", true},   {"12DR", false}, {"12COR", false}, {"12INR", true},
      {"12RSR", true},  {"12FLR", false}, {"16HR", false}, {"16INR", false}, {"14NXR", true},
      {"20NXR", false}, {"14ESR", true},  {"3NWK", true},  {"3RWK", false},  {"3LK", true},
      {"5LK", false},   {"3HK", false},   {"101TR", true}, {"201TR", false}, {"102RR", true},
      {"201RR", false}, {"12ASR", true},
  };
  for (const Case &c : cases) EXPECT_EQ(Relay(t, c.name), c.picked) << c.name;
}

std::string SourceFile(const std::string &path) {
  std::ifstream in(std::string(QELCO_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The junction has every kind of element, so its relays show every kind the model answers;
// qelma(1) and docs/relays.md must name each one.
TEST(Relays, TheManPageAndTheReferenceNameEveryKind) {
  Sim t;
  std::set<std::string> kinds;
  for (sim::RelayRef r : sim::EveryRelay(t.il())) {
    std::string name = sim::RelayName(t.il(), r);
    // The kind is what follows the leading digits: 101TR skips three and keeps TR, so the set
    // holds TR once however many tracks there are.
    size_t letters = 0;
    while (letters < name.size() && isdigit(static_cast<unsigned char>(name[letters]))) letters++;
    kinds.insert(name.substr(letters));
  }
  EXPECT_EQ(kinds.size(), 15u);
  const std::string man = SourceFile("docs/man/qelma.1"), reference = SourceFile("docs/relays.md");
  for (const std::string &kind : kinds) {
    // The line breaks on both sides ask for a line with this kind alone; a longer word that
    // contains it does not count.
    EXPECT_NE(man.find("\n.B " + kind + "\n"), std::string::npos) << "qelma.1 lacks " << kind;
    EXPECT_NE(reference.find("| `" + kind + "` |"), std::string::npos)
        << "relays.md lacks " << kind;
  }
}

TEST(Relays, NothingLoadedSaysSoOnceTheNameIsGood) {
  sim::Simulator empty(nullptr);
  struct Case {
    const char *name, *err;
  } cases[] = {
      {"12HR", "No interlocking is loaded"},
      {"3NWK", "No interlocking is loaded"},
      {"12XY", "No relay kind 'XY' in relay name 12XY"},
      {"HR", "Relay name 'HR' is not a number followed by letters, such as 12HR"},
  };
  // The 12XY row fixes the order of the checks: a bad kind is reported even when nothing is
  // loaded.
  for (const Case &c : cases) {
    bool picked = false;
    std::string err;
    EXPECT_FALSE(sim::RelayState(empty.il(), c.name, &picked, &err)) << c.name;
    EXPECT_EQ(err, c.err);
  }
}

TEST(Relays, BadNamesAreErrors) {
  Sim t;
  for (const relay_names::BadName &c : relay_names::BadNames()) {
    bool picked = false;
    std::string err;
    EXPECT_FALSE(sim::RelayState(t.il(), c.name, &picked, &err)) << c.name;
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
