// The command line of qelco against the real simulator: usage, connection failures, unknown
// verbs and the application-level commands (LOAD, WAIT, RELAY, VERIFY, SHOWSTOPS, WINDOW, QUIT).
#include "tests/e2e/harness.h"
#include "tests/relay_names.h"
#include "tests/usage_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using e2e::Result;
using e2e::World;

using usage_text::kBanner;
using usage_text::kSummary;

const char kLeaveLine[] = "  LEAVE                  Exit the command, leave QELMA running\n";

const char kNotRegistered[] = "QELMA is not registered.  Invoke qelma32.exe /register\n";

// Runs qelco and expects it to print nothing and end with status 0.
void Quiet(const World &w, const std::vector<std::string> &args) { e2e::ExpectQuiet(w, args); }

TEST(Cli, NoArgumentsPrintsUsageWithoutConnecting) {
  World w;
  Result r = w.Qelco({});
  EXPECT_EQ(r.out, std::string(kBanner) + kSummary);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(w.ServerPid(), 0);
}

// The help words and --version are answered without a simulator, even with no OLE_HOME set
// and nothing registered anywhere; any other word starting with "-" is a command as before.
TEST(Cli, HelpAndVersionWithoutASimulator) {
  World w(false);
  std::string home = w.home() + "/nohome";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  std::string version = w.Run("/bin/sh", {"-c", "grep -o 'project(qelco VERSION [0-9.]*' '" +
                                                    World::SourceDir() + "/CMakeLists.txt'"})
                            .out;
  ASSERT_EQ(version.compare(0, 22, "project(qelco VERSION "), 0) << version;
  version = version.substr(22, version.size() - 23);
  const struct {
    const char *word;
    std::string out;
  } cases[] = {
      {"--help", std::string(kBanner) + kSummary},
      {"-h", std::string(kBanner) + kSummary},
      {"--version", "qelco " + version + "\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    Result r = w.Run("/usr/bin/env", {"-u", "OLE_HOME", "-u", "XDG_DATA_HOME", "HOME=" + home,
                                      World::QelcoPath(), c.word});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // With no environment at all: no OLE_HOME, no HOME.
    r = w.Run("/usr/bin/env", {"-i", World::QelcoPath(), c.word});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // Nothing was created under the home: no registry was read, no simulator started.
  Result listing = w.Run("/usr/bin/find", {home, "-mindepth", "1"});
  EXPECT_EQ(listing.out, "");
  Result r = w.Qelco({"--verbose"});
  EXPECT_EQ(r.err, kNotRegistered);
  EXPECT_EQ(r.status, 2);
}

TEST(Cli, NotRegisteredIsReportedWithStatus2) {
  World w(false);
  for (const char *verb : {"quit", "relay", "bogus"}) {
    Result r = w.Qelco({verb, "12HR"});
    EXPECT_EQ(r.out, "") << verb;
    EXPECT_EQ(r.err, kNotRegistered) << verb;
    EXPECT_EQ(r.status, 2) << verb;
  }
  EXPECT_EQ(w.ServerPid(), 0);
}

