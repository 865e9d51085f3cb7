// The two ends one at a time against a raw peer: what the stub does with bad input, and what
// the proxy does when its server breaks or vanishes.
#include "platform/call_bound.h"
#include "platform/com/codec.h"
#include "platform/com/io.h"
#include "platform/com/transport.h"
#include "tests/transport/helpers.h"
#include "tests/transport/test_object.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace transport_test {
namespace {

const HRESULT kUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

std::vector<uint8_t> Encode(const wire::Message &m) {
  std::vector<uint8_t> out;
  wire::EncodeFrame(m, &out);
  return out;
}

// A stub serving a test object on one end of a socket pair; the test holds the other end raw.
class RawClient : public ::testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    fd_ = sv[0];
    obj_ = NewTestObject();
    live_ = g_liveObjects;
    int serverFd = sv[1];
    IDispatch *obj = obj_;
    result_ = std::async(std::launch::async,
                         [serverFd, obj] { return ComServeConnection(serverFd, obj); });
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    if (result_.valid()) result_.wait();
    obj_->Release();
  }
  // Serves with the test's end closed once the bytes are written; the stub's verdict.
  HRESULT SendAndClose(const std::vector<uint8_t> &bytes) {
    EXPECT_TRUE(wire::SendAll(fd_, bytes));
    shutdown(fd_, SHUT_WR);
    return Verdict();
  }
  HRESULT Verdict() {
    EXPECT_EQ(result_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return result_.get();
  }
  uint32_t Create() {
    wire::Message m;
    m.kind = wire::kCreate;
    m.clsid = kTestClsid;
    EXPECT_TRUE(wire::SendAll(fd_, Encode(m)));
    wire::Message reply;
    EXPECT_EQ(wire::RecvFrame(fd_, &reply), wire::RecvResult::kOk);
    EXPECT_EQ(reply.kind, wire::kCreated);
    return reply.object;
  }

  int fd_ = -1;
  IDispatch *obj_ = nullptr;
  int live_ = 0;
  std::future<HRESULT> result_;
};

TEST_F(RawClient, OrderlyCloseReleasesEveryObjectOfTheConnection) {
  uint32_t a = Create();
  uint32_t b = Create();
  EXPECT_NE(a, b);
  wire::Message invoke;
  invoke.kind = wire::kInvoke;
  invoke.object = a;
  invoke.dispid = 9;  // Child
  invoke.flags = DISPATCH_METHOD;
  invoke.wantResult = true;
  ASSERT_TRUE(wire::SendAll(fd_, Encode(invoke)));
  wire::Message reply;
  ASSERT_EQ(wire::RecvFrame(fd_, &reply), wire::RecvResult::kOk);
  ASSERT_EQ(reply.result.vt, VT_DISPATCH);
  EXPECT_EQ(g_liveObjects, live_ + 1);
  EXPECT_EQ(SendAndClose({}), S_OK);
  EXPECT_EQ(g_liveObjects, live_);
}

TEST_F(RawClient, UnknownObjectIdsGetAnErrorReplyAndServingGoesOn) {
  wire::Message invoke;
  invoke.kind = wire::kInvoke;
  invoke.object = 12345;
  invoke.dispid = 3;
  ASSERT_TRUE(wire::SendAll(fd_, Encode(invoke)));
  wire::Message reply;
  ASSERT_EQ(wire::RecvFrame(fd_, &reply), wire::RecvResult::kOk);
  EXPECT_EQ(reply.kind, wire::kInvokeReply);
  EXPECT_EQ(reply.hr, RPC_E_DISCONNECTED);
  wire::Message names;
  names.kind = wire::kNames;
  names.object = 12345;
  names.names = {u"Int", u"Add"};
  ASSERT_TRUE(wire::SendAll(fd_, Encode(names)));
  ASSERT_EQ(wire::RecvFrame(fd_, &reply), wire::RecvResult::kOk);
  EXPECT_EQ(reply.hr, RPC_E_DISCONNECTED);
  EXPECT_EQ(reply.dispids, (std::vector<int32_t>{DISPID_UNKNOWN, DISPID_UNKNOWN}));
  EXPECT_NE(Create(), 0u);
}

