// Watching scenarios from qelco-test in a terminal (tmux): --view says each simulator's live
// view address as its scenario starts, and --pause-on-failure keeps a failed scenario's
// simulator serving until Enter is pressed.
#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"
#include "tests/http_client.h"
#include "tests/wait_until.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using e2e::Tmux;
using e2e::World;

// The status line of GET `path` on the loopback port, or "" when nothing answers.
std::string StatusLine(int port, const std::string &path) {
  return http_client::StatusLine(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                           std::to_string(port) + "\r\nConnection: close\r\n\r\n");
}

class RunnerView : public ::testing::Test {
 protected:
  RunnerView() : w_(false) {}
  void SetUp() override {
    if (access(Tmux::kTmux, X_OK) != 0) GTEST_SKIP() << "no tmux";
    Result r = w_.Run(World::QelmaPath(), {"/view"});
    if (r.err.find("built without the live view") != std::string::npos)
      GTEST_SKIP() << "this qelma has no view";
    mkdir((w_.home() + "/suite").c_str(), 0700);
    mkdir((w_.home() + "/tmp").c_str(), 0700);
  }
  using Result = e2e::Result;

  void Add(const std::string &name, const std::string &text) {
    std::ofstream(w_.home() + "/suite/" + name) << text;
  }
  // Runs the runner in the pane, from the world's home, and shows its status when it ends.
  void Start(Tmux &tmux, const std::string &args) {
    // The trap keeps the wrapping shell alive when Ctrl-C ends the run, so the status shows.
    std::string command = "trap true INT; cd '" + w_.home() +
                          "' && env -u QELMA_VIEW_PORT TMPDIR='" + w_.home() + "/tmp' '" +
                          QELCO_TEST_BIN + "' " + args + "; echo \"[status $?]\"; exec cat";
    ASSERT_EQ(tmux.Start(command).status, 0);
  }
  // The pane's text with wrapped lines joined.
  static std::string Joined(const Tmux &tmux) {
    return tmux.Run({"capture-pane", "-p", "-J", "-t", "qelco"}).out;
  }
  // Polls the joined pane until it holds `part`, bounded.
  static bool WaitForJoined(const Tmux &tmux, const std::string &part, std::string *screen) {
    bool came = WaitUntil(
        [&] {
          *screen = Joined(tmux);
          return screen->find(part) != std::string::npos;
        },
        30000, 20);
    if (!came) ADD_FAILURE() << "never on the screen: " << part;
    return came;
  }
  // The port and path of the address after `before` on the screen.
  static bool AddressAfter(const std::string &screen, const std::string &before, int *port,
                           std::string *path) {
    size_t at = screen.find(before);
    if (at == std::string::npos) return false;
    char secret[64] = "";
    if (sscanf(screen.c_str() + at + before.size(), "http://127.0.0.1:%d/%32[0-9a-f]/", port,
               secret) != 2)
      return false;
    *path = "/" + std::string(secret) + "/";
    return true;
  }

  // The private homes the run left in its TMPDIR.
  int HomesLeft() const {
    int n = 0;
    if (DIR *d = opendir((w_.home() + "/tmp").c_str())) {
      while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }

  World w_;
};

TEST_F(RunnerView, ViewSaysEachAddressAsTheScenarioStarts) {
  Add("a.qel", "LOAD " + e2e::JunctionLayout() + "\nWAIT 100000\n");
  Tmux tmux(w_);
  Start(tmux, "--view --real-time --timeout 120 suite");
  std::string screen;
  ASSERT_TRUE(WaitForJoined(tmux, "VIEW suite/a.qel http://", &screen)) << screen;
  int port = 0;
  std::string path;
  ASSERT_TRUE(AddressAfter(screen, "VIEW suite/a.qel ", &port, &path)) << screen;
  EXPECT_EQ(StatusLine(port, path), "HTTP/1.1 200 OK");
  tmux.Keys({"C-c"});
  ASSERT_TRUE(WaitForJoined(tmux, "[status 130]", &screen)) << screen;
  EXPECT_EQ(HomesLeft(), 0);
}

TEST_F(RunnerView, PauseOnFailureKeepsTheSimulatorUntilEnter) {
  Add("fails.qel", "LOAD " + e2e::JunctionLayout() + "\nROUTE 12 14\nVERIFY 12DR\n");
  Add("passes.qel", "LOAD " + e2e::JunctionLayout() + "\nROUTE 12 14\nVERIFY 12HR\n");
  Tmux tmux(w_);
  Start(tmux, "--pause-on-failure suite");
  std::string screen;
  const std::string paused = "PAUSED suite/fails.qel failed; its simulator serves ";
  ASSERT_TRUE(WaitForJoined(tmux, "; press Enter to go on", &screen)) << screen;
  int port = 0;
  std::string path;
  ASSERT_TRUE(AddressAfter(screen, paused, &port, &path)) << screen;
  // Still serving, with the failed scenario's state.
  EXPECT_EQ(StatusLine(port, path), "HTTP/1.1 200 OK");
  EXPECT_EQ(screen.find("FAIL suite/fails.qel"), std::string::npos) << screen;
  tmux.Keys({"Enter"});
  ASSERT_TRUE(WaitForJoined(tmux, "[status 1]", &screen)) << screen;
  EXPECT_NE(screen.find("FAIL suite/fails.qel ("), std::string::npos) << screen;
  EXPECT_NE(screen.find("PASS suite/passes.qel ("), std::string::npos) << screen;
  EXPECT_NE(screen.find("1 passed, 1 failed"), std::string::npos) << screen;
  EXPECT_EQ(StatusLine(port, path), "");  // gone with the run
  EXPECT_EQ(HomesLeft(), 0);
}

}  // namespace
