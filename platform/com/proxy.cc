// The client side of the transport: a connection per server, and proxy IDispatch objects that
// turn each call into one request and one reply on it.
#include "platform/call_bound.h"
#include "platform/com/codec.h"
#include "platform/com/io.h"
#include "platform/com/marshal.h"
#include "platform/com/transport.h"
#include "platform/portable/clock.h"
#include "platform/portable/ref_counted.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace {

const HRESULT kServerUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
const char kCallTimeoutVar[] = "OLE_CALL_TIMEOUT_MS";
const int kDefaultCallTimeoutMs = 30000;  // far beyond any call a server answers in good health

HRESULT SendFailure(wire::SendResult r) {
  return r == wire::SendResult::kTimeout ? RPC_E_TIMEOUT : kServerUnavailable;
}

class Connection {
 public:
  // The time one call (its request out, its reply in) may take is fixed when the connection
  // is made; the socket's own timeouts wake a call that waits longer.
  explicit Connection(int fd)
      : fd_(fd), timeoutMs_(MillisecondsFromEnv(kCallTimeoutVar, kDefaultCallTimeoutMs)) {
    wire::SetSocketTimeouts(fd_, timeoutMs_);
  }
  ~Connection() {
    std::lock_guard<std::mutex> lock(mu_);
    Flush();
    CloseFd();
  }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // Sends req and waits for its reply, which must be of kind replyKind. A server that does not
  // answer in time ends the connection: a late reply could not be told from the next one.
  HRESULT Call(wire::Message req, uint8_t replyKind, wire::Message *reply) {
    std::unique_lock<std::mutex> lock(mu_);
    if (state_ != kOpen) {
      // The last OleUninitialize takes the initialisation lock and then this one, to drop
      // the connection: ask whether OLE is initialised only after letting go of this one.
      State state = state_;
      lock.unlock();
      return StateError(state);
    }
    req.version = version_;
    std::vector<uint8_t> out;
    out.swap(pending_);  // the releases waiting go first, in the same write
    if (!wire::EncodeFrame(req, &out)) {
      pending_.swap(out);  // a request no server would take is never sent
      return E_OUTOFMEMORY;
    }
    long long deadline = MonotonicMs() + timeoutMs_, bound;
    bool (*stop)();
    if (CurrentCallBound(&bound, &stop) && bound < deadline) deadline = bound;
    wire::SendResult sent = wire::Send(fd_, out, deadline);
    if (sent != wire::SendResult::kOk) return Break(SendFailure(sent));
    return Receive(replyKind, reply, deadline);
  }

  // The first exchange: a version offer and the Create request go out together, so agreeing
  // on the version costs no round trip of its own. A server that knows only version 1 answers
  // the offer as a call on an object it never handed out, and the connection stays at 1.
  HRESULT Open(REFCLSID clsid, wire::Message *created) {
    std::unique_lock<std::mutex> lock(mu_);
    if (state_ != kOpen) {
      State state = state_;
      lock.unlock();
      return StateError(state);
    }
    wire::Message offer;
    offer.kind = wire::kNames;
    offer.object = 0;
    offer.lcid = wire::kTypedVersion;
    wire::Message create;
    create.kind = wire::kCreate;
    create.clsid = clsid;
    std::vector<uint8_t> out;
    wire::EncodeFrame(offer, &out);
    wire::EncodeFrame(create, &out);
    long long deadline = MonotonicMs() + timeoutMs_;
    wire::SendResult sent = wire::Send(fd_, out, deadline);
    if (sent != wire::SendResult::kOk) return Break(SendFailure(sent));
    wire::Message answer;
    HRESULT hr = Receive(wire::kNamesReply, &answer, deadline, wire::kTypedVersion);
    if (FAILED(hr)) return hr;
    if (answer.hr == S_OK && answer.version >= wire::kTypedVersion && answer.dispids.empty())
      version_ = wire::kTypedVersion;
    return Receive(wire::kCreated, created, deadline);
  }

