// Activation end to end: the registry, the run directory, starting and reusing the test
// server, and what clients see when a server is missing, dies or misbehaves.
#include "platform/com/codec.h"
#include "platform/com/io.h"
#include "platform/server.h"
#include "tests/transport/helpers.h"
#include "tests/transport/test_object.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

// Tests activation against real server processes, sockets and files rather than mocks. The usual
// path is to register a command line, create an object through CoCreateInstance, record the
// server's pid for the teardown, then compare the pid file, the socket or the returned code with
// what is expected. Some tests skip the client layer and send raw frames over the socket, others
// fork children that act as separate clients and report through a pipe or an exit status. Children
// leave with _exit, so they never run the test framework's own ending.
extern char **environ;

namespace transport_test {
namespace {

// Calls return a full HRESULT, so the Win32 code is wrapped here before it is compared.
const HRESULT kUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

// Clears the result first, so after a failure the caller holds null and not a pointer from an
// earlier object. The tests that reuse one variable after Release rely on this.
HRESULT Create(IDispatch **obj) {
  *obj = nullptr;
  return CoCreateInstance(kTestClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                          reinterpret_cast<void **>(obj));
}

class Activation : public ::testing::Test {
 protected:
  void SetUp() override { OleInitialize(nullptr); }
  // The client layer shuts down while the servers may still be running, and they are killed
  // afterwards. A test that calls OleUninitialize itself must initialize again, because this call
  // expects its partner.
  void TearDown() override {
    OleUninitialize();
    home_.KillServers();
  }
  // A running server and a client of it; its pid is tracked for the teardown.
  IDispatch *Started() {
    // A failed activation is recorded but does not end the test, and null is returned, so a caller
    // should assert on the result before using it. The caller owns the reference and must release
    // it.
    home_.RegisterTestServer();
    IDispatch *obj = nullptr;
    EXPECT_EQ(Create(&obj), S_OK);
    if (obj) home_.Track(GetInt(obj, u"Pid"));
    return obj;
  }

  TestHome home_;
};

// True when the peer closed fd (end of stream or reset) within the timeout.
bool ClosedByPeer(int fd) {
  // poll also returns 1 on a hangup, which POLLIN need not ask for. recv then gives 0 at end of
  // stream or -1 on a reset, and both count as closed. A waiting byte gives 1 and so false, as
  // does the timeout of 20 seconds.
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 20000) != 1) return false;
  char b;
  return recv(fd, &b, 1, 0) <= 0;
}

// Raw clients send this first: a good request for the test class, so that what follows on the
// connection is the only thing under test.
std::vector<uint8_t> CreateFrame() {
  wire::Message m;
  m.kind = wire::kCreate;
  m.clsid = kTestClsid;
  std::vector<uint8_t> out;
  wire::EncodeFrame(m, &out);
  return out;
}

