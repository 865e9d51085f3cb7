// Security, end to end: the server serves only its own user, a run directory others could
// reach is never used, and the server's command line from the registry is executed directly:
// no shell reads it and nothing the user types changes it.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::ReadText;
using e2e::Result;
using e2e::World;

const uid_t kNobody = 65534;
const char kSetpriv[] = "/usr/bin/setpriv";
const char kDenied[] = "CoCreateInstance QELMA failed: Access is denied.\n\n";
const char kExecFailed[] = "CoCreateInstance QELMA failed: Server execution failed\n\n";
const char kTestClsid[] = "{3B9F0C21-7A44-4D6E-B1C8-90E2F5A6D713}";

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The simulator's class id as /register wrote it.
std::string QelmaClsid(const World &w) {
  std::string reg = ReadText(w.home() + "/registry.reg");
  size_t key = reg.find("QELMA.Application.1\\CLSID]");
  size_t open = reg.find('{', key);
  size_t close = reg.find('}', open);
  if (key == std::string::npos || open == std::string::npos || close == std::string::npos)
    return "";
  return reg.substr(open, close - open + 1);
}

// A listening socket at path, non-blocking, to see whether anybody connects to it.
int Listen(const std::string &path) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (s < 0 || path.size() >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(s, 8) != 0) {
    close(s);
    return -1;
  }
  return s;
}

