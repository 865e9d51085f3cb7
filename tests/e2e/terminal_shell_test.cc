// The shell in a real terminal (tmux): line editing, history kept between runs, Tab completion
// from the loaded interlocking, Ctrl-C and Ctrl-D.
#include "platform/files.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/tmux.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::Result;
using e2e::Tmux;
using e2e::World;

const char kTop[] =
    "Enter commands, \"leave\" to exit loop, or \"quit\" to quit QELMA and exit\n"
    "\n"
    "QELCO>\n";

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Tmux::kTmux, X_OK) != 0)
      GTEST_FAIL() << "tmux is missing; scripts/setup.sh installs it";
    w.SetEnv("TERM=xterm");
    ASSERT_EQ(w.Qelco({"load", e2e::JunctionLayout()}).err, "");
  }
  // Runs `qelco args` in the pane; the line after it shows its exit status and keeps the pane
  // open. The history lives under the world's home.
  void Start(Tmux &tmux, const std::string &args, const std::string &env = "") {
    // The trap keeps the wrapping shell alive when Ctrl-C ends qelco, so the status shows.
    std::string command = "trap true INT; env -u QELCO_HISTORY 'OLE_HOME=" + w.home() +
                          "' 'XDG_STATE_HOME=" + w.home() + "/state' QELMA_CLOCK_SCALE=0 " + env +
                          " '" + World::QelcoPath() + "' " + args +
                          "; echo \"[status $?]\"; exec cat";
    Result started = tmux.Start(command);
    ASSERT_EQ(started.status, 0) << started.err;
  }
  std::string HistoryFile() const { return w.home() + "/state/qelco/history"; }
  World w;
};

TEST_F(Terminal, PromptsBeforeInputIsTyped) {
  Tmux tmux(w);
  Start(tmux, "shell");
  std::string top = kTop, screen;
  ASSERT_TRUE(tmux.WaitFor(top, &screen)) << screen;

  top.pop_back();
  tmux.Type("initiate 12");
  top += " initiate 12\nQELCO>\n";
  ASSERT_TRUE(tmux.WaitFor(top, &screen)) << screen;

  top.pop_back();
  tmux.Type("relay 12INR");
  top += " relay 12INR\nRelay 12INR is PICKED\nQELCO>\n";
  ASSERT_TRUE(tmux.WaitFor(top, &screen)) << screen;

  top.pop_back();
  tmux.Type("quit");
  top += " quit\n[status 0]\n";
  ASSERT_TRUE(tmux.WaitFor(top, &screen)) << screen;
  EXPECT_TRUE(w.ServerEnds());
}