  // Answers a one-name lookup from the names this connection has already resolved for an
  // object of the same type. A connection its server has closed is noticed here as it would
  // be by a lookup that went to the server (one look at the socket, no waiting).
  bool Cached(uint32_t typeId, LCID lcid, const OLECHAR *name, DISPID *dispid, HRESULT *hr) {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != kOpen || typeId == 0) return false;
    auto it = names_.find(std::make_tuple(typeId, lcid, std::u16string(name)));
    if (it == names_.end()) return false;
    char byte;
    ssize_t k = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      *hr = Break(kServerUnavailable);
      return true;
    }
    *dispid = it->second;
    *hr = S_OK;
    return true;
  }

  void Remember(uint32_t typeId, LCID lcid, const OLECHAR *name, DISPID dispid) {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != kOpen || typeId == 0) return;
    names_[std::make_tuple(typeId, lcid, std::u16string(name))] = dispid;
  }

  // Sends a message that has no reply; a dead peer needs no release.
  // A message with no reply (a release) waits to go out with the next request, or with the
  // connection's end: the server still sees it before anything the client asks next, and a
  // command's release costs no wake-up of its own.
  void Post(wire::Message msg) {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != kOpen) return;
    msg.version = version_;
    wire::EncodeFrame(msg, &pending_);
    if (pending_.size() >= kPendingLimit) Flush();
  }

  void Drop() {
    std::lock_guard<std::mutex> lock(mu_);
    Flush();
    if (state_ == kOpen) state_ = kDropped;
    names_.clear();
    CloseFd();
  }

  bool open() {
    std::lock_guard<std::mutex> lock(mu_);
    return state_ == kOpen;
  }

 private:
  enum State { kOpen, kBroken, kDropped };

  static HRESULT StateError(State state) {
    if (state == kBroken) return kServerUnavailable;
    return ComInitialized() ? RPC_E_DISCONNECTED : CO_E_NOTINITIALIZED;
  }
  // A reply in a version later than the one agreed is malformed; only the answer to the
  // offer may carry the version it accepts.
  HRESULT Receive(uint8_t replyKind, wire::Message *reply, long long deadline,
                  uint8_t maxVersion = 0) {
    if (maxVersion == 0) maxVersion = version_;
    switch (reader_.Next(fd_, reply, deadline)) {
      case wire::RecvResult::kTimeout:
        return Break(RPC_E_TIMEOUT);
      case wire::RecvResult::kOk:
        if (reply->kind != replyKind || reply->version > maxVersion)
          return Break(RPC_E_INVALID_DATA);
        return S_OK;
      case wire::RecvResult::kClosed:
        return Break(kServerUnavailable);
      case wire::RecvResult::kMalformed:
        return Break(RPC_E_INVALID_DATA);
    }
    return Break(RPC_E_INVALID_DATA);
  }
  // Sends the messages waiting, if the connection is still open.
  void Flush() {
    if (state_ != kOpen || pending_.empty()) return;
    std::vector<uint8_t> out;
    out.swap(pending_);
    wire::SendResult sent = wire::Send(fd_, out, MonotonicMs() + timeoutMs_);
    if (sent != wire::SendResult::kOk) Break(SendFailure(sent));
  }
  HRESULT Break(HRESULT hr) {
    state_ = kBroken;
    pending_.clear();
    names_.clear();
    CloseFd();
    return hr;
  }
  void CloseFd() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  std::mutex mu_;
  int fd_;
  int timeoutMs_;
  State state_ = kOpen;
  wire::FrameReader reader_;
  uint8_t version_ = wire::kVersion;
  static const size_t kPendingLimit = 4096;
  std::vector<uint8_t> pending_;  // releases not sent yet
  // What one-name lookups resolved to, by the object's type, the lcid and the name as asked.
  std::map<std::tuple<uint32_t, LCID, std::u16string>, DISPID> names_;
};

std::mutex g_connectionsMu;
std::vector<std::weak_ptr<Connection>> g_connections;

void Remember(const std::shared_ptr<Connection> &c) {
  std::lock_guard<std::mutex> lock(g_connectionsMu);
  std::vector<std::weak_ptr<Connection>> live;
  for (auto &w : g_connections)
    if (!w.expired()) live.push_back(w);
  live.push_back(c);
  g_connections.swap(live);
}