bool Connected(int listener) {
  int fd = accept(listener, nullptr, nullptr);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// A stand-in server that records how it was started (program, then each argument, one a
// line) and exits without serving.
std::string WriteRecorder(const World &w) {
  std::string path = w.WriteFile("rec server",
                                 "#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf "
                                 "'%s\\n' \"$a\"; done; } > '" +
                                     w.home() + "/argv'\n");
  chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> RecordedArgv(const World &w) {
  std::vector<std::string> out;
  std::ifstream f(w.home() + "/argv");
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

// A client running as another user reaches the server's very socket (a hard link in a run
// directory of its own, the socket open to all) and is still refused: the server checks the
// peer's user id on the connection.
TEST(ReliabilitySecurity, ClientOfAnotherUserIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "this check acts as a second user (uid " << kNobody << ") and so needs root";
  ASSERT_EQ(access(kSetpriv, X_OK), 0) << kSetpriv << " is needed to run as another user";
  World w;
  ASSERT_EQ(w.Qelco({"load", e2e::JunctionLayout()}).err, "");
  int server = w.ServerPid();
  ASSERT_NE(server, 0);
  std::string clsid = QelmaClsid(w);
  ASSERT_FALSE(clsid.empty());
  std::string socket = w.home() + "/run/" + clsid + ".sock";
  ASSERT_TRUE(Exists(socket));

  World other(false);  // the other user's OLE_HOME, with the same registration
  other.WriteFile("registry.reg", ReadText(w.home() + "/registry.reg"));
  std::string run = other.home() + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  for (const std::string &p : {other.home(), other.home() + "/registry.reg", run})
    ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0) << p;
  ASSERT_EQ(link(socket.c_str(), (run + "/" + clsid + ".sock").c_str()), 0) << strerror(errno);
  ASSERT_EQ(chmod(socket.c_str(), 0777), 0);

  Result r = other.Run(kSetpriv, {"--reuid=65534", "--regid=65534", "--clear-groups",
                                  World::QelcoPath(), "relay", "101TR"});
  chmod(socket.c_str(), 0600);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "CoCreateInstance QELMA failed: The RPC server is unavailable.\n\n");
  EXPECT_EQ(r.out, "");
  // The other user started no server of its own, and ours still serves its own user.
  EXPECT_FALSE(Exists(run + "/" + clsid + ".pid"));
  EXPECT_EQ(w.ServerPid(), server);
  Result mine = w.Qelco({"relay", "101TR"});
  EXPECT_EQ(mine.out, "Relay 101TR is PICKED\n");
  EXPECT_EQ(mine.err, "");
}

// A run directory that others could reach or plant in is refused and not used: no connection
// to an endpoint in it, no server started.
TEST(ReliabilitySecurity, RunDirectoryNotPrivateIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "the foreign-owner case needs root to give a directory away";
  enum Shape { kOpen, kGroup, kForeign, kSymlink, kFile };
  struct Case {
    const char *name;
    Shape shape;
  };
  const Case cases[] = {{"open to others", kOpen},
                        {"open to the group", kGroup},
                        {"another user's", kForeign},
                        {"a symbolic link to a private directory", kSymlink},
                        {"a plain file", kFile}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    std::string clsid = QelmaClsid(w);
    std::string run = w.home() + "/run";
    std::string dir = run;  // where a planted endpoint would live
    switch (c.shape) {
      case kOpen:
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_EQ(chmod(run.c_str(), 0777), 0);
        break;
      case kGroup:
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_EQ(chmod(run.c_str(), 0770), 0);
        break;
      case kForeign:
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_EQ(chown(run.c_str(), kNobody, kNobody), 0);
        break;
      case kSymlink:
        dir = w.home() + "/elsewhere";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(symlink(dir.c_str(), run.c_str()), 0);
        break;
      case kFile:
        w.WriteFile("run", "");
        dir.clear();
        break;
    }
    int planted = dir.empty() ? -1 : Listen(dir + "/" + clsid + ".sock");
    if (!dir.empty()) {
      ASSERT_GE(planted, 0);
    }
    Result r = w.Qelco({"relay", "1TR"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kDenied);
    if (planted >= 0) {
      EXPECT_FALSE(Connected(planted)) << "the planted endpoint was used";
      close(planted);
    }
    EXPECT_EQ(w.ReadLog().find("] start, pid"), std::string::npos) << "a server was started";
    EXPECT_FALSE(Exists(dir + "/" + clsid + ".pid"));
  }
}

// The registered command line is split into words and executed directly: shell syntax in it
// stays literal text in the server's arguments, and a program path with a blank works.
TEST(ReliabilitySecurity, ActivationCommandNeverGoesThroughAShell) {
  World w(false);
  std::string rec = WriteRecorder(w);
  const std::string d = w.home();
  std::string line = "\"" + rec + "\" x;touch${IFS}" + d + "/p1 \"y && touch " + d +
                     "/p2\" $(touch${IFS}" + d + "/p3) `touch${IFS}" + d + "/p4` >" + d +
                     "/p5 | * ~ $HOME";
  w.WriteFile("registry.reg", e2e::RegistryFor(kTestClsid, line));
  Result r = w.Qelco({"relay", "1TR"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, kExecFailed);  // the recorder never serves
  std::vector<std::string> expected = {rec,
                                       "x;touch${IFS}" + d + "/p1",
                                       "y && touch " + d + "/p2",
                                       "$(touch${IFS}" + d + "/p3)",
                                       "`touch${IFS}" + d + "/p4`",
                                       ">" + d + "/p5",
                                       "|",
                                       "*",
                                       "~",
                                       "$HOME",
                                       "-Embedding"};
  EXPECT_EQ(RecordedArgv(w), expected);
  for (const char *p : {"/p1", "/p2", "/p3", "/p4", "/p5"}) EXPECT_FALSE(Exists(d + p)) << p;
}

// Whatever the user types, the program started is the registered one with the registered
// arguments and -Embedding, nothing more.
TEST(ReliabilitySecurity, UserArgumentsCannotChangeTheProgramStarted) {
  World w(false);
  std::string rec = WriteRecorder(w);
  const std::string d = w.home();
  w.WriteFile("registry.reg", e2e::RegistryFor(kTestClsid, "\"" + rec + "\" fixed"));
  const std::vector<std::vector<std::string>> typed = {
      {"relay", "$(touch " + d + "/p)"},
      {"-Embedding"},
      {"/register"},
      {"load", "; /bin/sh -c 'touch " + d + "/p'"},
      {"file", "/dev/null", "-Embedding", "/bin/sh"},
      {"shell"},
      {"train", "101", "SPEED=1;touch " + d + "/p", "`touch " + d + "/p`"},
  };
  for (const auto &args : typed) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    unlink((d + "/argv").c_str());
    Result r = w.Qelco(args, "relay 1TR\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kExecFailed);
    EXPECT_EQ(RecordedArgv(w), (std::vector<std::string>{rec, "fixed", "-Embedding"}));
    EXPECT_FALSE(Exists(d + "/p"));
  }
}

}  // namespace

namespace {

const char kRegistryDenied[] = "Error opening registry key: Access is denied.\n";

// What qelco says when it refuses part of its state folder, then the registry error.
std::string Refusing(const std::string &path, const std::string &problem) {
  return "qelco: refusing " + path + ": " + problem + "\n" + kRegistryDenied;
}

// The state folder, its registry and its lock decide which program every qelco of this user
// starts: if others could change them, they would choose it. Each such folder or file is
// refused, by name, and nothing is started.
TEST(ReliabilitySecurity, StateOthersCouldChangeIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "this check gives files to a second user and so needs root";
  struct Case {
    const char *what;
    const char *file;  // under the home, "" for the home itself
    mode_t mode;       // 0: leave the mode
    uid_t owner;       // kNobody to give it away, 0 to keep it
    const char *problem;
  };
  const std::string nobody = std::to_string(kNobody);
  const Case cases[] = {
      {"home open to others", "", 0703, 0, "writable by others"},
      {"home open to the group", "", 0770, 0, "writable by group"},
      {"home of another user", "", 0, kNobody, ""},
      {"registry open to all", "registry.reg", 0666, 0, "writable by group and others"},
      {"registry of another user", "registry.reg", 0, kNobody, ""},
      {"lock open to others", "registry.lock", 0602, 0, "writable by others"},
      {"lock of another user", "registry.lock", 0, kNobody, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    std::string path = *c.file ? w.home() + "/" + c.file : w.home();
    if (std::string(c.file) == "registry.lock") w.WriteFile(c.file, "");
    if (c.mode) {
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    if (c.owner) {
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    }
    std::string problem = c.owner ? "owned by user " + nobody + ", not by user 0" : c.problem;
    Result r = w.Qelco({"relay", "1TR"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Refusing(path, problem));
    EXPECT_FALSE(w.ServerAlive()) << "a server was started";
    chmod(w.home().c_str(), 0700);
    chown(path.c_str(), 0, 0);
  }
}

// For a user other than root, files of root stay trusted (root could change them anyway) and
// files of a third user do not.
TEST(ReliabilitySecurity, AnotherUsersQelcoTrustsRootButNoThirdUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "this check acts as a second user (uid " << kNobody << ") and so needs root";
  ASSERT_EQ(access(kSetpriv, X_OK), 0) << kSetpriv << " is needed to run as another user";
  World w(false);
  ASSERT_EQ(chmod(w.home().c_str(), 0755), 0);  // let the other user reach the test's folder
  std::string home = w.home() + "/other";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
  World as(false);
  as.SetEnv("OLE_HOME=" + home);
  std::string reg = home + "/registry.reg";
  std::ofstream(reg) << "Windows Registry Editor Version 5.00\n";  // owned by root, 0644
  ASSERT_EQ(chmod(reg.c_str(), 0644), 0);
  const std::vector<std::string> asNobody = {"--reuid=65534",    "--regid=65534", "--clear-groups",
                                             World::QelcoPath(), "relay",         "1TR"};
  Result r = as.Run(kSetpriv, asNobody);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "QELMA is not registered.  Invoke qelma32.exe /register\n");  // read, empty
  ASSERT_EQ(chown(reg.c_str(), kNobody - 1, kNobody - 1), 0);
  r = as.Run(kSetpriv, asNobody);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qelco: refusing " + reg + ": owned by user " + std::to_string(kNobody - 1) +
                       ", not by user " + std::to_string(kNobody) + "\n" + kRegistryDenied);
}

// The endpoint's lock decides who may start the server: one others could write is refused
// before any server is started.
TEST(ReliabilitySecurity, EndpointLockOthersCouldChangeIsRefused) {
  World w;
  std::string clsid = QelmaClsid(w);
  ASSERT_FALSE(clsid.empty());
  std::string run = w.home() + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  std::string lock = run + "/" + clsid + ".lock";
  w.WriteFile("run/" + clsid + ".lock", "");
  ASSERT_EQ(chmod(lock.c_str(), 0666), 0);
  Result r = w.Qelco({"relay", "1TR"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qelco: refusing " + lock + ": writable by group and others\n" + kDenied);
  EXPECT_FALSE(w.ServerAlive());
}

// The lock file is never followed through a symbolic link: nothing is created at its target.
TEST(ReliabilitySecurity, LockFileThatIsASymbolicLinkIsRefused) {
  World w;
  std::string lock = w.home() + "/registry.lock";
  std::string target = w.home() + "/target";
  unlink(lock.c_str());
  ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
  Result r = w.Qelco({"relay", "1TR"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, Refusing(lock, "a symbolic link"));
  EXPECT_FALSE(Exists(target));
  Result reg = w.Run(World::QelmaPath(), {"/register"});
  EXPECT_EQ(reg.status, 2);
  EXPECT_EQ(reg.err.rfind("qelma: refusing " + lock + ": a symbolic link\n", 0), 0u) << reg.err;
  EXPECT_FALSE(Exists(target));
}

}  // namespace