// Each of these ends the connection as a protocol fault, whatever came before it.
TEST(StubBadInput, MalformedFramesCloseTheConnection) {
  wire::Message good;
  good.kind = wire::kCreate;
  std::vector<uint8_t> create = Encode(good);
  wire::Message reply;
  reply.kind = wire::kCreated;
  wire::Message release;
  release.kind = wire::kRelease;
  release.object = 999;
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"oversize header", {0x01, 0x00, 0x00, 0x20}},
      {"unknown kind", {2, 0, 0, 0, wire::kVersion, 0x66}},
      {"wrong version", {2, 0, 0, 0, 0x7F, wire::kCreate}},
      {"truncated create", {6, 0, 0, 0, wire::kVersion, wire::kCreate, 1, 2, 3, 4}},
      {"bad variant type",
       {27,
        0,
        0,
        0,
        wire::kVersion,
        wire::kInvoke,
        1,
        0,
        0,
        0,
        3,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        1,
        0,
        1,
        0,
        0,
        0,
        0,
        1,
        0,
        0,
        0,
        VT_DATE,
        0}},
      {"a reply kind", Encode(reply)},
      {"release of an unknown id", Encode(release)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    IDispatch *obj = NewTestObject();
    int live = g_liveObjects;
    int serverFd = sv[1];
    auto result = std::async(std::launch::async,
                             [serverFd, obj] { return ComServeConnection(serverFd, obj); });
    std::vector<uint8_t> bytes = create;  // an object is held when the fault comes
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    ASSERT_TRUE(wire::SendAll(sv[0], bytes));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), RPC_E_INVALID_DATA);
    EXPECT_EQ(g_liveObjects, live);
    obj->Release();
    close(sv[0]);
  }
}

// A fake server that answers the activation as a version 1 server does (the client's version
// offer is a call on an object it does not hold), then does what `after` says with the next
// request.
class FakeServer {
 public:
  explicit FakeServer(std::function<void(int fd)> after) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    client_ = sv[0];
    int fd = sv[1];
    thread_ = std::thread([fd, after] {
      wire::Message m;
      if (wire::RecvFrame(fd, &m) == wire::RecvResult::kOk && m.kind == wire::kNames) {
        wire::Message declined;
        declined.kind = wire::kNamesReply;
        declined.hr = RPC_E_DISCONNECTED;
        wire::SendAll(fd, Encode(declined));
      }
      if (wire::RecvFrame(fd, &m) == wire::RecvResult::kOk) {
        wire::Message reply;
        reply.kind = wire::kCreated;
        reply.object = 1;
        wire::SendAll(fd, Encode(reply));
        after(fd);
      }
      close(fd);
    });
  }
  ~FakeServer() { thread_.join(); }
  int client() const { return client_; }

 private:
  int client_;
  std::thread thread_;
};

void ReadOneRequest(int fd) {
  wire::Message m;
  wire::RecvFrame(fd, &m);
}

TEST(ProxyBrokenServer, ConnectionLostDuringACallIsServerUnavailable) {
  OleInitialize(nullptr);
  FakeServer server(ReadOneRequest);  // reads the call, closes without answering
  IDispatch *obj = nullptr;
  ASSERT_EQ(ComConnectClient(server.client(), kTestClsid, &obj), S_OK);
  EXPECT_EQ(Call(obj, u"Int", DISPATCH_METHOD), kUnavailable);
  EXPECT_EQ(Call(obj, u"Int", DISPATCH_METHOD), kUnavailable);
  EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr), kUnavailable);
  obj->Release();
  OleUninitialize();
}

// A proxy whose object the server does not hold (here the activation reply names an id the
// stub behind it never gave out) is told the object is disconnected, by name and by call.
TEST(ProxyBrokenServer, ObjectTheServerDoesNotHoldIsDisconnected) {
  OleInitialize(nullptr);
  IDispatch *served = NewTestObject();
  {
    FakeServer server([served](int fd) { ComServeConnection(dup(fd), served); });
    IDispatch *obj = nullptr;
    ASSERT_EQ(ComConnectClient(server.client(), kTestClsid, &obj), S_OK);
    std::u16string name = u"Int";
    LPOLESTR names[] = {&name[0]};
    DISPID id = 0;
    EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id), RPC_E_DISCONNECTED);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(obj->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              RPC_E_DISCONNECTED);
    obj->Release();
    OleUninitialize();
  }
  served->Release();
}

// A server that takes the call and never answers: the call fails once its time is up, and
// the connection is over (a late reply could not be matched to its call).
TEST(ProxyBrokenServer, UnansweredCallTimesOut) {
  OleInitialize(nullptr);
  setenv("OLE_CALL_TIMEOUT_MS", "100", 1);
  FakeServer server([](int fd) {
    ReadOneRequest(fd);
    char b;
    while (read(fd, &b, 1) > 0) {  // silent until the client hangs up
    }
  });
  IDispatch *obj = nullptr;
  ASSERT_EQ(ComConnectClient(server.client(), kTestClsid, &obj), S_OK);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(obj->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            RPC_E_TIMEOUT);
  EXPECT_EQ(obj->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            kUnavailable);
  unsetenv("OLE_CALL_TIMEOUT_MS");
  obj->Release();
  OleUninitialize();
}

