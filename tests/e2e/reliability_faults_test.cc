// Faults of the other side, end to end: a simulator killed during a script or between
// commands, a server program that fails to come up, a registry file that does not parse.
// Each is reported, never hung on.
#include "tests/e2e/harness.h"
#include "tests/wait_until.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Result;
using e2e::World;

const char kUnavailable[] = "The RPC server is unavailable.\n";
const char kExecFailed[] = "CoCreateInstance QELMA failed: Server execution failed\n\n";
const char kClsid[] = "{0D7E5A11-4C2B-4E8F-9A31-2B6C7D8E9F01}";

std::string WriteProgram(const World &w, const std::string &name, const std::string &text,
                         mode_t mode = 0755) {
  std::string path = w.WriteFile(name, text);
  chmod(path.c_str(), mode);
  return path;
}

// The writing end of `fifo`, which a script running beside reads through FILE: opening it
// completes once the script has opened it for reading, so the script waits there until the
// end is closed. -1 when the script never gets there within a generous bound.
int Paused(const std::string &fifo) {
  int fd = -1;
  WaitUntil(
      [&] {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0;
      },
      60000);
  return fd;
}

// A script run to a pause: `before`, then a FILE line reading a FIFO that the test holds
// open, then `after`. `atPause` gets the simulator's pid while the script waits there; the
// script then goes on and its result is returned. `reached` is false when it never paused.
struct PausedRun {
  Result r;
  int pid = 0;
  bool reached = false;
};

PausedRun RunWithPause(const World &w, const std::string &before, const std::string &after,
                       const std::function<void(int pid)> &atPause) {
  PausedRun p;
  std::string fifo = w.home() + "/pause";
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo " << fifo << ": " << strerror(errno);
    return p;
  }
  std::string script = w.WriteFile("script.txt", before + "file " + fifo + "\n" + after);
  std::thread run([&] { p.r = w.Qelco({"file", script}); });
  int fd = Paused(fifo);
  p.pid = w.ServerPid();
  p.reached = fd >= 0 && p.pid != 0;
  if (p.pid) atPause(p.pid);
  if (fd >= 0) close(fd);  // the inner script ends; the outer one goes on
  run.join();
  return p;
}

// The simulator is killed while a script runs: the script has loaded a layout, then reads a
// FIFO that the test holds open; the kill happens while the script waits there, so its later
// lines run against a dead server.
TEST(ReliabilityFaults, SimulatorKilledWhileScriptRuns) {
  World w;
  bool gone = false;
  PausedRun p = RunWithPause(w, "load " + e2e::JunctionLayout() + "\noccupy 101\n",
                             "initiate 12\n"
                             "relay 101TR\n"
                             "occupy 102\n"
                             "switch 3 r\n"
                             "train 101 SPEED=10\n"
                             "speed 1 2.5\n"
                             "window minimize\n"
                             "aspect 16\n"
                             "quit\n",
                             [&](int pid) {
                               kill(pid, SIGKILL);
                               gone = e2e::WaitGone(pid);
                             });
  const Result &r = p.r;
  ASSERT_TRUE(p.reached) << "the script never reached its pause";
  ASSERT_TRUE(gone);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("[harness: timed out]"), std::string::npos);
  // Every line up to the last one ran, echoed.
  EXPECT_NE(r.out.find("> quit\n"), std::string::npos) << r.out;
  // Each command after the kill fails once, with the server-unavailable text, at the first
  // call it makes (the member lookup), plus the command's own message where it has one.
  std::string lookup = "Lookup of Method ";
  // The lookup message puts its own line end after the system text, which has one.
  std::string failed = std::string(kUnavailable) + "\n";
  std::vector<std::string> expected = {
      lookup + "\"Signal\" failed: " + failed,
      lookup + "\"RelayState\" failed: " + failed,
      lookup + "\"Track\" failed: " + failed,
      lookup + "\"Switch\" failed: " + failed,
      "Train arg name lookup failed: " + std::string(kUnavailable) + "Failed to create train.\n",
      lookup + "\"Train\" failed: " + failed + "Cannot access train #1.\n",
      lookup + "\"Window\" failed: " + failed + "WINDOW arg rejected: minimize\n",
      lookup + "\"Signal\" failed: " + failed,
      lookup + "\"QUIT\" failed: " + failed,
  };
  std::string all;
  for (const std::string &e : expected) all += e;
  EXPECT_EQ(r.err, all);
  EXPECT_FALSE(w.ServerAlive());
}