TEST(Cli, UnregisteringMakesTheServerUnknownAgain) {
  World w;
  Result un = w.Run(World::QelmaPath(), {"/unregister"});
  ASSERT_EQ(un.status, 0) << un.err;
  Result r = w.Qelco({"relay", "12HR"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kNotRegistered);
  EXPECT_EQ(r.status, 2);
}

// A registration whose server program cannot run: the creation fails with the system text,
// which brings its own line end before the message's.
TEST(Cli, RegisteredServerThatCannotStart) {
  World w(false);
  const std::string servers[] = {"/bin/false", w.home() + "/no-such-qelma", "qelma"};
  for (const std::string &server : servers) {
    w.WriteFile("registry.reg",
                "Windows Registry Editor Version 5.00\n"
                "\n"
                "[HKEY_CLASSES_ROOT\\QELMA.Application.1\\CLSID]\n"
                "@=\"{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7E3}\"\n"
                "\n"
                "[HKEY_CLASSES_ROOT\\CLSID\\{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7E3}"
                "\\LocalServer32]\n"
                "@=\"" +
                    server + "\"\n");
    Result r = w.Qelco({"relay", "12HR"});
    EXPECT_EQ(r.out, "") << server;
    EXPECT_EQ(r.err, "CoCreateInstance QELMA failed: Server execution failed\n\n") << server;
    EXPECT_EQ(r.status, 2) << server;
  }
}

// On the command line 'leave' and 'say' are verbs like any unknown word.
TEST(Cli, UnknownVerbPrintsMessageSummaryAndLeaveLine) {
  World w;
  const std::vector<std::vector<std::string>> cases = {
      {"leave"}, {"say", "hello", "world"}, {"Bogus", "12"}, {"LEAVE"}, {"qelco"}};
  for (const auto &args : cases) {
    Result r = w.Qelco(args);
    EXPECT_EQ(r.err, "Unknown QELMA command: " + args[0] + "\n");
    EXPECT_EQ(r.out, std::string(kSummary) + kLeaveLine) << args[0];
    EXPECT_EQ(r.status, 0) << args[0];
  }
  EXPECT_NE(w.ServerPid(), 0);  // the connection was made before the verb was looked at
}

TEST(Cli, WaitSleepsSilently) {
  World w;
  for (const char *ms : {"1", "0", "-5", "abc"}) Quiet(w, {"wait", ms});
}

// "w" belongs to SWITCH, which comes before WAIT in the chain.
TEST(Cli, ShortWIsSwitchNotWait) {
  World w;
  Quiet(w, {"load", e2e::JunctionLayout()});
  Quiet(w, {"W", "5", "R"});
  Result r = w.Qelco({"relay", "5RWK"});
  EXPECT_EQ(r.out, "Relay 5RWK is PICKED\n");
  Quiet(w, {"W", "5", "N"});
  r = w.Qelco({"relay", "5NWK"});
  EXPECT_EQ(r.out, "Relay 5NWK is PICKED\n");
  r = w.Qelco({"w", "5"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Expected # and position for SWITCH missing.\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Cli, RelayReportsRealStates) {
  World w;
  Quiet(w, {"load", e2e::JunctionLayout()});
  const struct {
    const char *name;
    const char *fresh;
    const char *routed;  // after route 12 14
  } cases[] = {
      {"12HR", "DROPPED", "PICKED"},  {"12hr", "DROPPED", "PICKED"},
      {"12DR", "DROPPED", "DROPPED"}, {"12RSR", "DROPPED", "PICKED"},
      {"14NXR", "DROPPED", "PICKED"}, {"14ESR", "DROPPED", "PICKED"},
      {"3NWK", "PICKED", "PICKED"},   {"3RWK", "DROPPED", "DROPPED"},
      {"3LK", "DROPPED", "PICKED"},   {"102RR", "DROPPED", "PICKED"},
      {"101TR", "PICKED", "PICKED"},  {"201RR", "DROPPED", "DROPPED"},
  };
  for (const auto &c : cases) {
    Result r = w.Qelco({"relay", c.name});
    EXPECT_EQ(r.out, std::string("Relay ") + c.name + " is " + c.fresh + "\n");
    EXPECT_EQ(r.err, "") << c.name;
  }
  Quiet(w, {"route", "12", "14"});
  for (const auto &c : cases) {
    Result r = w.Qelco({"RELAY", c.name});
    EXPECT_EQ(r.out, std::string("Relay ") + c.name + " is " + c.routed + "\n");
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// A relay the server refuses (the bad names the model's unit test refuses): its error, and no
// result line.
TEST(Cli, RelayTheServerRefuses) {
  World w;
  Quiet(w, {"load", e2e::JunctionLayout()});
  for (const relay_names::BadName &c : relay_names::BadNames()) {
    Result r = w.Qelco({"relay", c.name});
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, std::string("QELMA reported an error:\n   ") + c.err + "\n");
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

TEST(Cli, VerifyReportsEveryTermThatDoesNotHold) {
  World w;
  Quiet(w, {"load", e2e::JunctionLayout()});
  Quiet(w, {"route", "12", "14"});
  // A false, B true, C true: the terms A and !B fail.
  Result r = w.Qelco({"verify", "12DR", "!12HR", "12INR"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Script Logic check failure: term 12DR FALSE.\n"
            "Script Logic check failure: term !12HR FALSE.\n");
  EXPECT_EQ(r.status, 0);
  // Terms that hold print nothing; no terms at all do nothing.
  Quiet(w, {"verify", "12HR", "!12DR", "3LK", "!3RWK", "14ESR"});
  Quiet(w, {"verify"});
  // A term the server refuses is reported by the call and the check goes on.
  r = w.Qelco({"verify", "!12INR", "77HR", "!14NXR"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Script Logic check failure: term !12INR FALSE.\n"
            "QELMA reported an error:\n"
            "   No signal 77 in the loaded interlocking for relay 77HR\n"
            "Script Logic check failure: term !14NXR FALSE.\n");
}

// On the command line VERIFY has no term limit (the 10-word limit is only for lines).
TEST(Cli, VerifyOnTheCommandLineChecksEveryTerm) {
  World w;
  Quiet(w, {"load", e2e::JunctionLayout()});
  std::vector<std::string> args = {"verify"};
  for (int i = 0; i < 11; i++) args.push_back("101TR");
  args.push_back("12HR");
  Result r = w.Qelco(args);
  EXPECT_EQ(r.err, "Script Logic check failure: term 12HR FALSE.\n");
}

TEST(Cli, ShowStopsAndWindowAcceptedAndRejected) {
  World w;
  const struct {
    const char *verb;
    const char *word;
    const char *err;
  } cases[] = {
      {"showstops", "always", ""},
      {"showstops", "never", ""},
      {"SHOWSTOPS", "Tripping", ""},
      {"showstops", "sometimes", "ShowStops arg rejected: sometimes\n"},
      {"showstops", "", "ShowStops arg rejected: \n"},
      {"window", "maximize", ""},
      {"window", "minimize", ""},
      {"Window", "RESTORE", ""},
      {"window", "fullscreen", "WINDOW arg rejected: fullscreen\n"},
  };
  for (const auto &c : cases) {
    Result r = w.Qelco({c.verb, c.word});
    EXPECT_EQ(r.out, "") << c.verb << " " << c.word;
    EXPECT_EQ(r.err, c.err) << c.verb << " " << c.word;
    EXPECT_EQ(r.status, 0);
  }
}

// A relative path names a file in the client's directory, not the simulator's.
TEST(Cli, LoadRelativePathFromAnotherDirectory) {
  World w;
  std::string dir = w.home() + "/layouts";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // The same name in the simulator's directory holds another layout.
  w.WriteFile("j.lay", "section 1 100\nsection 2 100\nlink 1 2\nsignal 1 at 1 up\n");
  std::string junction;
  {
    Result cat = w.Run("/bin/cat", {e2e::JunctionLayout()});
    ASSERT_EQ(cat.status, 0);
    junction = cat.out;
  }
  w.WriteFile("layouts/j.lay", junction);
  // The simulator starts in the home directory, where j.lay is the other layout.
  Result start = w.Qelco({"wait", "0"}, "", w.home());
  ASSERT_EQ(start.status, 0) << start.err;
  ASSERT_NE(w.ServerPid(), 0);

  Result r = w.Qelco({"load", "j.lay"}, "", dir);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  Quiet(w, {"verify", "3NWK", "!12INR", "101TR"});
  r = w.Qelco({"relay", "1HR"});
  EXPECT_EQ(r.err,
            "QELMA reported an error:\n"
            "   No signal 1 in the loaded interlocking for relay 1HR\n");

  // "l" and "../" work the same way.
  r = w.Qelco({"l", "../j.lay"}, "", dir);
  EXPECT_EQ(r.err, "");
  r = w.Qelco({"relay", "1HR"});
  EXPECT_EQ(r.out, "Relay 1HR is DROPPED\n");
}

// A refused load names the file and leaves the loaded interlocking as it was.
TEST(Cli, LoadErrorsKeepTheLoadedInterlocking) {
  World w;
  Quiet(w, {"load", e2e::JunctionLayout()});
  Quiet(w, {"route", "12", "14"});
  std::string bad = w.WriteFile("bad.lay", "section 1 100\nsection 2 x\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"load", bad},
       "QELMA reported an error:\n   " + bad + ":2: expected a length in metres, found 'x'\n"},
      {{"load", w.home() + "/none.lay"},
       "QELMA reported an error:\n   " + w.home() + "/none.lay: No such file or directory\n"},
      {{"load", std::string(300, 'p')}, "Path too long for LOAD: " + std::string(300, 'p') + "\n"},
  };
  for (const auto &c : cases) {
    Result r = w.Qelco(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
  }
  Quiet(w, {"verify", "12RSR", "3LK"});
}

// An empty path word loads the current directory itself, which the simulator refuses.
TEST(Cli, LoadEmptyPathMeansTheCurrentDirectory) {
  World w;
  Result r = w.Qelco({"load", ""}, "", w.home());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "QELMA reported an error:\n   " + w.home() + ": is a directory, not a layout file\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Cli, QuitEndsTheSimulator) {
  World w;
  Quiet(w, {"load", e2e::JunctionLayout()});
  int pid = w.ServerPid();
  ASSERT_NE(pid, 0);
  Quiet(w, {"QUIT"});
  EXPECT_TRUE(w.ServerEnds());
  EXPECT_EQ(w.ServerPid(), 0);
  // The next command starts a fresh simulator, with nothing loaded.
  Result r = w.Qelco({"relay", "12HR"});
  EXPECT_EQ(r.err, "QELMA reported an error:\n   No interlocking is loaded\n");
  EXPECT_NE(w.ServerPid(), 0);
  EXPECT_NE(w.ServerPid(), pid);
  Quiet(w, {"quit"});
  EXPECT_TRUE(w.ServerEnds());
}

// Separate commands share one simulator, which outlives each of them.
TEST(Cli, CommandsShareOneSimulator) {
  World w;
  Quiet(w, {"load", e2e::JunctionLayout()});
  int pid = w.ServerPid();
  ASSERT_NE(pid, 0);
  Quiet(w, {"initiate", "12"});
  Result r = w.Qelco({"relay", "12INR"});
  EXPECT_EQ(r.out, "Relay 12INR is PICKED\n");
  EXPECT_EQ(w.ServerPid(), pid);
}

}  // namespace