TEST_F(Activation, StartsTheServerDetachedWithPidFileAndEmbedding) {
  IDispatch *obj = Started();
  ASSERT_NE(obj, nullptr);
  int pid = GetInt(obj, u"Pid");
  EXPECT_EQ(home_.PidFromFile(), pid);
  EXPECT_NE(getsid(pid), getsid(0));  // its own session, not our terminal's
  struct stat st;
  ASSERT_EQ(stat(home_.RunDir().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: 0700 leaves group and others with
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  obj->Release();
}

TEST_F(Activation, TwoClientsShareOneRunningServer) {
  IDispatch *a = Started();
  IDispatch *b = nullptr;
  ASSERT_EQ(Create(&b), S_OK);
  EXPECT_EQ(GetInt(a, u"Pid"), GetInt(b, u"Pid"));
  // One object for each client, both counted by the same process, gives 2.
  EXPECT_EQ(GetInt(a, u"Live"), 2);
  a->Release();
  b->Release();
}

TEST_F(Activation, ClientsStartingAtTheSameMomentEndWithOneServer) {
  home_.RegisterTestServer();
  const int kClients = 4;
  // A starting gate: no byte is ever written to it, so the children's read returns 0 only when the
  // last write end is closed.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<int> results;
  std::vector<pid_t> children;
  for (int k = 0; k < kClients; k++) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child inherited a copy of the write end. If it kept it, neither its own read nor that
      // of its siblings would ever see the end of the stream.
      close(go[1]);
      char b;
      if (read(go[0], &b, 1) != 0) _exit(10);  // released together by the close below
      IDispatch *obj = nullptr;
      // A failed Create still sends -1, so the parent gets an answer and need not wait out the
      // read.
      LONG pid = -1;
      if (Create(&obj) == S_OK) pid = GetInt(obj, u"Pid");
      if (write(out[1], &pid, sizeof pid) != sizeof pid) _exit(11);
      _exit(0);
    }
    // With the parent's copy closed, a child that dies without writing ends the stream, and the
    // read below fails at once.
    close(out[1]);
    results.push_back(out[0]);
    children.push_back(child);
  }
  close(go[0]);
  // This is the parent's write end; once it and the children's copies are closed, all the children
  // go on to Create together.
  close(go[1]);
  std::vector<LONG> pids;
  for (int fd : results) {
    LONG pid = -1;
    EXPECT_EQ(ReadWithin(fd, &pid, sizeof pid), sizeof pid) << "a client gave no pid";
    close(fd);
    pids.push_back(pid);
    home_.Track(pid);
  }
  int status = 0;
  for (pid_t c : children) EXPECT_TRUE(WaitChild(c, &status)) << "a client did not end";
  // Were every client to fail, all the pids would be -1 and equal, so the comparison below needs a
  // real pid to compare with.
  ASSERT_GT(pids[0], 0);
  for (LONG pid : pids) EXPECT_EQ(pid, pids[0]);
  EXPECT_EQ(home_.PidFromFile(), pids[0]);
}

TEST_F(Activation, ServerExitingDuringACallIsServerUnavailable) {
  for (const char16_t *member : {u"Exit", u"Crash"}) {
    IDispatch *obj = Started();
    ASSERT_NE(obj, nullptr);
    // The server ends before it can answer, so the loss shows in the middle of the call. The next
    // call starts on a connection already lost and must give the same code.
    EXPECT_EQ(Call(obj, member, DISPATCH_METHOD), kUnavailable);
    EXPECT_EQ(Call(obj, u"Int", DISPATCH_METHOD), kUnavailable);
    obj->Release();
    home_.KillServers();
  }
}

TEST_F(Activation, ServerThatCannotStartIsExecFailure) {
  // Three ways to fail: no such program, a program that starts but ends before it serves, and a
  // path that is not absolute. The quotes keep the path in one piece, apart from its argument,
  // even if it holds spaces.
  const std::string cases[] = {
      "/nonexistent/dir/transport_server",
      "\"" + TestHome::TestServerPath() + "\" crash-at-start",
      "relative/path/server",
  };
  for (const std::string &line : cases) {
    home_.Register(line);
    IDispatch *obj = nullptr;
    EXPECT_EQ(Create(&obj), CO_E_SERVER_EXEC_FAILURE) << line;
    EXPECT_EQ(obj, nullptr);
  }
}

TEST_F(Activation, ServerThatNeverListensTimesOut) {
  home_.RegisterTestServer("hang-at-start");
  // Cuts the wait to 300 ms so that the test stays short. The variable belongs to this whole
  // process, so it is removed right after the call and later tests get the usual wait.
  setenv("OLE_ACTIVATION_TIMEOUT_MS", "300", 1);
  IDispatch *obj = nullptr;
  EXPECT_EQ(Create(&obj), CO_E_SERVER_EXEC_FAILURE);
  unsetenv("OLE_ACTIVATION_TIMEOUT_MS");
  int pid = 0;
  std::ifstream f(home_.dir() + "/hang.pid");
  // If the file is missing the read fails and pid is 0, which the check below catches.
  f >> pid;
  EXPECT_GT(pid, 0);  // it did start: only the wait gave up
  // Create gave no object to ask for a pid, so the hanging process can be tracked only through its
  // file.
  home_.Track(pid);
}