// The arrows move in the line and through the history, which outlives the program: kept in a
// private file, each line once, blank lines not at all.
TEST_F(Terminal, EditingAndHistoryAcrossRuns) {
  std::string screen;
  {
    Tmux tmux(w);
    Start(tmux, "shell");
    ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;
    tmux.Keys({"rlay 12INR"});
    for (int i = 0; i < 9; i++) tmux.Keys({"Left"});
    tmux.Keys({"e", "Enter"});
    ASSERT_TRUE(tmux.WaitForPart("QELCO> relay 12INR\nRelay 12INR is DROPPED\nQELCO>\n", &screen))
        << screen;
    tmux.Keys({"Up", "Enter"});
    ASSERT_TRUE(tmux.WaitFor(std::string(kTop, sizeof kTop - 2) +
                                 " relay 12INR\nRelay 12INR is DROPPED\n"
                                 "QELCO> relay 12INR\nRelay 12INR is DROPPED\nQELCO>\n",
                             &screen))
        << screen;
    tmux.Type("   ");
    tmux.Type("leave");
    ASSERT_TRUE(tmux.WaitForPart("QELCO> leave\n[status 0]\n", &screen)) << screen;
  }
  struct stat file, folder;
  ASSERT_EQ(stat(HistoryFile().c_str(), &file), 0);
  ASSERT_EQ(stat((w.home() + "/state/qelco").c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  std::ifstream in(HistoryFile());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);  // the header, "relay 12INR" once, "leave"
  EXPECT_NE(lines[1].find("12INR"), std::string::npos);
  EXPECT_NE(lines[2].find("leave"), std::string::npos);

  Tmux tmux(w, "again");
  Start(tmux, "shell");
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;
  tmux.Keys({"Up"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> leave", &screen)) << screen;
  tmux.Keys({"Up"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> relay 12INR", &screen)) << screen;
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitForPart("Relay 12INR is DROPPED\nQELCO>", &screen)) << screen;
  // Ctrl-R finds an earlier line by a part of it.
  tmux.Keys({"C-r", "12I", "Enter"});
  ASSERT_TRUE(tmux.WaitForPart(
      "Relay 12INR is DROPPED\nQELCO> relay 12INR\nRelay 12INR is DROPPED\nQELCO>", &screen))
      << screen;
  // Ctrl-D on an empty line ends the shell with a line end of its own.
  tmux.Keys({"C-d"});
  ASSERT_TRUE(tmux.WaitForPart("\n[status 0]\n", &screen)) << screen;
  // The key itself is not shown, as in other REPLs: the prompt stands alone.
  std::string last = screen.substr(0, screen.find("\n[status 0]\n"));
  last = last.substr(last.rfind('\n') + 1);
  EXPECT_EQ(last, "QELCO>") << screen;
}

// The history keeps the last 1000 lines: a longer file read at the start is cut to them, and
// each new line pushes out the oldest.
TEST_F(Terminal, HistoryIsBounded) {
  ASSERT_EQ(mkdir((w.home() + "/state").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((w.home() + "/state/qelco").c_str(), 0700), 0);
  std::string seeded = "_HiStOrY_V2_\n";
  for (int i = 0; i < 1005; i++) seeded += "seed" + std::to_string(i) + "\n";
  w.WriteFile("state/qelco/history", seeded);
  Tmux tmux(w);
  Start(tmux, "shell");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;
  tmux.Keys({"Up"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> seed1004", &screen)) << screen;
  tmux.Keys({"C-u"});
  tmux.Type("relay 12INR");
  tmux.Type("leave");
  ASSERT_TRUE(tmux.WaitForPart("[status 0]", &screen)) << screen;
  std::ifstream in(HistoryFile());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1001u);  // the header and 1000 lines
  EXPECT_EQ(lines[1], "seed7");
  EXPECT_EQ(lines[998], "seed1004");
  EXPECT_NE(lines[999].find("12INR"), std::string::npos);
  EXPECT_EQ(lines[1000], "leave");
}

// A history file that is not this user's own regular file, is writable by others or is too
// large is neither read (no FIFO waited on, no device read) nor replaced: the shell says so
// once, keeps no history and runs as before.
TEST_F(Terminal, HistoryFilesThatCannotBeTrustedAreNotUsed) {
  ASSERT_EQ(mkdir((w.home() + "/state").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((w.home() + "/state/qelco").c_str(), 0700), 0);
  const std::string path = HistoryFile();
  std::string planted = w.WriteFile("planted", "_HiStOrY_V2_\nquit\n");
  enum Shape { kFifo, kZero, kLink, kOpen, kFolder, kHuge, kForeign };
  const struct {
    Shape shape;
    const char *problem;
  } kCases[] = {
      {kFifo, "not a regular file"},
      {kZero, "a symbolic link"},
      {kLink, "a symbolic link"},
      {kOpen, "writable by group and others"},
      {kFolder, "not a regular file"},
      {kHuge, "larger than 16 MiB"},
      {kForeign, "owned by user 65534, not by user 0"},
  };
  int n = 0;
  for (const auto &c : kCases) {
    if (c.shape == kForeign && geteuid() != 0) continue;  // giving a file away needs root
    RemoveTree(path);
    switch (c.shape) {
      case kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case kZero:
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        break;
      case kLink:
        ASSERT_EQ(symlink(planted.c_str(), path.c_str()), 0);
        break;
      case kOpen:
      case kForeign:
        w.WriteFile("state/qelco/history", "_HiStOrY_V2_\nquit\n");
        ASSERT_EQ(chmod(path.c_str(), c.shape == kOpen ? 0666 : 0600), 0);
        if (c.shape == kForeign) {
          ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        break;
      case kFolder:
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        break;
      case kHuge:
        w.WriteFile("state/qelco/history", "_HiStOrY_V2_\n");
        ASSERT_EQ(truncate(path.c_str(), 17 << 20), 0);
        break;
    }
    Tmux tmux(w, "history" + std::to_string(n++));
    std::string err = w.home() + "/err" + std::to_string(n);
    Start(tmux, "shell 2>'" + err + "'");
    std::string screen;
    ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << c.problem << "\n" << screen;
    tmux.Keys({"Up"});  // nothing planted comes back: "quit" would end the simulator
    tmux.Type("relay 12INR");
    ASSERT_TRUE(tmux.WaitForPart("QELCO> relay 12INR\nRelay 12INR is DROPPED\nQELCO>", &screen))
        << c.problem << "\n"
        << screen;
    tmux.Type("leave");
    ASSERT_TRUE(tmux.WaitForPart("[status 0]", &screen)) << c.problem << "\n" << screen;
    EXPECT_EQ(e2e::ReadText(err),
              "qelco: refusing " + path + ": " + c.problem + "; no history is kept\n");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.problem;
    EXPECT_EQ(S_ISLNK(st.st_mode), c.shape == kZero || c.shape == kLink) << c.problem;
    EXPECT_EQ(S_ISFIFO(st.st_mode), c.shape == kFifo) << c.problem;
  }
  EXPECT_EQ(e2e::ReadText(planted), "_HiStOrY_V2_\nquit\n");
  EXPECT_TRUE(w.ServerAlive());
}

// A line too long to be a command is not kept, nor read back from the file.
TEST_F(Terminal, HistoryLinesAreBounded) {
  ASSERT_EQ(mkdir((w.home() + "/state").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((w.home() + "/state/qelco").c_str(), 0700), 0);
  w.WriteFile("state/qelco/history", "_HiStOrY_V2_\nrelay 12HR\n" + std::string(5000, 'x') + "\n");
  Tmux tmux(w);
  Start(tmux, "shell");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;
  tmux.Keys({"Up"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> relay 12HR", &screen)) << screen;
  tmux.Keys({"C-u"});
  tmux.Type("leave");
  ASSERT_TRUE(tmux.WaitForPart("[status 0]", &screen)) << screen;
  std::ifstream in(HistoryFile());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), 3u);  // the header, "relay 12HR", "leave"
}

TEST_F(Terminal, NoHistoryFileWhenTurnedOff) {
  Tmux tmux(w);
  Start(tmux, "shell", "QELCO_HISTORY=");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;
  tmux.Type("relay 12INR");
  tmux.Keys({"Up"});
  ASSERT_TRUE(tmux.WaitForPart("DROPPED\nQELCO> relay 12INR", &screen)) << screen;
  tmux.Keys({"C-u"});
  tmux.Type("leave");
  ASSERT_TRUE(tmux.WaitForPart("[status 0]", &screen)) << screen;
  EXPECT_NE(access((w.home() + "/state").c_str(), F_OK), 0);
}

// A window made narrower while the shell waits: a long line wraps where the terminal wraps it,
// so Home goes back to the prompt's own row.
TEST_F(Terminal, ALongLineFollowsTheWindowsWidth) {
  Tmux tmux(w);
  Start(tmux, "shell");
  std::string screen, at;
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;
  int row = tmux.CursorRow();
  ASSERT_EQ(tmux.Run({"resize-window", "-t", "qelco", "-x", "40", "-y", "30"}).status, 0);
  std::string line = "relay 12INR ;" + std::string(50, 'a');  // 70 columns with the prompt
  tmux.Keys({line});
  ASSERT_TRUE(tmux.WaitForCursorColumn(30, &at)) << at;
  EXPECT_EQ(at, "30," + std::to_string(row + 1));
  tmux.Keys({"Home"});
  ASSERT_TRUE(tmux.WaitForCursorColumn(7, &at)) << at;
  EXPECT_EQ(at, "7," + std::to_string(row));
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitForPart("Relay 12INR is DROPPED\nQELCO>", &screen)) << screen;
}

// Ctrl-Z stops the shell with the terminal in the modes it had before the line was edited
// (dash, unlike bash, does not put back its own), and fg draws the line being typed again.
TEST_F(Terminal, CtrlZAndFgRedrawTheLine) {
  Tmux tmux(w);
  ASSERT_EQ(tmux.Start("env -i PATH=/usr/bin:/bin TERM=xterm 'OLE_HOME=" + w.home() +
                       "' 'HOME=" + w.home() + "' QELCO_HISTORY= 'PS1=user$ ' " + "/bin/dash -i")
                .status,
            0);
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("user$", &screen)) << screen;
  const std::string command = "'" + World::QelcoPath() + "' shell";
  tmux.Type(command);
  ASSERT_TRUE(tmux.WaitForPart("\nQELCO>\n", &screen)) << screen;
  tmux.Keys({"rel"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> rel\n", &screen)) << screen;
  tmux.Keys({"C-z"});
  ASSERT_TRUE(tmux.WaitForPart("Stopped", &screen)) << screen;
  tmux.Type("stty -a | grep -o -w -e -icanon -e -echo | wc -l");  // cooked: neither is off
  ASSERT_TRUE(tmux.WaitForPart("wc -l\n0\nuser$", &screen)) << screen;
  tmux.Type("fg");
  ASSERT_TRUE(tmux.WaitForPart("shell\nQELCO> rel\n", &screen)) << screen;
  tmux.Keys({"ay 12INR", "Enter"});
  ASSERT_TRUE(
      tmux.WaitForPart("shell\nQELCO> relay 12INR\nRelay 12INR is DROPPED\nQELCO>", &screen))
      << screen;
  tmux.Type("leave");
  ASSERT_TRUE(tmux.WaitForPart("QELCO> leave\nuser$", &screen)) << screen;
}

// Output to a file gets the prompts as through a pipe, though the keys come from a terminal:
// the editor draws only on a terminal.
TEST_F(Terminal, OutputToAFileKeepsThePrompts) {
  Tmux tmux(w);
  std::string log = w.home() + "/shell.log";
  Start(tmux, "shell > '" + log + "'");
  tmux.Type("relay 12INR");
  tmux.Type("leave");
  std::string screen;
  ASSERT_TRUE(tmux.WaitForPart("[status 0]", &screen)) << screen;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "Enter commands, \"leave\" to exit loop, or \"quit\" to quit QELMA and exit\n\n"
            "QELCO> Relay 12INR is DROPPED\nQELCO> ");
}

// Tab completes a verb, a keyword and the numbers of the loaded junction's signals, and on an
// empty line lists the verbs.
TEST_F(Terminal, TabCompletion) {
  Tmux tmux(w);
  Start(tmux, "shell");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;

  tmux.Keys({"ini", "Tab"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> initiate", &screen)) << screen;
  tmux.Keys({"1", "Tab"});  // signals 12 and 16: both are shown
  ASSERT_TRUE(tmux.WaitForPart("QELCO> initiate 1\n12  16\nQELCO> initiate 1", &screen)) << screen;
  tmux.Keys({"6", "Enter"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> initiate 16\nQELCO>", &screen)) << screen;
  EXPECT_EQ(w.Qelco({"relay", "16INR"}).out, "Relay 16INR is PICKED\n");

  tmux.Keys({"CANCEL A", "Tab", "Enter"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> CANCEL ALL\nQELCO>", &screen)) << screen;
  EXPECT_EQ(w.Qelco({"relay", "16INR"}).out, "Relay 16INR is DROPPED\n");

  tmux.Keys({"relay 16I", "Tab", "Enter"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> relay 16INR\nRelay 16INR is DROPPED\n", &screen)) << screen;
  tmux.Keys({"relay 12A", "Tab", "Enter"});  // every relay, the approach stick relay too
  ASSERT_TRUE(tmux.WaitForPart("QELCO> relay 12ASR\nRelay 12ASR is PICKED\n", &screen)) << screen;

  // After ROUTE 12 only the exits signal 12 has routes to (not 18 or 24).
  tmux.Keys({"route 12 ", "Tab"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> route 12\n14  20\nQELCO> route 12", &screen)) << screen;
  tmux.Keys({"C-u"});
  // FILE completes a path, a folder without a blank after it.
  mkdir((w.home() + "/tab").c_str(), 0700);
  w.WriteFile("tab/one-script.qel", "relay 12HR\n");
  std::string folder = w.home() + "/ta";
  tmux.Keys({"file " + folder, "Tab"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> file " + folder + "b/", &screen)) << screen;
  tmux.Keys({"o", "Tab", "Enter"});
  ASSERT_TRUE(
      tmux.WaitForPart("tab/one-script.qel\n> relay 12HR\nRelay 12HR is DROPPED\n", &screen))
      << screen;

  tmux.Keys({"Tab"});
  ASSERT_TRUE(tmux.WaitForPart("acceptco  aspect  autopilot  cancel", &screen)) << screen;
  tmux.Type("leave");
  ASSERT_TRUE(tmux.WaitForPart("[status 0]", &screen)) << screen;
}

// Tab against a simulator that has stopped answering waits only a moment, and the line can
// still be typed on; the connection it lost is made again before the next
// command, saying so once, and that command is answered as by a new qelco.
TEST_F(Terminal, TabAgainstAStoppedSimulatorAndReconnecting) {
  Tmux tmux(w);
  Start(tmux, "shell");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;
  int pid = w.ServerPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  tmux.Keys({"initiate 1", "Tab"});
  tmux.Keys({"2"});  // typed after the Tab, shown once the Tab has given up
  bool typed = tmux.WaitForPart("QELCO> initiate 12", &screen);
  // Tab again offers nothing at once (the connection is gone), and Ctrl-C ends the line.
  tmux.Keys({"C-u", "relay 1", "Tab"});
  bool interrupted = tmux.WaitForPart("QELCO> relay 1", &screen);
  tmux.Keys({"C-c"});
  interrupted = interrupted && tmux.WaitForPart("QELCO> relay 1^C\nQELCO>", &screen);
  kill(pid, SIGCONT);
  ASSERT_TRUE(typed) << screen;
  ASSERT_TRUE(interrupted) << screen;
  tmux.Type("relay 12INR");
  ASSERT_TRUE(
      tmux.WaitForPart("QELCO> relay 12INR\nqelco: the connection to the simulator was "
                       "lost; connecting again\nRelay 12INR is DROPPED\nQELCO>",
                       &screen))
      << screen;
  tmux.Type("relay 12HR");
  ASSERT_TRUE(
      tmux.WaitForPart("DROPPED\nQELCO> relay 12HR\nRelay 12HR is DROPPED\nQELCO>", &screen))
      << screen;
  EXPECT_EQ(w.ServerPid(), pid);  // the same simulator, answering again
  tmux.Type("leave");
  ASSERT_TRUE(tmux.WaitForPart("[status 0]", &screen)) << screen;
}

// A simulator that ends while the prompt waits is found out before the next command, which
// is the one that connects again (to a new simulator) and is answered.
TEST_F(Terminal, TheFirstCommandAfterTheSimulatorEndedConnectsAgain) {
  Tmux tmux(w);
  Start(tmux, "shell");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;
  int pid = w.ServerPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return !e2e::ProcessAlive(pid); }));
  tmux.Type("relay 12HR");
  ASSERT_TRUE(
      tmux.WaitForPart("QELCO> relay 12HR\nqelco: the connection to the simulator was "
                       "lost; connecting again\nQELMA reported an error:\n   No "
                       "interlocking is loaded\nQELCO>",
                       &screen))
      << screen;
  EXPECT_NE(w.ServerPid(), pid);
  EXPECT_GT(w.ServerPid(), 0);
  tmux.Type("leave");
  ASSERT_TRUE(tmux.WaitForPart("[status 0]", &screen)) << screen;
}

// Ctrl-C at the prompt drops the line; a second one within a second ends the program, as
// Ctrl-C does outside the shell. During a command it ends the command and the shell goes on.
TEST_F(Terminal, CtrlCAtThePrompt) {
  Tmux tmux(w);
  Start(tmux, "shell");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;

  tmux.Keys({"relay 12"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> relay 12", &screen)) << screen;  // read by the editor
  tmux.Keys({"C-c"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> relay 12^C\nQELCO>", &screen)) << screen;
  tmux.Type("relay 12INR");
  ASSERT_TRUE(tmux.WaitForPart("QELCO> relay 12INR\nRelay 12INR is DROPPED\n", &screen)) << screen;

  // Twice within a second: the program ends, the simulator keeps running. Two presses sent
  // at once may reach the program as one signal, so the second goes once the first has shown;
  // a machine too slow to send it within the second gets a fresh pair. (The first of a pair
  // may itself come within a second of the press before.)
  const std::string ended = "[status 130]";
  for (int pair = 0; pair < 10; pair++) {
    tmux.Keys({"C-c"});
    ASSERT_TRUE(tmux.WaitForEither(ended, "^C\nQELCO>\n", &screen)) << screen;
    if (screen.find(ended) != std::string::npos) break;
    tmux.Keys({"C-c"});
    ASSERT_TRUE(tmux.WaitForEither(ended, "^C\nQELCO> ^C\nQELCO>\n", &screen)) << screen;
    if (screen.find(ended) != std::string::npos) break;
    tmux.Keys({"C-l"});  // a clear screen for the next pair
    ASSERT_TRUE(tmux.WaitFor("QELCO>\n", &screen)) << screen;
  }
  EXPECT_NE(screen.find(ended), std::string::npos) << screen;
  EXPECT_TRUE(w.ServerAlive());
}

TEST_F(Terminal, CtrlCEndsTheCommand) {
  Tmux tmux(w);
  Start(tmux, "shell");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor(kTop, &screen)) << screen;
  int row = tmux.CursorRow();
  tmux.Type("wait 60000");
  ASSERT_TRUE(tmux.WaitForCursorRow(row + 1));  // the line is read: the wait has begun
  tmux.Keys({"C-c"});
  ASSERT_TRUE(tmux.WaitForPart("QELCO> wait 60000\n^C\nQELCO>", &screen)) << screen;
  tmux.Type("relay 14NXR");
  ASSERT_TRUE(tmux.WaitForPart("Relay 14NXR is DROPPED\nQELCO>", &screen)) << screen;
  tmux.Type("leave");
  ASSERT_TRUE(tmux.WaitForPart("QELCO> leave\n[status 0]", &screen)) << screen;
}

TEST_F(Terminal, CtrlCOutsideTheShellEndsTheProgram) {
  Tmux tmux(w);
  Start(tmux, "wait 60000");
  ASSERT_TRUE(tmux.WaitForProgram("qelco"));
  tmux.Keys({"C-c"});
  std::string screen;
  ASSERT_TRUE(tmux.WaitForPart("[status 130]", &screen)) << screen;
}

}  // namespace
