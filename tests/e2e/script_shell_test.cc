// Script files (FILE) and the shell (SHELL) against the simulator: the echo, the line rules as
// they reach the simulator, nesting, and the shell through a pipe (in a terminal:
// terminal_shell_test.cc).
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::Count;
using e2e::Result;
using e2e::World;

const char kGreeting[] =
    "Enter commands, \"leave\" to exit loop, or \"quit\" to quit QELMA and exit\n\n";
const char kPrompt[] = "QELCO> ";

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    Result r = w.Qelco({"load", e2e::JunctionLayout()});
    ASSERT_EQ(r.err, "");
  }
  World w;
};

TEST_F(Scripts, EchoesEveryLineAndRunsTheCommands) {
  std::string path = w.WriteFile("s.qel",
                                 "  initiate 12 ; set up the first signal\n"
                                 "\n"
                                 "   \t \n"
                                 "; only a comment\n"
                                 "QELCO relay 12INR\n"
                                 "qelco\n"
                                 "relay 14NXR qelco");  // the last line has no line end
  Result r = w.Qelco({"file", path});
  EXPECT_EQ(r.out,
            ">   initiate 12 ; set up the first signal\n"
            "> \n"
            ">    \t \n"
            "> ; only a comment\n"
            "> QELCO relay 12INR\n"
            "Relay 12INR is PICKED\n"
            "> qelco\n"
            "> relay 14NXR qelco"
            "Relay 14NXR is PICKED\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A failing command never stops a script.
TEST_F(Scripts, ErrorsDoNotStopTheScript) {
  std::string path = w.WriteFile("s.qel", "aspect 99\nexit 7\nbogus\ninitiate 12\n");
  Result r = w.Qelco({"FILE", path});
  EXPECT_EQ(r.err,
            "QELMA reported an error:\n   No signal 99 in the loaded interlocking\n"
            "Invalid exit light number (must be positive, even): 7\n"
            "Unknown QELMA command: bogus\n");
  Result relay = w.Qelco({"relay", "12INR"});
  EXPECT_EQ(relay.out, "Relay 12INR is PICKED\n");
}

// SAY hands the raw rest of the line to the simulator's legend; the test looks at the line
// before it is split into words.
TEST_F(Scripts, SayLinesBecomeLegends) {
  std::string path = w.WriteFile("s.qel",
                                 "say Trains enter ; slowly\n"
                                 "  SAYhello\r\n"
                                 "qelco say hello\n");
  Result r = w.Qelco({"file", path});
  EXPECT_EQ(r.err, "Unknown QELMA command: say\n");
  const std::string echoes =
      "> say Trains enter ; slowly\n"
      ">   SAYhello\n"
      "> qelco say hello\n";
  const std::string leave = "  LEAVE                  Exit the command, leave QELMA running\n";
  EXPECT_EQ(r.out.substr(0, echoes.size()), echoes);
  ASSERT_GT(r.out.size(), echoes.size() + leave.size());
  EXPECT_EQ(r.out.substr(r.out.size() - leave.size()), leave);
  std::string log = w.ReadLog();
  EXPECT_NE(log.find("] legend:  Trains enter ; slowly\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] legend: hello\n"), std::string::npos) << log;
}

TEST_F(Scripts, LineEndsAndCtrlZ) {
  const struct {
    const char *name;
    std::string text;
    std::string out;
  } cases[] = {
      {"CRLF", "relay 12INR\r\nrelay 14NXR\r\n",
       "> relay 12INR\nRelay 12INR is DROPPED\n> relay 14NXR\nRelay 14NXR is DROPPED\n"},
      // A lone carriage return stays in the text and breaks words.
      {"lone CR", "relay\r14NXR\n", "> relay\r14NXR\nRelay 14NXR is DROPPED\n"},
      {"Ctrl-Z", "relay 12INR\n\x1arelay 14NXR\n", "> relay 12INR\nRelay 12INR is DROPPED\n"},
      {"Ctrl-Z mid-line", "relay 12INR\x1a\nrelay 14NXR\n",
       "> relay 12INRRelay 12INR is DROPPED\n"},
  };
  for (const auto &c : cases) {
    std::string path = w.WriteFile("s.qel", c.text);
    Result r = w.Qelco({"file", path});
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// Each line is read whole and passes all its words; a line too long or holding a NUL byte is
// skipped whole with one message, and the script goes on.
TEST_F(Scripts, WholeLinesAndAllTheirWords) {
  std::string longComment = ";" + std::string(139, 'x') + "cancel all";
  std::string line5000 = "relay 12INR ;" + std::string(4987, 'c');
  std::string verify12 = "verify";
  for (int i = 0; i < 11; i++) verify12 += " 101TR";
  verify12 += " 12HR";
  std::string train11 = "train 101";
  for (int i = 1; i <= 11; i++) train11 += " O" + std::to_string(i) + "=1";
  std::string tooLong = "relay 12INR ;" + std::string(20000, 't');
  const struct {
    const char *name;
    std::string text;
    std::string out;
    std::string err;
  } cases[] = {
      {"long comment", longComment + "\nrelay 12INR\n",
       "> " + longComment + "\n> relay 12INR\nRelay 12INR is PICKED\n", ""},
      {"5000-byte line", line5000 + "\n", "> " + line5000 + "\nRelay 12INR is PICKED\n", ""},
      {"12-term VERIFY", verify12 + "\n", "> " + verify12 + "\n",
       "Script Logic check failure: term 12HR FALSE.\n"},
      {"11-option TRAIN", train11 + "\n", "> " + train11 + "\n",
       "Too many TRAIN args (at most 10): 11\nFailed to create train.\n"},
      {"too long", tooLong + "\nrelay 12INR\n", "> relay 12INR\nRelay 12INR is PICKED\n",
       "Line skipped: longer than 16384 bytes\n"},
      {"NUL", std::string("\0quit\nrelay 12INR\n", 18), "> relay 12INR\nRelay 12INR is PICKED\n",
       "Line skipped: it holds a NUL byte\n"},
  };
  ASSERT_EQ(w.Qelco({"initiate", "12"}).err, "");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Result r = w.Qelco({"file", w.WriteFile("s.qel", c.text)});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
  }
  // The same rules in the shell.
  Result r = w.Qelco({"shell"}, verify12 + "\n" + tooLong + "\nrelay 12INR\n");
  EXPECT_EQ(r.out, std::string(kGreeting) + kPrompt + kPrompt + kPrompt +
                       "Relay 12INR is PICKED\n" + kPrompt);
  EXPECT_EQ(r.err,
            "Script Logic check failure: term 12HR FALSE.\n"
            "Line skipped: longer than 16384 bytes\n");
  EXPECT_TRUE(w.ServerAlive());
}

// A number beyond the int range saturates instead of wrapping round to a real element.
TEST_F(Scripts, OverlongNumbersNameNoElement) {
  Result r = w.Qelco({"file", w.WriteFile("s.qel", "aspect 4294967308\noccupy 4294967399\n")});
  EXPECT_EQ(r.out, "> aspect 4294967308\n> occupy 4294967399\n");
  EXPECT_EQ(r.err, e2e::Refused("No signal 2147483647 in the loaded interlocking") +
                       e2e::Refused("No track 2147483647 in the loaded interlocking"));
  EXPECT_EQ(w.Qelco({"relay", "103TR"}).out, "Relay 103TR is PICKED\n");
}

// Errors and results share one stream in the order they happened.
TEST_F(Scripts, OneStreamKeepsTheOrder) {
  std::string path = w.WriteFile("s.qel", "relay 12INR\nexit 7\nrelay 14NXR\nbogus\nrelay 12INR\n");
  std::string summary = w.Qelco({"bogus"}).out;
  Result r =
      w.Run("/bin/sh", {"-c", "'" + World::QelcoPath() + "' file '" + path + "' 2>&1 | cat"});
  EXPECT_EQ(r.out,
            "> relay 12INR\nRelay 12INR is DROPPED\n"
            "> exit 7\nInvalid exit light number (must be positive, even): 7\n"
            "> relay 14NXR\nRelay 14NXR is DROPPED\n"
            "> bogus\nUnknown QELMA command: bogus\n" +
                summary + "> relay 12INR\nRelay 12INR is DROPPED\n");
  EXPECT_EQ(r.err, "");
}

// A closed standard stream is the null device: nothing the program opens takes its number,
// so the commands reach the simulator and the error text goes nowhere.
TEST_F(Scripts, ClosedStandardStreams) {
  std::string script = w.WriteFile("s.qel", "bogus\ninitiate 12\nrelay 12INR\n");
  std::string echoes = "> bogus\n" + w.Qelco({"bogus"}).out +
                       "> initiate 12\n> relay 12INR\nRelay 12INR is PICKED\n";
  const std::string qelco = "'" + World::QelcoPath() + "'";
  const struct {
    const char *name;
    std::string command;
    std::string out, err;
  } cases[] = {
      {"stdin", qelco + " shell <&-", std::string(kGreeting) + kPrompt, ""},
      {"stdin, one command", qelco + " initiate 12 <&-", "", ""},
      {"stdout", qelco + " file '" + script + "' >&-", "", "Unknown QELMA command: bogus\n"},
      {"stderr", qelco + " file '" + script + "' 2>&-", echoes, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(w.Qelco({"cancel", "all"}).err, "");
    Result r = w.Run("/bin/sh", {"-c", c.command});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    if (std::string(c.name) != "stdin") {
      EXPECT_EQ(w.Qelco({"relay", "12INR"}).out, "Relay 12INR is PICKED\n");
    }
  }
  EXPECT_TRUE(w.ServerAlive());
}

// Output that cannot be written is an error of its own, with exit status 3.
TEST_F(Scripts, OutputThatCannotBeWritten) {
  std::string script = w.WriteFile("s.qel", "initiate 12\nrelay 12INR\n");
  const std::string full = "qelco: can't write standard output: No space left on device\n";
  const std::string qelco = "'" + World::QelcoPath() + "'";
  // Descriptor 5: a pipe whose only reader has been closed before the program starts.
  const std::string deadPipe = "mkfifo '" + w.home() + "/fifo' && exec 4<>'" + w.home() +
                               "/fifo' 5>'" + w.home() + "/fifo' 4<&- && ";
  const struct {
    std::string command;
    std::string err;
  } cases[] = {
      {qelco + " relay 12INR >/dev/full", full},
      {qelco + " file '" + script + "' >/dev/full", full},
      {qelco + " shell >/dev/full </dev/null", full},
      {qelco + " --help >/dev/full", full},
      {"'" + World::QelmaPath() + "' /register >/dev/full",
       "qelma: can't write standard output: No space left on device\n"},
      // The script goes on past the failed write; the status says output was lost.
      {deadPipe + qelco + " file '" + w.WriteFile("after.qel", "exit 7\noccupy 202\n") + "' >&5",
       "qelco: can't write standard output: Broken pipe\n"
       "Invalid exit light number (must be positive, even): 7\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    Result r = w.Run("/bin/sh", {"-c", c.command});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 3);
  }
  // The commands themselves were carried out.
  EXPECT_EQ(w.Qelco({"relay", "12INR"}).out, "Relay 12INR is PICKED\n");
  EXPECT_EQ(w.Qelco({"relay", "202TR"}).out, "Relay 202TR is DROPPED\n");
}

TEST_F(Scripts, FileOfAFolder) {
  std::string folder = w.home() + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  Result r = w.Qelco({"file", folder});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Can't open file " + folder + ": Is a directory\n\n");
  EXPECT_EQ(r.status, 0);
}

// SHELL and FILE share one depth: "shell" read by a shell, over and over, stops at the limit.
TEST_F(Scripts, DeepShellNesting) {
  std::string input;
  for (int i = 0; i < 30000; i++) input += "shell\n";
  Result r = w.Qelco({"shell"}, input + "relay 12INR\n");
  EXPECT_EQ(r.status, 0);
  std::string refused = "SHELL nesting too deep (16 levels): standard input\n";
  EXPECT_EQ(Count(r.err, refused), size_t(30000 - 15));
  EXPECT_EQ(r.err.size(), refused.size() * (30000 - 15));
  EXPECT_EQ(Count(r.out, kGreeting), 16u);
  EXPECT_NE(r.out.find("Relay 12INR is DROPPED\n"), std::string::npos);
}

TEST_F(Scripts, FileInsideFileWithLeave) {
  std::string inner = w.WriteFile("inner.qel", "initiate 12\nleave\ninitiate 16\n");
  std::string outer = w.WriteFile("outer.qel", "file " + inner + "\nverify 12INR !16INR\n");
  Result r = w.Qelco({"file", outer});
  EXPECT_EQ(r.out, "> file " + inner + "\n> initiate 12\n> leave\n> verify 12INR !16INR\n");
  EXPECT_EQ(r.err, "");
  // LEAVE in the outermost script ends it; the simulator keeps running.
  std::string leaving = w.WriteFile("leave.qel", "LEAVE now\ninitiate 16\n");
  r = w.Qelco({"file", leaving});
  EXPECT_EQ(r.out, "> LEAVE now\n");
  r = w.Qelco({"relay", "16INR"});
  EXPECT_EQ(r.out, "Relay 16INR is DROPPED\n");
}

// QUIT ends only the innermost loop; the outer script goes on, and its calls now fail.
TEST_F(Scripts, QuitInsideFileClosesTheSimulator) {
  std::string inner = w.WriteFile("inner.qel", "quit\nrelay 12HR\n");
  std::string outer = w.WriteFile("outer.qel", "file " + inner + "\nrelay 14NXR\n");
  Result r = w.Qelco({"file", outer});
  EXPECT_EQ(r.out, "> file " + inner + "\n> quit\n> relay 14NXR\n");
  EXPECT_EQ(r.err, "Lookup of Method \"RelayState\" failed: The RPC server is unavailable.\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(w.ServerEnds());
}

TEST_F(Scripts, ShellInsideFile) {
  std::string path = w.WriteFile("s.qel", "shell\nrelay 12INR\n");
  Result r = w.Qelco({"file", path}, "initiate 12\nleave\n");
  EXPECT_EQ(r.out, std::string("> shell\n") + kGreeting + kPrompt + kPrompt +
                       "> relay 12INR\nRelay 12INR is PICKED\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Scripts, MissingFile) {
  std::string missing = w.home() + "/no-such.qel";
  Result r = w.Qelco({"file", missing});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Can't open file " + missing + ": No such file or directory\n\n");
  EXPECT_EQ(r.status, 0);

  r = w.Qelco({"file"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Can't open file (null): No such file or directory\n\n");

  // Inside a script the loop goes on with its next line.
  std::string outer = w.WriteFile("outer.qel", "file " + missing + "\nrelay 12INR\n");
  r = w.Qelco({"file", outer});
  EXPECT_EQ(r.out, "> file " + missing + "\n> relay 12INR\nRelay 12INR is DROPPED\n");
  EXPECT_EQ(r.err, "Can't open file " + missing + ": No such file or directory\n\n");
}

// A script that runs itself is stopped at a fixed depth, once, and every level goes on.
TEST_F(Scripts, SelfRecursionStopsAtAFixedDepth) {
  std::string path = w.home() + "/self.qel";
  w.WriteFile("self.qel", "file " + path + "\nrelay 12INR\n");
  Result r = w.Qelco({"file", path});
  // "FILE nesting too deep (N levels): path\n", once.
  int depth = 0;
  int used = 0;
  ASSERT_EQ(sscanf(r.err.c_str(), "FILE nesting too deep (%d levels): %n", &depth, &used), 1)
      << r.err;
  EXPECT_EQ(r.err.substr(used), path + "\n");
  EXPECT_GE(depth, 2);
  EXPECT_EQ(Count(r.out, "> file " + path + "\n"), size_t(depth));
  EXPECT_EQ(Count(r.out, "> relay 12INR\nRelay 12INR is DROPPED\n"), size_t(depth));
  EXPECT_EQ(r.status, 0);
}

// ---- The shell through a pipe ------------------------------------------------------------

TEST_F(Scripts, ShellPromptsOncePerLineReadUntilEndOfInput) {
  Result r = w.Qelco({"shell"}, "relay 12INR\n\n; comment only\nqelco initiate 12\nrelay 12INR");
  EXPECT_EQ(r.out, std::string(kGreeting) + kPrompt + "Relay 12INR is DROPPED\n" + kPrompt +
                       kPrompt + kPrompt + kPrompt + "Relay 12INR is PICKED\n" + kPrompt);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(w.ServerAlive());

  r = w.Qelco({"SHELL"});  // no input at all
  EXPECT_EQ(r.out, std::string(kGreeting) + kPrompt);
  EXPECT_EQ(r.status, 0);
}

// Through a pipe the shell reads bytes as they come: no line editing, no history, no Tab, no
// line end added at the end of input; control bytes are only text.
TEST_F(Scripts, ShellThroughAPipeIsByteForByte) {
  std::string summary = w.Qelco({"bogus"}).out;
  std::string greeting = std::string(kGreeting) + kPrompt;
  const struct {
    const char *name;
    std::string input;
    std::string out, err;
  } cases[] = {
      {"no input", "", greeting, ""},
      {"no line end", "relay 12INR", greeting + "Relay 12INR is DROPPED\n" + kPrompt, ""},
      {"up arrow", "\x1b[A\n", greeting + summary + kPrompt, "Unknown QELMA command: \x1b[A\n"},
      {"tab", "rel\tay 12INR\n", greeting + summary + kPrompt, "Unknown QELMA command: rel\n"},
      {"Ctrl-C byte", "\x03\n", greeting + summary + kPrompt, "Unknown QELMA command: \x03\n"},
      {"Ctrl-D byte", "\x04\nrelay 12INR\n",
       greeting + summary + kPrompt + "Relay 12INR is DROPPED\n" + kPrompt,
       "Unknown QELMA command: \x04\n"},
      {"blank line", "   \nleave\n", greeting + kPrompt, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Result r =
        w.Run("/usr/bin/env",
              {"QELCO_HISTORY=" + w.home() + "/history", World::QelcoPath(), "shell"}, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_NE(access((w.home() + "/history").c_str(), F_OK), 0) << "a pipe keeps no history";
}

TEST_F(Scripts, ShellLeaveKeepsTheSimulator) {
  int pid = w.ServerPid();
  Result r = w.Qelco({"shell"}, "initiate 12\n  Leave\ninitiate 16\n");
  EXPECT_EQ(r.out, std::string(kGreeting) + kPrompt + kPrompt);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(w.ServerPid(), pid);
  r = w.Qelco({"verify", "12INR", "!16INR"});
  EXPECT_EQ(r.err, "");
}

TEST_F(Scripts, ShellQuitClosesTheSimulator) {
  Result r = w.Qelco({"shell"}, "quit\nrelay 12INR\n");
  EXPECT_EQ(r.out, std::string(kGreeting) + kPrompt);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(w.ServerEnds());
}

TEST_F(Scripts, ShellLinesFollowTheLineRules) {
  Result r = w.Qelco({"shell"},
                     "say Hello from the shell\r\n"
                     "qelco say hi\n"
                     "shell\n"
                     "relay 12INR\n"
                     "leave\n"
                     "relay 14NXR\n");
  std::string summary = r.out.substr(r.out.find("Commands:\n"));
  summary = summary.substr(0, summary.find("running\n") + 8);
  EXPECT_EQ(r.out, std::string(kGreeting) + kPrompt + kPrompt + summary + kPrompt + kGreeting +
                       kPrompt + "Relay 12INR is DROPPED\n" + kPrompt + kPrompt +
                       "Relay 14NXR is DROPPED\n" + kPrompt);
  EXPECT_EQ(r.err, "Unknown QELMA command: say\n");
  EXPECT_NE(w.ReadLog().find("] legend:  Hello from the shell\n"), std::string::npos);
}

}  // namespace

namespace {

// WHY after each kind of refusal, in a script on the junction: the refusals print what they
// always printed, and WHY adds the interlocking's reason, or says that qelco refused by itself.
TEST_F(Scripts, WhyExplainsEachKindOfRefusal) {
  const struct {
    const char *line;
    const char *err;  // what the line itself prints on standard error
    const char *why;  // what WHY after it prints
  } steps[] = {
      {"wait 0", "", "Nothing refused yet"},
      {"route 22 24", "", "Nothing refused yet"},
      {"initiate 16", "Couldn't initiate 16\n",
       "Signal 16 lit no exit: route 16-24: track 104 is in route 22-24; route 16-18: track 104 "
       "is in route 22-24"},
      {"exit 18", "Exit 18 is not lit, can't punch it.\n",
       "Exit 18 is not lit: route 16-18: signal 16 is not initiated; route 22-18: signal 22 has "
       "route 22-24 set"},
      {"occupy 201", "", nullptr},
      {"route 12 20", "Didn't get your exit at 20\n",
       "Exit 20 is not lit: route 12-20: track 201 is occupied"},
      {"switch 5 n", "QELMA reported an error:\n   Switch 5 is locked in route 22-24\n",
       "Switch 5 is locked in route 22-24"},
      {"route 22 18", "Signal 22 already initiated. Cancel first\n",
       "qelco refused that itself; the interlocking was not asked"},
      {"initiate 12", "", nullptr},
      {"occupy 103", "", nullptr},
      {"exit 14",
       "QELMA reported an error:\n   Route 12-14 cannot be set now: track 103 is occupied\n",
       "Route 12-14 cannot be set now: track 103 is occupied"},
      {"showstops sometimes", "ShowStops arg rejected: sometimes\n",
       "ShowStops takes always, never or tripping, not 'sometimes'"},
  };
  std::string script, out, err;
  for (const auto &s : steps) {
    script += std::string(s.line) + "\n";
    out += std::string("> ") + s.line + "\n";
    err += s.err;
    if (!s.why) continue;
    script += "why\n";
    out += std::string("> why\n") + s.why + "\n";
  }
  Result r = w.Qelco({"file", w.WriteFile("why.qel", script)});
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  // A command of its own is a client of its own, which has refused nothing.
  Result alone = w.Qelco({"why"});
  EXPECT_EQ(alone.out, "Nothing refused yet\n");
  EXPECT_EQ(alone.err, "");
}

}  // namespace