TEST_F(Activation, RegistryFaults) {
  // The closing bracket is left off on purpose: each case ends the key itself, either at the class
  // or after a LocalServer32 subkey.
  const std::string clsidKey = "[HKEY_CLASSES_ROOT\\CLSID\\{5F1C2B7A-3D4E-4A61-9B20-7C11E452A03D}";
  struct Case {
    const char *what;
    std::string text;
    HRESULT hr;
  } cases[] = {
      {"no registry file", "", REGDB_E_CLASSNOTREG},
      {"no LocalServer32 key",
       "Windows Registry Editor Version 5.00\n\n" + clsidKey + "]\n@=\"Test\"\n",
       REGDB_E_CLASSNOTREG},
      {"no default value",
       "Windows Registry Editor Version 5.00\n\n" + clsidKey + "\\LocalServer32]\n\"x\"=\"y\"\n",
       REGDB_E_CLASSNOTREG},
      {"unparsable file", "this is not a registry\n[[[\n", HRESULT_FROM_WIN32(ERROR_BADDB)},
  };
  for (const Case &c : cases) {
    // A case without text removes the file instead of writing one, which also clears what an
    // earlier run of the loop may have left.
    if (c.text.empty())
      unlink((home_.dir() + "/registry.reg").c_str());
    else
      home_.WriteRegistry(c.text);
    IDispatch *obj = nullptr;
    EXPECT_EQ(Create(&obj), c.hr) << c.what;
  }
}

TEST_F(Activation, RequestsTheLayerCannotServe) {
  home_.RegisterTestServer();
  void *p = nullptr;
  // Not a real object, only a pointer that is not null. The request has to be refused before
  // anything is called through it.
  IUnknown *outer = reinterpret_cast<IUnknown *>(&p);
  EXPECT_EQ(CoCreateInstance(kTestClsid, outer, CLSCTX_LOCAL_SERVER, IID_IDispatch, &p),
            CLASS_E_NOAGGREGATION);
  // The class is registered only as a local server, so asking for an in-process one finds no
  // class.
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IClassFactory, &p),
            E_NOINTERFACE);
  // Undoes SetUp's initialization, so the next request meets a layer that is not running.
  OleUninitialize();
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &p),
            CO_E_NOTINITIALIZED);
  // None of the four refused requests may have written to the result.
  EXPECT_EQ(p, nullptr);
  // Gives the teardown's OleUninitialize its partner again.
  OleInitialize(nullptr);
}

