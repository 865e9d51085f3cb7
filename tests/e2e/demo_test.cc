// The demo as a new user runs it (from the repository root, simulator on the real-time clock).
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using e2e::Count;
using e2e::ReadText;
using e2e::Result;
using e2e::World;

void ExpectStory(const Result &r) {
  EXPECT_EQ(r.err, "");  // no error line and no failed VERIFY term
  EXPECT_EQ(r.status, 0);
  for (const char *line :
       {"> FILE examples/_demo-setup.qel\n", "Aspect of 12 is APPROACH\n", "Relay 12HR is PICKED\n",
        "Relay 12DR is DROPPED\n", "Aspect of 12 is CLEAR\n", "Aspect of 12 is CALL-ON\n",
        "Created train 7\n", "Created train 8\n", "Speed = 100.00\n", "Aspect of 12 is STOP\n",
        "Aspect of 16 is STOP\n", "Speed = 0.00\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  // LEAVE ended the set-up script; the demo went on to its end.
  EXPECT_EQ(r.out.find("never read"), std::string::npos);
  const std::string last = "\n> QUIT\n";
  ASSERT_GE(r.out.size(), last.size());
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
}

TEST(Demo, RunsCleanTwiceWithTheSimulatorStartedAgain) {
  World w;
  w.SetEnv("QELMA_CLOCK_SCALE=1");  // real time, as a user runs it
  Result first = w.Qelco({"file", "examples/demo.qel"}, "", World::SourceDir());
  ExpectStory(first);
  ASSERT_TRUE(w.ServerEnds());

  Result second = w.Qelco({"file", "examples/demo.qel"}, "", World::SourceDir());
  ExpectStory(second);
  EXPECT_EQ(second.out, first.out);
  ASSERT_TRUE(w.ServerEnds());

  std::string log = w.ReadLog();
  EXPECT_EQ(Count(log, "] start, pid "), 2u) << log;
  EXPECT_EQ(Count(log, "] quit\n"), 2u) << log;
  EXPECT_EQ(Count(log, "error to client"), 0u) << log;
}

// The demo as a scenario: qelco-test runs it in simulated time, where its WAITs take no time,
// and it passes; its transcript tells the same story as the real-time run.
TEST(Demo, PassesUnderQelcoTestInSimulatedTime) {
  World w(false);
  Result r = w.Run(World::QelcoTestPath(), {"examples/demo.qel"}, "", World::SourceDir());
  EXPECT_EQ(r.out.substr(0, 23), "PASS examples/demo.qel ") << r.out;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "1 passed, 0 failed\n") << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // The same scripts in a folder of their own, so that --update writes the transcript there.
  std::string copy = w.home() + "/examples";
  ASSERT_EQ(mkdir(copy.c_str(), 0700), 0);
  for (const char *name : {"demo.qel", "_demo-setup.qel", "junction.lay"})
    std::ofstream(copy + "/" + name) << ReadText(World::SourceDir() + "/examples/" + name);
  Result updated = w.Run(World::QelcoTestPath(), {"--update", "examples"}, "", w.home());
  EXPECT_EQ(updated.status, 0) << updated.out;
  Result story;
  story.out = ReadText(copy + "/demo.expected");
  story.status = 0;
  ExpectStory(story);
}

// The demo shows every command of the summary.
TEST(Demo, UsesEveryCommand) {
  std::string text = ReadText(World::SourceDir() + "/examples/demo.qel") +
                     ReadText(World::SourceDir() + "/examples/_demo-setup.qel");
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find(';'));
    std::string upper, word;
    std::istringstream words(line);
    while (words >> word)
      if (word != "qelco") upper += (upper.empty() ? "" : " ") + word;
    for (char &c : upper) c = (char)toupper((unsigned char)c);
    if (!upper.empty()) lines.insert(upper);
  }
  auto uses = [&](const std::string &prefix) {
    for (const std::string &l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0 &&
          (l.size() == prefix.size() || l[prefix.size()] == ' '))
        return true;
    return false;
  };
  for (const char *command :
       {"FILE",        "QUIT",     "LOAD",    "INITIATE", "CANCEL",   "CANCEL ALL", "FLEET",
        "UNFLEET",     "ASPECT",   "FSD",     "EXIT",     "OCCUPY",   "VACATE",     "SWITCH",
        "SWITCH NALL", "ROUTE",    "RELAY",   "VERIFY",   "WAIT",     "WINDOW",     "SHOWSTOPS",
        "SAY",         "TRAIN",    "HALT",    "KILL",     "KILL ALL", "SPEED",      "PANEL",
        "AUTOPILOT",   "ACCEPTCO", "REVERSE", "LEAVE"})
    EXPECT_TRUE(uses(command)) << command;
}

}  // namespace