class Proxy;

// Every proxy alive in the process: the last OleUninitialize frees those still held.
std::mutex g_proxiesMu;
std::unordered_set<Proxy *> g_proxies;

class Proxy final : public RefCounted<IDispatch> {
 public:
  Proxy(std::shared_ptr<Connection> conn, uint32_t id, uint32_t typeId)
      : conn_(std::move(conn)), id_(id), typeId_(typeId) {
    std::lock_guard<std::mutex> lock(g_proxiesMu);
    g_proxies.insert(this);
  }

  // Frees every proxy still alive, whatever its count: what the process did not release
  // before its last OleUninitialize. Their connections are dropped first, so no release
  // travels to a server.
  static void FreeAll() {
    std::unordered_set<Proxy *> all;
    {
      std::lock_guard<std::mutex> lock(g_proxiesMu);
      all.swap(g_proxies);
    }
    for (Proxy *p : all) delete p;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    return QueryAs(riid, IID_IDispatch, ppv);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                                          DISPID *rgDispId) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (cNames > 0 && (!rgszNames || !rgDispId)) return E_INVALIDARG;
    // Only a lookup of one name is kept: one with named arguments depends on all of them.
    bool keep = cNames == 1 && typeId_ != 0 && rgszNames[0];
    HRESULT cached;
    if (keep && conn_->Cached(typeId_, lcid, rgszNames[0], &rgDispId[0], &cached)) return cached;
    wire::Message req;
    req.kind = wire::kNames;
    req.object = id_;
    req.lcid = lcid;
    for (UINT k = 0; k < cNames; k++) {
      if (!rgszNames[k]) return E_INVALIDARG;
      req.names.emplace_back(rgszNames[k]);
    }
    wire::Message reply;
    HRESULT hr = conn_->Call(req, wire::kNamesReply, &reply);
    if (FAILED(hr)) return hr;
    if (reply.dispids.size() != cNames) return RPC_E_INVALID_DATA;
    for (UINT k = 0; k < cNames; k++) rgDispId[k] = reply.dispids[k];
    if (keep && reply.hr == S_OK && rgDispId[0] != DISPID_UNKNOWN)
      conn_->Remember(typeId_, lcid, rgszNames[0], rgDispId[0]);
    return reply.hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS *pDispParams, VARIANT *pVarResult,
                                   EXCEPINFO *pExcepInfo, UINT *puArgErr) override {
    if (pVarResult) VariantInit(pVarResult);
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    wire::Message req;
    req.kind = wire::kInvoke;
    req.object = id_;
    req.dispid = dispIdMember;
    req.lcid = lcid;
    req.flags = wFlags;
    req.wantResult = pVarResult != nullptr;
    req.hasArgErr = puArgErr != nullptr;
    req.argErr = puArgErr ? *puArgErr : 0;
    UINT cArgs = pDispParams ? pDispParams->cArgs : 0;
    UINT cNamed = pDispParams ? pDispParams->cNamedArgs : 0;
    if (cNamed > cArgs || (cArgs > 0 && !pDispParams->rgvarg) ||
        (cNamed > 0 && !pDispParams->rgdispidNamedArgs))
      return E_INVALIDARG;
    req.args.resize(cArgs);
    for (UINT k = 0; k < cArgs; k++) {
      HRESULT hr = marshal::ToWire(pDispParams->rgvarg[k], &req.args[k]);
      if (FAILED(hr)) return hr;
    }
    for (UINT k = 0; k < cNamed; k++) req.dispids.push_back(pDispParams->rgdispidNamedArgs[k]);

    wire::Message reply;
    HRESULT hr = conn_->Call(req, wire::kInvokeReply, &reply);
    if (FAILED(hr)) return hr;

    // The reply is taken whole; an object nobody asked for is handed back at once.
    if (pVarResult)
      Unmarshal(reply.result, pVarResult);
    else if (reply.result.vt == VT_DISPATCH && reply.result.i != 0)
      ReleaseRemote(static_cast<uint32_t>(reply.result.i));
    for (const auto &b : reply.byref) CopyBack(b.first, b.second, pDispParams);
    if (puArgErr) *puArgErr = reply.argErr;
    if (pExcepInfo && reply.hasExcep) {
      pExcepInfo->wCode = reply.excep.wCode;
      pExcepInfo->wReserved = 0;
      pExcepInfo->bstrSource = marshal::ToBstr(reply.excep.source);
      pExcepInfo->bstrDescription = marshal::ToBstr(reply.excep.description);
      pExcepInfo->bstrHelpFile = marshal::ToBstr(reply.excep.helpFile);
      pExcepInfo->dwHelpContext = reply.excep.helpContext;
      pExcepInfo->pvReserved = nullptr;
      pExcepInfo->pfnDeferredFillIn = nullptr;
      pExcepInfo->scode = reply.excep.scode;
    }
    return reply.hr;
  }

 private:
  // The server's object goes with the last reference to its proxy.
  ~Proxy() override {
    {
      std::lock_guard<std::mutex> lock(g_proxiesMu);
      g_proxies.erase(this);
    }
    wire::Message m;
    m.kind = wire::kRelease;
    m.object = id_;
    conn_->Post(m);
  }

  void ReleaseRemote(uint32_t id) {
    wire::Message m;
    m.kind = wire::kRelease;
    m.object = id;
    conn_->Post(m);
  }

  void Unmarshal(const wire::Value &v, VARIANT *out) {
    if (!marshal::ToPlainVariant(v, out) && v.vt == VT_DISPATCH)
      out->pdispVal = v.i == 0 ? nullptr : new Proxy(conn_, static_cast<uint32_t>(v.i), v.typeId);
  }

  // Stores a by-reference argument's new value in the caller's cell, if it is one.
  static void CopyBack(uint32_t index, const wire::Value &v, DISPPARAMS *params) {
    if (!params || index >= params->cArgs) return;
    VARIANT &arg = params->rgvarg[index];
    if (arg.vt == (VT_BYREF | VT_I4) && v.vt == VT_I4) {
      *arg.plVal = v.i;
    } else if (arg.vt == (VT_BYREF | VT_BOOL) && v.vt == VT_BOOL) {
      *arg.pboolVal = static_cast<VARIANT_BOOL>(v.i);
    } else if (arg.vt == (VT_BYREF | VT_BSTR) && v.vt == VT_BSTR) {
      SysFreeString(*arg.pbstrVal);
      *arg.pbstrVal = marshal::ToBstr(v);
    }
  }

  std::shared_ptr<Connection> conn_;
  uint32_t id_;
  uint32_t typeId_;  // the server's word; 0: its lookups are never kept
};

}  // namespace