TEST_F(Activation, StaleSocketOfAKilledServerLeadsToAFreshServer) {
  IDispatch *obj = Started();
  ASSERT_NE(obj, nullptr);
  int first = GetInt(obj, u"Pid");
  obj->Release();
  // SIGKILL cannot be handled, so the server has no chance to remove its socket file.
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // Without this wait, Create could still reach the dying server.
  ASSERT_TRUE(WaitUntil([first] { return !ProcessAlive(first); }));
  struct stat st;
  ASSERT_EQ(stat(home_.SocketPath().c_str(), &st), 0);  // left behind
  ASSERT_EQ(Create(&obj), S_OK);
  int second = GetInt(obj, u"Pid");
  home_.Track(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(home_.PidFromFile(), second);
  obj->Release();
}

TEST_F(Activation, MalformedFrameClosesOnlyThatConnection) {
  IDispatch *obj = Started();
  ASSERT_NE(obj, nullptr);
  const std::vector<uint8_t> garbage[] = {
      {4, 0, 0, 0, wire::kVersion, 0x70, 1, 2},        // unknown kind
      {1, 0, 0, 0x20},                                 // 512 MiB + 1: over the limit
      {9, 0, 0, 0, wire::kVersion, wire::kCreate, 1},  // truncated, then the peer goes
  };
  for (const auto &bytes : garbage) {
    int fd = home_.RawConnect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(wire::SendAll(fd, CreateFrame()));
    wire::Message reply;
    ASSERT_EQ(wire::RecvFrame(fd, &reply), wire::RecvResult::kOk);
    ASSERT_TRUE(wire::SendAll(fd, bytes));
    if (bytes.size() == 7) shutdown(fd, SHUT_WR);
    EXPECT_TRUE(ClosedByPeer(fd));
    close(fd);
    EXPECT_EQ(GetInt(obj, u"Int"), 42);
  }
  // The raw clients' objects went with their connections.
  EXPECT_TRUE(WaitUntil([obj] { return GetInt(obj, u"Live") == 1; }));
  obj->Release();
}

TEST_F(Activation, ClientThatGoesAwayLeavesNoObjectsBehind) {
  IDispatch *obj = Started();
  ASSERT_NE(obj, nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IDispatch *mine = nullptr;
    VARIANT r;
    if (Create(&mine) != S_OK) _exit(1);
    for (int k = 0; k < 3; k++) Call(mine, u"Child", DISPATCH_METHOD, {}, {}, &r);
    // Five are expected: the parent's object, this client's own, and one from each of the three
    // Child calls.
    _exit(GetInt(mine, u"Live") == 5 ? 0 : 2);  // no Release: the process just ends
  }
  int status = -1;
  EXPECT_TRUE(WaitChild(child, &status)) << "the client did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The server learns of the lost client in its own time, so the count is polled until only the
  // parent's object is left.
  EXPECT_TRUE(WaitUntil([obj] { return GetInt(obj, u"Live") == 1; }));
  obj->Release();
}

TEST_F(Activation, PeerOfAnotherUserIsRefused) {
  IDispatch *obj = Started();
  ASSERT_NE(obj, nullptr);
  const uid_t other = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  // Let the other user reach the endpoint, so only the server's own check can stop it.
  ASSERT_EQ(chmod(home_.dir().c_str(), 0711), 0);
  // 0711 lets others pass through the directory without listing it. Connecting to the socket needs
  // write permission on it, hence 0777 on the next line.
  ASSERT_EQ(chmod(home_.RunDir().c_str(), 0711), 0);
  ASSERT_EQ(chmod(home_.SocketPath().c_str(), 0777), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 'c': connected and closed unanswered; 'a': answered (the fault); 's': neither answered
    // nor closed (a fault too); 'u'/'n': setup failed.
    char verdict = 'u';
    // The group goes first: once the process has given up root's uid it may no longer change its
    // group.
    if (setgid(other) == 0 && setuid(other) == 0 && getuid() == other) {
      int fd = home_.RawConnect();
      verdict = 'n';
      if (fd >= 0) {
        wire::SendAll(fd, CreateFrame());
        wire::Message reply;
        pollfd answer = {fd, POLLIN, 0};
        // A closed connection also wakes poll. RecvFrame then tells the two apart: a whole frame
        // is 'a', anything else 'c'. The result of SendAll is not used, since the server may close
        // before the frame is out.
        if (poll(&answer, 1, 20000) != 1)
          verdict = 's';
        else
          verdict = wire::RecvFrame(fd, &reply) == wire::RecvResult::kOk ? 'a' : 'c';
      }
    }
    if (write(out[1], &verdict, 1) != 1) _exit(1);
    _exit(0);
  }
  close(out[1]);
  char verdict = 0;
  EXPECT_EQ(ReadWithin(out[0], &verdict, 1), 1u);
  close(out[0]);
  int status = 0;
  EXPECT_TRUE(WaitChild(child, &status)) << "the other user's client did not end";
  // Back to owner only before the checks go on, as activation refuses a run directory that others
  // can enter.
  chmod(home_.RunDir().c_str(), 0700);
  chmod(home_.dir().c_str(), 0700);
  EXPECT_EQ(verdict, 'c')
      << "u: could not become uid 65534, n: could not connect, a: served, s: left open unanswered";
  EXPECT_EQ(GetInt(obj, u"Int"), 42);
  // The same raw client as ourselves is served.
  int fd = home_.RawConnect();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(wire::SendAll(fd, CreateFrame()));
  wire::Message reply;
  // The control: the same frame is answered for our own uid, so the refusal above came from the
  // user and not from the request.
  EXPECT_EQ(wire::RecvFrame(fd, &reply), wire::RecvResult::kOk);
  close(fd);
  obj->Release();
}

TEST_F(Activation, RunDirectoryThatIsNotPrivateIsRefused) {
  home_.RegisterTestServer();
  std::string run = home_.RunDir();
  std::string elsewhere = home_.dir() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char *what;
    std::function<void()> make;
  } cases[] = {
      {"mode 0755", [&] { mkdir(run.c_str(), 0755), chmod(run.c_str(), 0755); }},
      {"mode 0701", [&] { mkdir(run.c_str(), 0701), chmod(run.c_str(), 0701); }},
      {"a plain file",
       [&] {
         FILE *f = fopen(run.c_str(), "w");
         if (f) fclose(f);
       }},
      {"a symbolic link", [&] { (void)symlink(elsewhere.c_str(), run.c_str()); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rmdir(run.c_str());
    unlink(run.c_str());
    c.make();
    IDispatch *obj = nullptr;
    EXPECT_EQ(Create(&obj), E_ACCESSDENIED);
    DWORD cookie = 0;
    EXPECT_EQ(RegisterTestFactory(&cookie), E_ACCESSDENIED);
  }
  rmdir(run.c_str());
  unlink(run.c_str());
}

TEST_F(Activation, ServerStartedByHandServesAndQuitCleansUp) {
  home_.RegisterTestServer();
  std::string path = TestHome::TestServerPath();
  char *argv[] = {&path[0], nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t input;  // nothing on its standard input, as activation gives
  posix_spawn_file_actions_init(&input);
  posix_spawn_file_actions_addopen(&input, 0, "/dev/null", O_RDONLY, 0);
  // posix_spawn returns the error number itself, so 0 is success and errno is not consulted.
  int spawned = posix_spawn(&pid, path.c_str(), &input, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&input);
  ASSERT_EQ(spawned, 0);
  home_.Track(pid);
  // Creating an object earlier could find no server yet and start a second one beside this.
  ASSERT_TRUE(WaitUntil([&] { return home_.PidFromFile() == pid; }));
  IDispatch *obj = nullptr;
  ASSERT_EQ(Create(&obj), S_OK);
  EXPECT_EQ(GetInt(obj, u"Pid"), pid);
  EXPECT_EQ(Call(obj, u"Quit", DISPATCH_METHOD), S_OK);  // answered before the loop ends
  int status = -1;
  ASSERT_TRUE(WaitChild(pid, &status)) << "Quit did not end the server";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st;
  // A stat that fails shows the file is gone; both the pid file and the socket must be removed by
  // a normal end.
  EXPECT_NE(stat(home_.PidPath().c_str(), &st), 0);
  EXPECT_NE(stat(home_.SocketPath().c_str(), &st), 0);
  EXPECT_EQ(Call(obj, u"Int", DISPATCH_METHOD), kUnavailable);
  obj->Release();
}

TEST_F(Activation, SecondServerOnALiveEndpointIsRefused) {
  IDispatch *obj = Started();
  ASSERT_NE(obj, nullptr);
  DWORD cookie = 0;
  EXPECT_TRUE(FAILED(RegisterTestFactory(&cookie)));
  EXPECT_EQ(GetInt(obj, u"Int"), 42);
  obj->Release();
}

// A server on its way out: it takes one connection, stops listening, and drops the connection
// unanswered. The client must not report that as the outcome of its activation.
TEST_F(Activation, ServerClosingDownDuringActivationLeadsToAFreshServer) {
  home_.RegisterTestServer();
  // No server has run yet to make the directory, so the test makes it, private as activation
  // requires.
  ASSERT_EQ(mkdir(home_.RunDir().c_str(), 0700), 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string path = home_.SocketPath();
  // The extra byte copies the terminating null. The path with it has to fit into sun_path.
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  // The order matters: the listener and its file go before the connection is dropped, so when the
  // client sees the drop there is nothing left to connect to and it must start a new server.
  std::thread closing([listener, path] {
    int fd = accept(listener, nullptr, nullptr);
    close(listener);
    unlink(path.c_str());
    close(fd);
  });
  IDispatch *obj = nullptr;
  // Not an ASSERT: leaving the test here would destroy a thread not yet joined, which ends the
  // whole process.
  EXPECT_EQ(Create(&obj), S_OK);
  closing.join();
  if (obj) {
    int pid = GetInt(obj, u"Pid");
    home_.Track(pid);
    EXPECT_NE(pid, getpid());
    obj->Release();
  }
}

// Links of the descriptors a process holds open ("/dev/null", "pipe:[1234]", ...), by number.
std::map<int, std::string> OpenDescriptors(int pid) {
  std::map<int, std::string> fds;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(dir.c_str());
  // A process that is gone or may not be read gives an empty map, so callers should check for
  // that.
  if (!d) return fds;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[512];
    // readlink adds no terminating null, so the string is built from the returned length. A
    // descriptor closed since the listing gives -1 and is left out.
    ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n >= 0) fds[atoi(e->d_name)] = std::string(target, n);
  }
  closedir(d);
  return fds;
}

TEST_F(Activation, StartedServerInheritsNoneOfTheClientsDescriptors) {
  // What a client may hold open without close-on-exec: a file and both ends of a pipe.
  std::string probe = home_.dir() + "/probe";
  int file = open(probe.c_str(), O_CREAT | O_RDWR, 0600);
  int ends[2];
  ASSERT_GE(file, 0);
  ASSERT_EQ(pipe(ends), 0);
  std::map<int, std::string> mine = OpenDescriptors(getpid());
  // Both ends of a pipe show the same link text, so this one string finds either of them in the
  // server.
  std::string pipeLink = mine[ends[0]];
  ASSERT_EQ(pipeLink.compare(0, 5, "pipe:"), 0);

  IDispatch *obj = Started();
  ASSERT_NE(obj, nullptr);
  std::map<int, std::string> theirs = OpenDescriptors(GetInt(obj, u"Pid"));
  ASSERT_FALSE(theirs.empty());
  // A missing descriptor yields an empty string from the map, which differs from /dev/null and so
  // fails as well.
  for (int fd = 0; fd <= 2; fd++) EXPECT_EQ(theirs[fd], "/dev/null") << fd;
  for (const auto &fd : theirs) {
    EXPECT_NE(fd.second, probe) << fd.first;
    EXPECT_NE(fd.second, pipeLink) << fd.first;
    // Besides the standard streams, only what the server made itself (its sockets, its
    // wake-up eventfd): no file, and no pipe, not even the readiness pipe, closed once it
    // listens.
    if (fd.first > 2) {
      bool own =
          fd.second.compare(0, 7, "socket:") == 0 || fd.second.compare(0, 11, "anon_inode:") == 0;
      EXPECT_TRUE(own) << fd.first << " -> " << fd.second;
    }
  }
  obj->Release();
  close(file);
  close(ends[0]);
  close(ends[1]);
}

// Shared between the test and its callback, and set to 0 by the test before it serves.
int g_ticks = 0;
void CountTicks(void *) {
  // Stops the loop from inside its own callback on the third tick. The test then expects exactly
  // 3, so no tick may follow the stop.
  if (++g_ticks == 3) OleStopServing();
}

TEST_F(Activation, ServeLoopTicksStopsAndRevokeCleansUp) {
  DWORD cookie = 0;
  ASSERT_EQ(RegisterTestFactory(&cookie), S_OK);
  EXPECT_EQ(home_.PidFromFile(), getpid());
  g_ticks = 0;
  EXPECT_EQ(OleServe(5, CountTicks, nullptr), S_OK);
  EXPECT_EQ(g_ticks, 3);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  struct stat st;
  EXPECT_NE(stat(home_.SocketPath().c_str(), &st), 0);
  EXPECT_NE(stat(home_.PidPath().c_str(), &st), 0);
  EXPECT_EQ(OleServe(0, nullptr, nullptr), E_UNEXPECTED);  // nothing to serve
}

}  // namespace
}  // namespace transport_test
