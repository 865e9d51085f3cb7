// Load, end to end: many qelco processes at once against one simulator, every command
// answered correctly, the simulator's state consistent afterwards, no process left behind.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Count;
using e2e::Result;
using e2e::World;

const int kClients = 16;
const int kCommands = 500;

// A plain line of one section per client, 101 upwards.
std::string LineLayout() {
  std::string text;
  for (int i = 1; i <= kClients; i++) text += "section " + std::to_string(100 + i) + " 100\n";
  for (int i = 1; i < kClients; i++)
    text += "link " + std::to_string(100 + i) + " " + std::to_string(101 + i) + "\n";
  return text;
}

// Sixteen scripts of 500 commands each, all at once. Each client occupies and vacates its own
// section and reads the section's track relay after each change, so every answer is known.
TEST(ReliabilityLoad, SixteenClientsAtOnce) {
  World w;
  std::string layout = w.WriteFile("line.lay", LineLayout());
  Result load = w.Qelco({"load", layout});
  ASSERT_EQ(load.err, "");
  int server = w.ServerPid();
  ASSERT_NE(server, 0);

  std::vector<std::string> scripts;
  for (int c = 0; c < kClients; c++) {
    std::string s = std::to_string(101 + c);
    std::string text;
    for (int k = 0; k < kCommands / 4; k++)
      text += "occupy " + s + "\nrelay " + s + "TR\nvacate " + s + "\nrelay " + s + "TR\n";
    scripts.push_back(w.WriteFile("client" + std::to_string(c) + ".txt", text));
  }
  std::vector<Result> results(kClients);
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; c++)
    threads.emplace_back([&, c] { results[c] = w.Qelco({"file", scripts[c]}); });
  for (std::thread &t : threads) t.join();

  for (int c = 0; c < kClients; c++) {
    SCOPED_TRACE("client " + std::to_string(c));
    const Result &r = results[c];
    std::string s = std::to_string(101 + c);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Count(r.out, "\n> "), size_t(kCommands - 1));  // every line echoed
    std::string pair = "Relay " + s + "TR is DROPPED\n> vacate " + s + "\n> relay " + s +
                       "TR\nRelay " + s + "TR is PICKED\n";
    EXPECT_EQ(Count(r.out, pair), size_t(kCommands / 4));
  }
  // The same one simulator served them all, and every section is vacant again.
  EXPECT_EQ(w.ServerPid(), server);
  std::vector<std::string> verify = {"verify"};
  for (int c = 0; c < kClients; c++) verify.push_back(std::to_string(101 + c) + "TR");
  Result check = w.Qelco(verify);
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.status, 0);
  Result quit = w.Qelco({"quit"});
  EXPECT_EQ(quit.err, "");
  EXPECT_TRUE(e2e::WaitGone(server));
  EXPECT_FALSE(w.ServerAlive());
}

// Clients that start at the same moment with no simulator running end up with one.
TEST(ReliabilityLoad, ClientsStartingTogetherShareOneSimulator) {
  World w;
  std::string layout = w.WriteFile("line.lay", LineLayout());
  const int kStarters = 8;
  std::vector<Result> results(kStarters);
  std::vector<std::thread> threads;
  for (int c = 0; c < kStarters; c++)
    threads.emplace_back([&, c] { results[c] = w.Qelco({"load", layout}); });
  for (std::thread &t : threads) t.join();
  for (const Result &r : results) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(Count(w.ReadLog(), "] start, pid "), 1u) << w.ReadLog();
  int server = w.ServerPid();
  ASSERT_NE(server, 0);
  EXPECT_EQ(w.Qelco({"quit"}).err, "");
  EXPECT_TRUE(e2e::WaitGone(server));
}

}  // namespace

// Registration beside unregistration: each registration writes its keys and values in one
// step, so a removal in between can only come before or after it, never inside it.
TEST(ReliabilityLoad, RegisterBesideUnregisterNeverFails) {
  World w(false);
  const int kRegistrations = 400;
  std::atomic<bool> done{false};
  std::thread remover([&] {
    while (!done) {
      Result r = w.Run(World::QelmaPath(), {"/unregister"});
      if (r.status != 0) ADD_FAILURE() << r.err;
    }
  });
  int failed = 0;
  std::string firstError;
  for (int i = 0; i < kRegistrations; i++) {
    Result r = w.Run(World::QelmaPath(), {"/register"});
    if (r.status != 0 && failed++ == 0) firstError = r.err;
  }
  done = true;
  remover.join();
  EXPECT_EQ(failed, 0) << firstError;
  Result r = w.Run(World::QelmaPath(), {"/register"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(w.home() + "/registry.reg");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Count(text, "\\LocalServer32]"), 1u) << text;
}
