// The serve loop in this process: work posted to it from other threads, and clients that
// misbehave (do not read, send half frames, hoard objects) without holding up the others.
#include "platform/com/codec.h"
#include "platform/com/io.h"
#include "platform/server.h"
#include "platform/testing.h"
#include "tests/transport/helpers.h"
#include "tests/transport/test_object.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace transport_test {
namespace {

class ServeLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    OleInitialize(nullptr);
    home_.RegisterTestServer();
    ASSERT_EQ(RegisterTestFactory(&cookie_), S_OK);
  }
  void TearDown() override {
    PlatformTestSetServerLimits(0, 0, 0);
    PlatformTestSetReplyLimit(0);
    if (cookie_) CoRevokeClassObject(cookie_);
    OleUninitialize();
  }

  TestHome home_;
  DWORD cookie_ = 0;
};

struct Record {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
};
Record g_record;

void Note(int tag) {
  g_record.order.push_back(tag);
  g_record.threads.push_back(std::this_thread::get_id());
}
void First(void *) { Note(1); }
void SecondAndStop(void *) {
  Note(2);
  OleStopServing();
}

// Work posted before the loop runs waits for it and runs in the order posted.
TEST_F(ServeLoop, PostedBeforeServingRunsInOrderOnceServing) {
  g_record = Record();
  std::thread poster([] {
    OlePostToServer(First, nullptr);
    OlePostToServer(SecondAndStop, nullptr);
  });
  poster.join();
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  EXPECT_EQ(g_record.order, (std::vector<int>{1, 2}));
  for (auto id : g_record.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A post wakes a loop that waits on an idle client with no tick: nothing else would end the
// poll, so without the wakeup OleServe never returns.
TEST_F(ServeLoop, PostFromAClientThreadWakesTheIdleLoop) {
  g_record = Record();
  LONG answered = 0;
  std::thread client([&] {
    OleInitialize(nullptr);
    IDispatch *obj = nullptr;
    if (CoCreateInstance(kTestClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                         reinterpret_cast<void **>(&obj)) == S_OK) {
      answered = GetInt(obj, u"Int");  // served by the loop on the test's thread
      OlePostToServer(First, nullptr);
      OlePostToServer(SecondAndStop, nullptr);
      obj->Release();
    } else {
      OlePostToServer(SecondAndStop, nullptr);
    }
    OleUninitialize();
  });
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  client.join();
  EXPECT_EQ(answered, 42);
  EXPECT_EQ(g_record.order, (std::vector<int>{1, 2}));
  for (auto id : g_record.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

void Stop(void *) { OleStopServing(); }

IDispatch *CreateTestObject() {
  IDispatch *obj = nullptr;
  CoCreateInstance(kTestClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                   reinterpret_cast<void **>(&obj));
  return obj;
}

// Serves on this thread while `client` runs on another, between that thread's own OLE
// initialisation and its request to stop serving.
void ServeWhile(const std::function<void()> &client) {
  std::thread clients([&] {
    OleInitialize(nullptr);
    client();
    OleUninitialize();
    OlePostToServer(Stop, nullptr);
  });
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  clients.join();
}

// Whether a new client is served: an object made and called.
bool ServesAnother() {
  IDispatch *obj = CreateTestObject();
  bool served = obj && GetInt(obj, u"Int") == 42;
  if (obj) obj->Release();
  return served;
}

// Creates an object on a raw connection; its id, 0 on failure.
uint32_t RawCreate(int fd) {
  wire::Message m;
  m.kind = wire::kCreate;
  m.clsid = kTestClsid;
  std::vector<uint8_t> out;
  wire::EncodeFrame(m, &out);
  wire::Message reply;
  if (!wire::SendAll(fd, out) || wire::RecvFrame(fd, &reply) != wire::RecvResult::kOk) return 0;
  return reply.object;
}

// An Echo of a long string: a call whose reply is as big as its request.
std::vector<uint8_t> BigEcho(uint32_t object) {
  wire::Message m;
  m.kind = wire::kInvoke;
  m.object = object;
  m.dispid = 11;  // Echo
  m.flags = DISPATCH_METHOD;
  m.wantResult = true;
  wire::Value v;
  v.vt = VT_BSTR;
  v.str.assign(200000, u'x');
  m.args.push_back(v);
  std::vector<uint8_t> out;
  wire::EncodeFrame(m, &out);
  return out;
}

// Whether fd's peer hangs up within the bound, without reading anything from fd.
bool HungUp(int fd) {
  pollfd p = {fd, 0, 0};
  return poll(&p, 1, 20000) == 1 && (p.revents & POLLHUP);
}

// A client that asks for big replies and never reads them, sending from a thread of its own
// (the server stops reading it once its replies back up).
class NonReader {
 public:
  explicit NonReader(int fd) : fd_(fd) {
    int small = 4096;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    uint32_t object = RawCreate(fd_);
    sender_ = std::thread([this, object] {
      for (int k = 0; k < 8; k++)
        if (!wire::SendAll(fd_, BigEcho(object))) break;
    });
  }
  ~NonReader() {
    shutdown(fd_, SHUT_RDWR);
    sender_.join();
    close(fd_);
  }
  int fd() const { return fd_; }
  // True once the first reply has begun to arrive: the server is sending to us.
  bool Answered() const {
    pollfd p = {fd_, POLLIN, 0};
    return poll(&p, 1, 20000) == 1;
  }

 private:
  int fd_;
  std::thread sender_;
};

// Serves while `closes` provokes the server into closing a connection of its own and reports
// whether it did; a new client is then served all the same.
void ExpectClosedAndOthersServed(const std::function<bool()> &closes) {
  bool closed = false, servingOn = false;
  ServeWhile([&] {
    closed = closes();
    servingOn = ServesAnother();
  });
  EXPECT_TRUE(closed);
  EXPECT_TRUE(servingOn);
}

// Another client's call is answered while a client that does not read is stuck with its
// replies: the stuck one is still connected when the other's answer arrives.
TEST_F(ServeLoop, ClientThatDoesNotReadHoldsUpNoOther) {
  bool answered = false, slowStillOpen = false;
  ServeWhile([&] {
    NonReader slow(home_.RawConnect());
    if (slow.Answered()) {
      answered = ServesAnother();
      pollfd p = {slow.fd(), 0, 0};
      slowStillOpen = poll(&p, 1, 0) == 0;  // no hang-up
    }
  });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(slowStillOpen);
}

// The reply to Fill(n) is an InvokeReply holding a VT_BSTR of n characters: version and kind,
// hr, argErr, the value (type, length, two bytes a character), no by-reference values, no
// exception (docs/wire-protocol.md).
size_t FillReplyPayload(size_t n) { return 2 + 4 + 4 + (2 + 4 + 2 * n) + 4 + 1; }
// A Child reply in version 2: the value is its type, object id and type id.
const size_t kChildReplyPayload = 2 + 4 + 4 + (2 + 4 + 4) + 4 + 1;

// A reply of exactly the limit goes; one byte over is answered with an exception naming the
// limit, the object the refused reply held is released, and the connection goes on.
TEST_F(ServeLoop, RepliesUpToTheLimitGoAndLargerOnesAreRefusedWithAnError) {
  struct Case {
    const char *what;
    const char16_t *member;
    LONG fill;     // Fill's argument; -1 for Child
    size_t limit;  // 0: the transport's own
    bool refused;
  } cases[] = {
      {"exactly the limit", u"Fill", 1000, FillReplyPayload(1000), false},
      {"one byte over", u"Fill", 1000, FillReplyPayload(1000) - 1, true},
      {"an object reply at the limit", u"Child", -1, kChildReplyPayload, false},
      {"an object reply one byte over", u"Child", -1, kChildReplyPayload - 1, true},
      {"3 MiB under the transport's own limit", u"Fill", 1500000, 0, false},
  };
  for (const Case &c : cases) {
    PlatformTestSetReplyLimit(c.limit);  // before the loop and its client start
    HRESULT hr = E_FAIL;
    std::u16string text, why;
    bool gotObject = false;
    LONG liveBefore = -1, liveAfter = -1, afterwards = -1;
    ServeWhile([&] {
      IDispatch *obj = CreateTestObject();
      if (!obj) return;
      liveBefore = GetInt(obj, u"Live");
      std::vector<VARIANT> args;
      if (c.fill >= 0) args.push_back(I4(c.fill));
      VARIANT result;
      VariantInit(&result);
      EXCEPINFO excep = {};
      hr = Call(obj, c.member, DISPATCH_METHOD, args, {}, &result, &excep);
      if (result.vt == VT_BSTR) text = Text(result.bstrVal);
      gotObject = result.vt == VT_DISPATCH && result.pdispVal;
      VariantClear(&result);
      why = Text(excep.bstrDescription);
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
      liveAfter = GetInt(obj, u"Live");
      afterwards = GetInt(obj, u"Int");
      obj->Release();
    });
    size_t limit = c.limit ? c.limit : wire::kMaxPayload;
    if (c.refused) {
      EXPECT_EQ(hr, DISP_E_EXCEPTION) << c.what;
      std::string expected =
          "The answer is too large to send: over the limit of " + std::to_string(limit) + " bytes";
      EXPECT_EQ(why, std::u16string(expected.begin(), expected.end())) << c.what;
      EXPECT_FALSE(gotObject) << c.what;
    } else {
      EXPECT_EQ(hr, S_OK) << c.what;
      if (c.fill >= 0) {
        EXPECT_EQ(text, std::u16string(static_cast<size_t>(c.fill), u'x')) << c.what;
      }
      EXPECT_EQ(gotObject, c.fill < 0) << c.what;
    }
    EXPECT_EQ(liveAfter, liveBefore) << c.what;  // no object is left behind in the server
    EXPECT_EQ(afterwards, 42) << c.what;         // the connection serves on
  }
}

// A connection whose replies do not move for the set time is closed; the server goes on.
TEST_F(ServeLoop, ConnectionThatDoesNotDrainIsClosed) {
  PlatformTestSetServerLimits(200, 0, 0);
  ExpectClosedAndOthersServed([&] {
    NonReader slow(home_.RawConnect());
    return slow.Answered() && HungUp(slow.fd());
  });
}

// Half frames held over all connections are bounded: past the bound the connection holding
// the most is closed, and the others are served.
TEST_F(ServeLoop, HalfFramesOverTheBoundCloseTheirConnection) {
  PlatformTestSetServerLimits(0, 512 * 1024, 0);
  ExpectClosedAndOthersServed([&] {
    int fd = home_.RawConnect();
    // A frame that declares 1000000 bytes of payload, and 700000 of them.
    std::vector<uint8_t> half(4 + 700000, 0);
    uint32_t len = 1000000;
    memcpy(half.data(), &len, 4);
    half[4] = wire::kVersion;
    half[5] = wire::kNames;
    std::thread sender([fd, &half] { wire::SendAll(fd, half); });
    bool closed = HungUp(fd);
    shutdown(fd, SHUT_RDWR);
    sender.join();
    close(fd);
    return closed;
  });
}

// Past the objects a connection may hold, a call that would hand out one more fails with
// E_OUTOFMEMORY; releasing one makes room again.
TEST_F(ServeLoop, ObjectsOverTheBoundAreOutOfMemory) {
  PlatformTestSetServerLimits(0, 0, 3);
  std::vector<HRESULT> got;
  LONG after = 0;
  ServeWhile([&] {
    IDispatch *obj = CreateTestObject();  // the first object
    if (!obj) return;
    std::vector<VARIANT> children(4);
    for (VARIANT &c : children) got.push_back(Call(obj, u"Child", DISPATCH_METHOD, {}, {}, &c));
    VariantClear(&children[0]);  // releases one
    got.push_back(Call(obj, u"Child", DISPATCH_METHOD, {}, {}, &children[0]));
    after = GetInt(obj, u"Int");
    for (VARIANT &c : children) VariantClear(&c);
    obj->Release();
  });
  EXPECT_EQ(got, (std::vector<HRESULT>{S_OK, S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY, S_OK}));
  EXPECT_EQ(after, 42);
}

// A server on its way out removes its endpoint's files only while they are its own: a
// successor that has already taken the endpoint keeps its socket and pid file.
TEST_F(ServeLoop, RevokeLeavesASuccessorsFilesAlone) {
  std::string socketPath = home_.SocketPath();
  ASSERT_EQ(unlink(socketPath.c_str()), 0);
  int successor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(successor, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  struct stat before;
  ASSERT_EQ(lstat(socketPath.c_str(), &before), 0);
  std::ofstream(home_.PidPath()) << "1\n";
  EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
  cookie_ = 0;
  struct stat after;
  ASSERT_EQ(lstat(socketPath.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(home_.PidFromFile(), 1);
  unlink(home_.PidPath().c_str());
  close(successor);
}

// The pid file's temporary is never written through a symbolic link planted where one might
// go: each temporary is a fresh name made with O_EXCL, so the link is passed by, its target
// never made, and the pid file is written all the same.
TEST(ServeLoopFiles, PidFileTemporaryIsNeverFollowed) {
  TestHome home;
  ASSERT_EQ(mkdir(home.RunDir().c_str(), 0700), 0);
  std::string target = home.dir() + "/target";
  ASSERT_EQ(symlink(target.c_str(), (home.PidPath() + ".tmp").c_str()), 0);
  DWORD cookie = 0;
  ASSERT_EQ(RegisterTestFactory(&cookie), S_OK);
  struct stat st;
  EXPECT_NE(lstat(target.c_str(), &st), 0);
  EXPECT_EQ(home.PidFromFile(), getpid());
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// Descriptors a process has open below `limit` (any above it were inherited).
int OpenDescriptors(int pid, int limit) {
  DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.' && atoi(e->d_name) < limit) n++;
  closedir(d);
  return n;
}

// User and system CPU time of a process, in clock ticks.
long CpuTicks(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  size_t paren = line.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream rest(line.substr(paren + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && rest >> field; k++) {
    if (k == 14) utime = atol(field.c_str());
    if (k == 15) stime = atol(field.c_str());
  }
  return utime + stime;
}

// The sanitizers' runtime opens descriptors of its own (a pipe to probe memory before it
// reports), so a server built with them cannot be run at its descriptor limit.
#if defined(__SANITIZE_ADDRESS__)
const bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif
#else
const bool kSanitized = false;
#endif

// A server out of descriptors keeps serving the connections it has without spinning on the
// listener, and takes the waiting client once a connection closes.
TEST(ServeLoopDescriptors, OutOfDescriptorsWaitsForOneToCloseWithoutSpinning) {
  if (kSanitized) GTEST_SKIP() << "a sanitized server needs descriptors beyond its limit";
  const int kLimit = 24;
  TestHome home;
  home.RegisterTestServer();
  std::string path = TestHome::TestServerPath();
  pid_t pid = fork();
  if (pid == 0) {
    rlimit lim = {kLimit, kLimit};
    setrlimit(RLIMIT_NOFILE, &lim);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0) _exit(126);
    close(null);
    execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  home.Track(pid);
  ASSERT_TRUE(WaitUntil([&] { return home.PidFromFile() == pid; }));
  auto dial = [&] {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string sock = home.SocketPath();
    memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    return fd;
  };
  // Clients, each answered, until the server holds every descriptor it may.
  std::vector<int> held;
  while (OpenDescriptors(pid, kLimit) < kLimit && held.size() < size_t(kLimit)) {
    held.push_back(dial());
    ASSERT_NE(RawCreate(held.back()), 0u);
  }
  ASSERT_EQ(OpenDescriptors(pid, kLimit), kLimit);
  // One more: the kernel queues it, the server cannot take it yet.
  int waiting = dial();
  timeval bound = {30, 0};  // a server that never takes it fails the test, not hangs it
  setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  wire::Message m;
  m.kind = wire::kCreate;
  m.clsid = kTestClsid;
  std::vector<uint8_t> create;
  wire::EncodeFrame(m, &create);
  ASSERT_TRUE(wire::SendAll(waiting, create));
  long before = CpuTicks(pid);
  usleep(500 * 1000);  // a spinning server burns most of this; a waiting one none of it
  long spent = CpuTicks(pid) - before;
  EXPECT_LT(spent, 15) << "clock ticks of CPU in half a second at the descriptor limit";
  EXPECT_NE(RawCreate(held[1]), 0u);  // the connections it has are still served
  close(held[0]);
  wire::Message reply;
  EXPECT_EQ(wire::RecvFrame(waiting, &reply), wire::RecvResult::kOk);
  EXPECT_EQ(reply.kind, wire::kCreated);
  close(waiting);
  for (size_t k = 1; k < held.size(); k++) close(held[k]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace transport_test