// Under a CallBound a silent server is given up at the bound, or as soon as the bound's stop
// says so, however long the connection's own timeout (30 s here); calls outside it wait as
// before. The bound ends the connection as a timeout does.
std::atomic<bool> g_stopAsked{false};
bool StopAsked() { return g_stopAsked; }

TEST(ProxyBrokenServer, ABoundCallGivesUpAtItsBoundOrWhenStopped) {
  OleInitialize(nullptr);
  for (bool byStop : {false, true}) {
    FakeServer server([](int fd) {
      ReadOneRequest(fd);
      char b;
      while (read(fd, &b, 1) > 0) {  // silent until the client hangs up
      }
    });
    IDispatch *obj = nullptr;
    ASSERT_EQ(ComConnectClient(server.client(), kTestClsid, &obj), S_OK);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    g_stopAsked = false;
    std::thread stopper;
    if (byStop)
      stopper = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g_stopAsked = true;  // as a Ctrl-C would
      });
    {
      // By stop: a bound far beyond the test's own time limit, so only the stop can end it.
      CallBound bound(byStop ? 600000 : 100, StopAsked);
      EXPECT_EQ(obj->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
                RPC_E_TIMEOUT)
          << byStop;
    }
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(obj->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              kUnavailable);
    obj->Release();
  }
  OleUninitialize();
}

// A reply the proxy cannot take ends the connection: one of no known kind, and a well-formed
// answer in a protocol version the connection never agreed to (the server declined the offer).
TEST(ProxyBrokenServer, GarbledReplyIsInvalidDataThenUnavailable) {
  wire::Message later;
  later.kind = wire::kInvokeReply;
  later.version = wire::kTypedVersion;
  const std::vector<uint8_t> replies[] = {
      {3, 0, 0, 0, wire::kVersion, 0x42, 0},
      Encode(later),
  };
  for (const std::vector<uint8_t> &bytes : replies) {
    OleInitialize(nullptr);
    FakeServer server([bytes](int fd) {
      ReadOneRequest(fd);
      wire::SendAll(fd, bytes);
      ReadOneRequest(fd);
    });
    IDispatch *obj = nullptr;
    ASSERT_EQ(ComConnectClient(server.client(), kTestClsid, &obj), S_OK);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(obj->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              RPC_E_INVALID_DATA)
        << int(bytes[5]);
    EXPECT_EQ(obj->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              kUnavailable);
    obj->Release();
    OleUninitialize();
  }
}

TEST(ProxyLifetime, OnlyTheLastUninitializeDropsConnections) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  IDispatch *served = NewTestObject();
  int serverFd = sv[1];
  auto done = std::async(std::launch::async,
                         [serverFd, served] { return ComServeConnection(serverFd, served); });
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  ASSERT_EQ(OleInitialize(nullptr), S_FALSE);
  IDispatch *obj = nullptr;
  ASSERT_EQ(ComConnectClient(sv[0], kTestClsid, &obj), S_OK);
  EXPECT_EQ(ComOpenConnections(), 1);
  OleUninitialize();  // still one left
  EXPECT_EQ(GetInt(obj, u"Int"), 42);
  obj->Release();
  OleUninitialize();
  EXPECT_EQ(ComOpenConnections(), 0);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(done.get(), S_OK);
  served->Release();
}

// A client that ends with only OleUninitialize, its proxies never released: the runtime frees
// them and their connection, and the server sees the connection end and lets its objects go.
TEST(ProxyLifetime, LastUninitializeFreesTheProxiesStillHeld) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  IDispatch *served = NewTestObject();
  int live = g_liveObjects;
  int serverFd = sv[1];
  auto done = std::async(std::launch::async,
                         [serverFd, served] { return ComServeConnection(serverFd, served); });
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  IDispatch *obj = nullptr;
  ASSERT_EQ(ComConnectClient(sv[0], kTestClsid, &obj), S_OK);
  VARIANT child;
  VariantInit(&child);
  ASSERT_EQ(Call(obj, u"Child", DISPATCH_METHOD, {}, {}, &child), S_OK);
  ASSERT_EQ(child.vt, VT_DISPATCH);
  EXPECT_EQ(ComLiveProxies(), 2);
  EXPECT_EQ(g_liveObjects, live + 1);
  OleUninitialize();  // neither proxy released
  EXPECT_EQ(ComLiveProxies(), 0);
  EXPECT_EQ(ComOpenConnections(), 0);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(done.get(), S_OK);
  EXPECT_EQ(g_liveObjects, live);
  served->Release();
}

}  // namespace
}  // namespace transport_test
