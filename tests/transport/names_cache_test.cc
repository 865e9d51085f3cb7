// The proxy keeps what a one-name lookup resolved to, per type of object and connection, so a
// late-bound call costs one round trip: what is kept, what never is, and the two protocol
// versions meeting each other in both directions.
#include "platform/com/codec.h"
#include "platform/com/io.h"
#include "platform/com/stub.h"
#include "platform/com/transport.h"
#include "platform/portable/ref_counted.h"
#include "platform/server.h"
#include "platform/testing.h"
#include "tests/transport/helpers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace transport_test {
namespace {

const CLSID kClsid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
const HRESULT kUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

std::atomic<int> g_lookups{0};  // GetIDsOfNames calls that reached a served object

// Members Get (1), Child (2: an object of the same type), Other (3: an object of type 8);
// Child has the named parameter "Speed" (1). Names compare ignoring case, as a server's do.
class Counted final : public RefCounted<IDispatch> {
 public:
  explicit Counted(DWORD type) : type_(type) {}
  DWORD type() const { return type_; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    return QueryAs(riid, IID_IDispatch, ppv);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID,
                                          DISPID *ids) override {
    g_lookups++;
    static const char *const kNames[] = {"Get", "Child", "Other"};
    HRESULT hr = S_OK;
    for (UINT k = 0; k < count; k++) {
      ids[k] = DISPID_UNKNOWN;
      for (int m = 0; m < 3 && k == 0; m++)
        if (Same(names[k], kNames[m])) ids[k] = m + 1;
      if (k > 0 && ids[0] == 2 && Same(names[k], "Speed")) ids[k] = 1;
      if (ids[k] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *result,
                                   EXCEPINFO *, UINT *) override {
    if (!result) return S_OK;
    VariantInit(result);
    if (id == 2 || id == 3) {
      result->vt = VT_DISPATCH;
      result->pdispVal = new Counted(id == 2 ? type_ : 8);
    }
    return S_OK;
  }

 private:
  static bool Same(const OLECHAR *a, const char *b) {
    for (; *a && *b; a++, b++)
      if ((*a | 0x20) != (*b | 0x20)) return false;
    return *a == 0 && *b == 0;
  }
  DWORD type_;
};

DWORD TypeOfCounted(IDispatch *obj) { return static_cast<Counted *>(obj)->type(); }

HRESULT Lookup(IDispatch *obj, std::vector<std::u16string> names, DISPID *ids) {
  std::vector<LPOLESTR> ptrs;
  for (auto &n : names) ptrs.push_back(&n[0]);
  return obj->GetIDsOfNames(IID_NULL, ptrs.data(), static_cast<UINT>(ptrs.size()), 0, ids);
}

IDispatch *Fetch(IDispatch *obj, const char16_t *member) {
  VARIANT r;
  EXPECT_EQ(Call(obj, member, DISPATCH_METHOD, {}, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_DISPATCH);
  return r.vt == VT_DISPATCH ? r.pdispVal : nullptr;
}

// A stub thread serving a Counted of type `type` (0: the server names no types) to a proxy.
class Served {
 public:
  explicit Served(DWORD type, int serverVersion = 0) {
    PlatformTestSetServerVersion(serverVersion);
    OleSetTypeIds(type ? TypeOfCounted : nullptr);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    serverFd_ = sv[1];
    served_ = new Counted(type);
    int fd = sv[1];
    IDispatch *served = served_;
    thread_ = std::thread([fd, served] { ComServeConnection(fd, served); });
    connected_ = ComConnectClient(sv[0], kClsid, &obj_);
  }
  ~Served() {
    if (obj_) obj_->Release();
    ComDropAllConnections();
    thread_.join();
    served_->Release();
    OleSetTypeIds(nullptr);
    PlatformTestSetServerVersion(0);
  }
  HRESULT connected() const { return connected_; }
  IDispatch *obj() const { return obj_; }
  // Ends the connection from the server's side, as a server that exits does.
  void Hangup() { shutdown(serverFd_, SHUT_WR); }

 private:
  int serverFd_ = -1;
  Counted *served_ = nullptr;
  IDispatch *obj_ = nullptr;
  HRESULT connected_ = E_FAIL;
  std::thread thread_;
};

class NamesCache : public ::testing::Test {
 protected:
  void SetUp() override {
    OleInitialize(nullptr);
    g_lookups = 0;
  }
  void TearDown() override { OleUninitialize(); }
};

TEST_F(NamesCache, OneNameIsAskedOncePerTypeOnAConnection) {
  Served s(5);
  ASSERT_EQ(s.connected(), S_OK);
  DISPID id = 0;
  for (int k = 0; k < 3; k++) {
    ASSERT_EQ(Lookup(s.obj(), {u"Child"}, &id), S_OK);
    EXPECT_EQ(id, 2);
  }
  EXPECT_EQ(g_lookups, 1);
  // Another object of the same type answers from what the first resolved.
  IDispatch *child = Fetch(s.obj(), u"Child");
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(Lookup(child, {u"Child"}, &id), S_OK);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(g_lookups, 1);  // the Fetch's own lookup of Child came from the cache too
  // The name as asked is the key: another spelling is asked once of the server.
  ASSERT_EQ(Lookup(child, {u"CHILD"}, &id), S_OK);
  ASSERT_EQ(Lookup(child, {u"CHILD"}, &id), S_OK);
  EXPECT_EQ(g_lookups, 2);
  // An object of another type asks again.
  IDispatch *other = Fetch(s.obj(), u"Other");
  ASSERT_NE(other, nullptr);
  int before = g_lookups;
  ASSERT_EQ(Lookup(other, {u"Child"}, &id), S_OK);
  EXPECT_EQ(g_lookups, before + 1);
  other->Release();
  child->Release();
}

// Failed lookups and lookups with named arguments reach the server every time, as do the
// lookups on objects whose server names no type.
TEST_F(NamesCache, WhatIsNeverKept) {
  struct Case {
    const char *what;
    DWORD type;
    std::vector<std::u16string> names;
    HRESULT hr;
  } cases[] = {
      {"unknown name", 5, {u"Nope"}, DISP_E_UNKNOWNNAME},
      {"named arguments", 5, {u"Child", u"Speed"}, S_OK},
      {"unknown named argument", 5, {u"Child", u"Colour"}, DISP_E_UNKNOWNNAME},
      {"no type", 0, {u"Get"}, S_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Served s(c.type);
    ASSERT_EQ(s.connected(), S_OK);
    g_lookups = 0;
    DISPID ids[2] = {0, 0};
    for (int k = 0; k < 3; k++) EXPECT_EQ(Lookup(s.obj(), c.names, ids), c.hr);
    EXPECT_EQ(g_lookups, 3);
  }
}

TEST_F(NamesCache, DiesWithTheConnection) {
  DISPID id = 0;
  {
    Served s(5);
    ASSERT_EQ(Lookup(s.obj(), {u"Get"}, &id), S_OK);
  }
  Served s(5);
  ASSERT_EQ(Lookup(s.obj(), {u"Get"}, &id), S_OK);
  EXPECT_EQ(g_lookups, 2);
}

// A server that has closed the connection fails the lookup, cached or not, as a lookup that
// went over the wire would: the program's messages name the same step as before.
TEST_F(NamesCache, ClosedConnectionFailsACachedLookup) {
  Served s(5);
  DISPID id = 0;
  ASSERT_EQ(Lookup(s.obj(), {u"Get"}, &id), S_OK);
  s.Hangup();
  EXPECT_EQ(Lookup(s.obj(), {u"Get"}, &id), kUnavailable);
  EXPECT_EQ(Lookup(s.obj(), {u"Get"}, &id), kUnavailable);
}

// A new proxy meeting a server that knows only version 1: the offer is declined, calls work,
// and every lookup goes to the server.
TEST_F(NamesCache, NewClientOldServer) {
  Served s(5, wire::kVersion);
  ASSERT_EQ(s.connected(), S_OK);
  DISPID id = 0;
  for (int k = 0; k < 2; k++) ASSERT_EQ(Lookup(s.obj(), {u"Get"}, &id), S_OK);
  IDispatch *child = Fetch(s.obj(), u"Child");
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(Lookup(child, {u"Get"}, &id), S_OK);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(g_lookups, 4);
  child->Release();
}

std::vector<uint8_t> Frame(const wire::Message &m) {
  std::vector<uint8_t> out;
  wire::EncodeFrame(m, &out);
  return out;
}

// A method call, wanting its result, of member `dispid` of the created object (1).
wire::Message InvokeOfCreated(DISPID dispid, uint8_t version = wire::kVersion) {
  wire::Message invoke;
  invoke.version = version;
  invoke.kind = wire::kInvoke;
  invoke.object = 1;
  invoke.dispid = dispid;
  invoke.flags = DISPATCH_METHOD;
  invoke.wantResult = true;
  return invoke;
}

// The client's end of a connection on which the new server serves a Counted of type 5 with
// type ids on; the test writes and reads the frames itself. A read gives up after 10 s, and the
// server is told the client has said all before it is waited for, so neither hangs a test.
class RawClient {
 public:
  RawClient() {
    OleSetTypeIds(TypeOfCounted);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0);
    timeval tv = {10, 0};
    setsockopt(sv_[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    served_ = new Counted(5);
    int fd = sv_[1];
    Counted *served = served_;
    thread_ = std::thread([this, fd, served] { verdict_ = ComServeConnection(fd, served); });
  }
  ~RawClient() {
    End();
    close(sv_[0]);
    served_->Release();
    OleSetTypeIds(nullptr);
  }
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool Send(const std::vector<uint8_t> &bytes) { return wire::SendAll(sv_[0], bytes); }
  wire::RecvResult Recv(wire::Message *m) { return wire::RecvFrame(sv_[0], m); }
  // Says the client has said all, waits for the server to end and gives what it ended with.
  HRESULT End() {
    if (thread_.joinable()) {
      shutdown(sv_[0], SHUT_WR);
      thread_.join();
    }
    return verdict_;
  }

 private:
  int sv_[2] = {-1, -1};
  Counted *served_ = nullptr;
  std::thread thread_;
  HRESULT verdict_ = E_FAIL;
};

// A client that knows only version 1 (raw frames) meets the new server: every reply is a
// version 1 frame, byte for byte what a version 1 server sends, with no type ids; a version 2
// frame before any offer is refused as a version 1 server refuses it.
TEST_F(NamesCache, OldClientNewServer) {
  RawClient c;
  wire::Message create;
  create.kind = wire::kCreate;
  create.clsid = kClsid;
  ASSERT_TRUE(c.Send(Frame(create)));
  wire::Message reply;
  ASSERT_EQ(c.Recv(&reply), wire::RecvResult::kOk);
  EXPECT_EQ(reply.version, wire::kVersion);
  EXPECT_EQ(reply.kind, wire::kCreated);
  EXPECT_EQ(reply.typeId, 0u);
  std::vector<uint8_t> created = {10, 0, 0, 0, 1, 0x81, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(Frame(reply), created);

  wire::Message invoke = InvokeOfCreated(2);  // Child
  ASSERT_TRUE(c.Send(Frame(invoke)));
  ASSERT_EQ(c.Recv(&reply), wire::RecvResult::kOk);
  EXPECT_EQ(reply.version, wire::kVersion);
  std::vector<uint8_t> child = {21, 0, 0, 0, 1, 0x83, 0, 0, 0, 0, 0, 0, 0,
                                0,  9, 0, 2, 0, 0,    0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Frame(reply), child);

  wire::Message early = invoke;
  early.version = wire::kTypedVersion;
  ASSERT_TRUE(c.Send(Frame(early)));
  EXPECT_EQ(c.End(), RPC_E_INVALID_DATA);
}

// The offer accepted: the answer and every later reply are version 2, and objects carry the
// server's type ids.
TEST_F(NamesCache, OfferAcceptedRepliesCarryTypes) {
  RawClient c;
  wire::Message offer;
  offer.kind = wire::kNames;
  offer.lcid = wire::kTypedVersion;
  wire::Message create;
  create.kind = wire::kCreate;
  create.clsid = kClsid;
  std::vector<uint8_t> out = Frame(offer);
  std::vector<uint8_t> more = Frame(create);
  out.insert(out.end(), more.begin(), more.end());
  ASSERT_TRUE(c.Send(out));
  wire::Message reply;
  ASSERT_EQ(c.Recv(&reply), wire::RecvResult::kOk);
  EXPECT_EQ(Frame(reply), std::vector<uint8_t>({10, 0, 0, 0, 2, 0x82, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(c.Recv(&reply), wire::RecvResult::kOk);
  EXPECT_EQ(Frame(reply),
            std::vector<uint8_t>({14, 0, 0, 0, 2, 0x81, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0}));
  ASSERT_TRUE(c.Send(Frame(InvokeOfCreated(3, wire::kTypedVersion))));  // Other
  ASSERT_EQ(c.Recv(&reply), wire::RecvResult::kOk);
  EXPECT_EQ(reply.version, wire::kTypedVersion);
  EXPECT_EQ(reply.result.vt, VT_DISPATCH);
  EXPECT_EQ(reply.result.i, 2);
  EXPECT_EQ(reply.result.typeId, 8u);
}

}  // namespace
}  // namespace transport_test