HRESULT ComConnectClient(int fd, REFCLSID clsid, IDispatch **ppv) {
  if (!ppv) {
    close(fd);
    return E_POINTER;
  }
  *ppv = nullptr;
  auto conn = std::make_shared<Connection>(fd);
  Remember(conn);
  wire::Message reply;
  HRESULT hr = conn->Open(clsid, &reply);
  if (FAILED(hr)) return hr;
  if (FAILED(reply.hr)) return reply.hr;
  if (reply.object == 0) return RPC_E_INVALID_DATA;
  *ppv = new Proxy(conn, reply.object, reply.typeId);
  return S_OK;
}

int ComOpenConnections() {
  std::lock_guard<std::mutex> lock(g_connectionsMu);
  int n = 0;
  for (auto &w : g_connections) {
    auto c = w.lock();
    if (c && c->open()) n++;
  }
  return n;
}

void ComDropAllConnections() {
  std::vector<std::shared_ptr<Connection>> all;
  {
    std::lock_guard<std::mutex> lock(g_connectionsMu);
    for (auto &w : g_connections)
      if (auto c = w.lock()) all.push_back(c);
    g_connections.clear();
  }
  for (auto &c : all) c->Drop();
  Proxy::FreeAll();
}

int ComLiveProxies() {
  std::lock_guard<std::mutex> lock(g_proxiesMu);
  return static_cast<int>(g_proxies.size());
}