// A simulator that stops (SIGSTOP) while a script runs: the script's next call fails once its
// time is up and is reported by the call core as any failed call is; the connection is over,
// so the later lines find the server unavailable; nothing waits for ever.
TEST(ReliabilityFaults, SimulatorStoppedWhileScriptRunsTimesOut) {
  World w;
  w.SetEnv("OLE_CALL_TIMEOUT_MS=300");
  PausedRun p = RunWithPause(w, "load " + e2e::JunctionLayout() + "\n", "relay 101TR\nquit\n",
                             [](int pid) { kill(pid, SIGSTOP); });
  if (p.pid) kill(p.pid, SIGCONT);
  const Result &r = p.r;
  ASSERT_TRUE(p.reached) << "the script never reached its pause";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Lookup of Method \"RelayState\" failed: This operation returned because the timeout "
            "period expired.\n\n"
            "Lookup of Method \"QUIT\" failed: " +
                std::string(kUnavailable) + "\n");
}

// Killed between two commands: the next command starts a fresh simulator and is served.
TEST(ReliabilityFaults, SimulatorKilledBetweenCommands) {
  World w;
  Result first = w.Qelco({"load", e2e::JunctionLayout()});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(w.Qelco({"occupy", "101"}).err, "");
  int pid = w.ServerPid();
  ASSERT_NE(pid, 0);
  kill(pid, SIGKILL);
  ASSERT_TRUE(e2e::WaitGone(pid));

  Result next = w.Qelco({"load", e2e::JunctionLayout()});
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.err, "");
  int fresh = w.ServerPid();
  EXPECT_NE(fresh, 0);
  EXPECT_NE(fresh, pid);
  // A fresh simulator: nothing of the old one's state.
  Result relay = w.Qelco({"relay", "101TR"});
  EXPECT_EQ(relay.out, "Relay 101TR is PICKED\n");
  EXPECT_EQ(relay.err, "");
}

// Server programs that never come up: the creation message and status 2, promptly.
TEST(ReliabilityFaults, ServerThatFailsToStart) {
  struct Case {
    const char *name;
    const char *program;  // the server program's text
    mode_t mode;
  };
  const Case cases[] = {
      {"crashes", "#!/bin/sh\nkill -SEGV $$\n", 0755},
      {"aborts", "#!/bin/sh\nkill -ABRT $$\n", 0755},
      {"exits", "#!/bin/sh\nexit 3\n", 0755},
      {"exits-cleanly", "#!/bin/sh\nexit 0\n", 0755},
      {"not-executable", "#!/bin/sh\nexit 0\n", 0644},
      {"not-a-program",
       "\x7f"
       "ELF garbage",
       0755},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    World w(false);
    std::string program = WriteProgram(w, c.name, c.program, c.mode);
    w.WriteFile("registry.reg", e2e::RegistryFor(kClsid, program));
    Result r = w.Qelco({"relay", "1TR"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kExecFailed);
    EXPECT_EQ(r.out, "");
  }
  // A registered program that does not exist.
  World w(false);
  w.WriteFile("registry.reg", e2e::RegistryFor(kClsid, w.home() + "/missing-server"));
  Result r = w.Qelco({"relay", "1TR"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, kExecFailed);
}

// A server that starts but never listens: the client gives up after its bounded wait.
TEST(ReliabilityFaults, ServerThatNeverListens) {
  World w(false);
  std::string pidFile = w.home() + "/hung.pid";
  std::string program =
      WriteProgram(w, "hangs", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 600\n");
  w.WriteFile("registry.reg", e2e::RegistryFor(kClsid, program));
  w.SetEnv("OLE_ACTIVATION_TIMEOUT_MS=300");
  Result r = w.Qelco({"relay", "1TR"});
  int pid = 0;
  WaitUntil([&] { return static_cast<bool>(std::ifstream(pidFile) >> pid); });
  if (pid > 0) kill(pid, SIGKILL);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, kExecFailed);
  ASSERT_GT(pid, 0) << "the server program never ran";
  EXPECT_TRUE(e2e::WaitGone(pid));
}

// A registry file the registry cannot read: a registry error and status 2, no server started.
TEST(ReliabilityFaults, RegistryFileThatDoesNotParse) {
  const char *const files[] = {
      "garbage\n",
      "",  // not even a header
      "Windows Registry Editor Version 5.00\n@=\"a value before any key\"\n",
      ("Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\QELMA.Application.1\\CLSID]\n"
       "@=\"unterminated\n"),
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\QELMA.Application.1\\CLSID\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\X]\n\"Count\"=dword:xyz\n",
      "\x7f\x45LF\x02\x01\x01\0\0\0",
  };
  for (const char *text : files) {
    SCOPED_TRACE(text);
    World w(false);
    w.WriteFile("registry.reg", text);
    Result r = w.Qelco({"relay", "1TR"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "Error opening registry key: The configuration registry database is corrupt.\n");
    EXPECT_FALSE(w.ServerAlive());
  }
  // A registry path that is a directory reads as a corrupt registry too.
  World w(false);
  ASSERT_EQ(mkdir((w.home() + "/registry.reg").c_str(), 0700), 0);
  Result r = w.Qelco({"relay", "1TR"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Error opening registry key: The configuration registry database is corrupt.\n");
}

}  // namespace

namespace {

const char kCorrupt[] =
    "Error opening registry key: The configuration registry database is corrupt.\n";

// Only a regular file of at most 16 MiB is read as the registry: a FIFO is not waited on, a
// link to an endless device is not read to the end, a huge file is not loaded.
TEST(ReliabilityFaults, RegistryThatIsNoOrdinaryFileIsCorrupt) {
  {
    World w(false);
    ASSERT_EQ(mkfifo((w.home() + "/registry.reg").c_str(), 0600), 0);
    Result r = w.Qelco({"relay", "1TR"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kCorrupt);
  }
  {
    World w(false);
    ASSERT_EQ(symlink("/dev/zero", (w.home() + "/registry.reg").c_str()), 0);
    Result r = w.Qelco({"relay", "1TR"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kCorrupt);
  }
  {
    World w(false);
    std::string text = "Windows Registry Editor Version 5.00\n";
    text += std::string(16 * 1024 * 1024, ';');  // a comment line that takes it over the limit
    w.WriteFile("registry.reg", text);
    Result r = w.Qelco({"relay", "1TR"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kCorrupt);
  }
}

// With neither OLE_HOME nor HOME there is no state folder: qelco says so instead of using one
// at the root of the file system.
TEST(ReliabilityFaults, NoHomeAtAllIsRefused) {
  World w(false);
  w.SetEnv("OLE_HOME=");
  w.SetEnv("HOME=");
  w.SetEnv("XDG_DATA_HOME=relative/data");  // not absolute: ignored as well
  Result r = w.Qelco({"relay", "1TR"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "qelco: neither OLE_HOME nor HOME is set: no folder for the registry and servers\n"
            "Error opening registry key: The system cannot find the path specified.\n");
  struct stat st;
  EXPECT_NE(stat("/.local/share/ole", &st), 0);
}

// A simulator that has stopped (SIGSTOP) still has its connections accepted by the kernel, and
// never answers: the call fails once its time is up instead of waiting for ever.
TEST(ReliabilityFaults, StoppedSimulatorTimesOut) {
  World w;
  ASSERT_EQ(w.Qelco({"relay", "1TR"}).status, 0);
  int pid = w.ServerPid();
  ASSERT_NE(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  w.SetEnv("OLE_CALL_TIMEOUT_MS=200");
  Result r = w.Qelco({"relay", "1TR"});
  kill(pid, SIGCONT);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "CoCreateInstance QELMA failed: This operation returned because the timeout period "
            "expired.\n\n");
  EXPECT_EQ(w.Qelco({"relay", "1TR"}).status, 0);  // going again, it answers
}

}  // namespace
