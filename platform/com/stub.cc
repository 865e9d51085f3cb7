#include "platform/com/stub.h"

#include "platform/com/io.h"
#include "platform/com/marshal.h"
#include "platform/com/transport.h"
#include "platform/server.h"
#include "platform/testing.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// A by-reference argument's cell, kept apart from the VARIANT that points at it.
struct Cell {
  LONG l = 0;
  VARIANT_BOOL b = 0;
  BSTR s = nullptr;
};

void ToVariant(const wire::Value &v, Cell *cell, VARIANT *out) {
  VariantInit(out);
  if (marshal::ToPlainVariant(v, out)) return;
  switch (v.vt) {
    case VT_BYREF | VT_I4:
      cell->l = v.i;
      out->plVal = &cell->l;
      break;
    case VT_BYREF | VT_BOOL:
      cell->b = static_cast<VARIANT_BOOL>(v.i);
      out->pboolVal = &cell->b;
      break;
    case VT_BYREF | VT_BSTR:
      cell->s = marshal::ToBstr(v);
      out->pbstrVal = &cell->s;
      break;
    default:  // the decoder admits no other types
      break;
  }
}

// Object ids held by all connections of the process.
std::atomic<size_t> g_heldObjects{0};

std::atomic<OleTypeIdFn> g_typeIdOf{nullptr};

}  // namespace

StubLimits &StubLimitsInForce() {
  static StubLimits limits;
  return limits;
}

void OleSetTypeIds(OleTypeIdFn typeIdOf) { g_typeIdOf = typeIdOf; }

void PlatformTestSetServerVersion(int version) {
  StubLimitsInForce().version = version > 0 ? static_cast<uint8_t>(version) : wire::kTypedVersion;
}

void PlatformTestSetReplyLimit(size_t payload) {
  StubLimitsInForce().payload = payload > 0 ? payload : wire::kMaxPayload;
}

DWORD StubTypeIdOf(IDispatch *obj) {
  OleTypeIdFn fn = g_typeIdOf;
  return fn && obj ? fn(obj) : 0;
}

StubConnection::StubConnection(int fd, StubCreator create, void *ctx)
    : fd_(fd), create_(create), ctx_(ctx) {}

// The descriptor goes first: a server at its descriptor limit then has one free while the
// objects' own clean-up runs.
StubConnection::~StubConnection() {
  close(fd_);
  for (auto &o : objects_) o.second->Release();
  g_heldObjects -= objects_.size();
}

bool StubConnection::OnReadable(const std::atomic<bool> *stop) {
  if (!Flush()) return false;
  if (!wantsRead()) return true;  // the peer reads its replies first
  uint8_t chunk[65536];
  ssize_t k;
  do {
    k = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
  } while (k < 0 && errno == EINTR);
  if (k < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
  if (k == 0) return false;
  in_.insert(in_.end(), chunk, chunk + k);
  return Drain(stop) && Flush();
}

bool StubConnection::OnWritable(const std::atomic<bool> *stop) {
  if (!Flush()) return false;
  if (!wantsRead() || in_.empty()) return true;
  return Drain(stop) && Flush();
}

bool StubConnection::Flush() {
  while (outStart_ < out_.size()) {
    ssize_t k =
        send(fd_, out_.data() + outStart_, out_.size() - outStart_, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (k <= 0) return false;
    outStart_ += static_cast<size_t>(k);
    sent_ += static_cast<uint64_t>(k);
  }
  out_.clear();
  outStart_ = 0;
  return true;
}

bool StubConnection::Drain(const std::atomic<bool> *stop) {
  size_t off = 0;
  bool alive = true;
  while (alive && !(stop && *stop) && wantsRead()) {
    size_t frameLen = 0;
    // The header is checked first, so no oversize frame is ever buffered whole.
    wire::Status s = wire::FrameLength(in_.data() + off, in_.size() - off, &frameLen);
    if (s == wire::Status::kNeedMore) break;
    if (s == wire::Status::kOk && in_.size() - off < frameLen) break;
    wire::Message msg;
    size_t used = 0;
    if (s == wire::Status::kOk) s = wire::DecodeFrame(in_.data() + off, frameLen, &msg, &used);
    // Until a client has offered a later version and had it accepted, it speaks version 1.
    if (s == wire::Status::kOk && msg.version > version_) s = wire::Status::kBadVersion;
    if (s != wire::Status::kOk) {
      malformed_ = true;
      return false;
    }
    off += used;
    alive = Handle(msg);
  }
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(off));
  return alive;
}

bool StubConnection::Handle(const wire::Message &msg) {
  wire::Message reply;
  switch (msg.kind) {
    case wire::kCreate:
      Create(msg, &reply);
      break;
    case wire::kNames:
      if (!Offer(msg, &reply)) Names(msg, &reply);
      break;
    case wire::kInvoke:
      Invoke(msg, &reply);
      break;
    case wire::kRelease: {
      auto it = objects_.find(msg.object);
      if (it == objects_.end()) {
        malformed_ = true;  // a client releasing what it never had is broken
        return false;
      }
      IDispatch *obj = it->second;
      objects_.erase(it);
      g_heldObjects--;
      obj->Release();
      return true;
    }
    default:  // a reply kind sent to the server
      malformed_ = true;
      return false;
  }
  reply.version = version_;
  if (!wire::EncodeFrame(reply, &out_, StubLimitsInForce().payload)) Refuse(&reply);
  return true;
}

// An answer too large for one frame is replaced by an exception saying so: the client reports
// it and the connection goes on. Only an InvokeReply carries values of unbounded size.
void StubConnection::Refuse(wire::Message *reply) {
  if (reply->result.vt == VT_DISPATCH && reply->result.i != 0) {
    auto it = objects_.find(static_cast<uint32_t>(reply->result.i));
    if (it != objects_.end()) {  // the object is never handed out
      IDispatch *obj = it->second;
      objects_.erase(it);
      g_heldObjects--;
      obj->Release();
    }
  }
  wire::Message refusal;
  refusal.version = reply->version;
  refusal.kind = wire::kInvokeReply;
  refusal.hr = DISP_E_EXCEPTION;
  refusal.hasExcep = true;
  refusal.excep.scode = E_OUTOFMEMORY;
  std::string text = "The answer is too large to send: over the limit of " +
                     std::to_string(StubLimitsInForce().payload) + " bytes";
  refusal.excep.description.vt = VT_BSTR;
  refusal.excep.description.str.assign(text.begin(), text.end());
  refusal.excep.source.vt = VT_BSTR;
  refusal.excep.source.nullString = true;
  refusal.excep.helpFile = refusal.excep.source;
  wire::EncodeFrame(refusal, &out_);
}

// A version offer is a Names request on object 0 with no names and the version offered as
// its lcid. Accepting it switches this connection's replies to the version agreed; declining
// leaves it to the ordinary answer for an object the connection does not hold, which is what
// a server that knows only version 1 gives.
bool StubConnection::Offer(const wire::Message &msg, wire::Message *reply) {
  if (msg.object != 0 || !msg.names.empty() || version_ != wire::kVersion) return false;
  uint8_t limit = StubLimitsInForce().version;
  uint8_t agreed = msg.lcid < limit ? static_cast<uint8_t>(msg.lcid) : limit;
  if (agreed < wire::kTypedVersion) return false;
  version_ = agreed;
  reply->kind = wire::kNamesReply;
  reply->hr = S_OK;
  return true;
}

bool StubConnection::Full() const {
  const StubLimits &limits = StubLimitsInForce();
  return objects_.size() >= limits.objectsPerConnection || g_heldObjects >= limits.objectsInAll;
}

uint32_t StubConnection::Enter(IDispatch *obj) {
  while (nextId_ == 0 || objects_.count(nextId_)) nextId_++;
  uint32_t id = nextId_++;
  objects_[id] = obj;
  g_heldObjects++;
  return id;
}

void StubConnection::Create(const wire::Message &msg, wire::Message *reply) {
  reply->kind = wire::kCreated;
  IDispatch *obj = nullptr;
  reply->hr = create_(ctx_, msg.clsid, &obj);
  if (SUCCEEDED(reply->hr) && !obj) reply->hr = E_UNEXPECTED;
  if (FAILED(reply->hr)) return;
  if (Full()) {
    obj->Release();
    reply->hr = E_OUTOFMEMORY;
    return;
  }
  reply->typeId = StubTypeIdOf(obj);
  reply->object = Enter(obj);
}

void StubConnection::Names(const wire::Message &msg, wire::Message *reply) {
  reply->kind = wire::kNamesReply;
  // The reply always has one dispid per name asked, so the client can tell this answer from
  // a malformed one.
  reply->dispids.assign(msg.names.size(), DISPID_UNKNOWN);
  auto it = objects_.find(msg.object);
  if (it == objects_.end()) {
    reply->hr = RPC_E_DISCONNECTED;
    return;
  }
  std::vector<std::u16string> names = msg.names;  // NUL-terminated copies
  std::vector<LPOLESTR> ptrs;
  for (auto &n : names) ptrs.push_back(&n[0]);
  reply->hr = it->second->GetIDsOfNames(IID_NULL, ptrs.data(), static_cast<UINT>(ptrs.size()),
                                        msg.lcid, reply->dispids.data());
}

void StubConnection::Invoke(const wire::Message &msg, wire::Message *reply) {
  reply->kind = wire::kInvokeReply;
  auto it = objects_.find(msg.object);
  if (it == objects_.end()) {
    reply->hr = RPC_E_DISCONNECTED;
    return;
  }
  size_t n = msg.args.size();
  std::vector<Cell> cells(n);
  std::vector<VARIANT> args(n);
  for (size_t k = 0; k < n; k++) ToVariant(msg.args[k], &cells[k], &args[k]);
  std::vector<DISPID> named(msg.dispids.begin(), msg.dispids.end());
  DISPPARAMS params = {n ? args.data() : nullptr, named.empty() ? nullptr : named.data(),
                       static_cast<UINT>(n), static_cast<UINT>(named.size())};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep = {};
  UINT argErr = msg.argErr;
  HRESULT hr = it->second->Invoke(msg.dispid, IID_NULL, msg.lcid, msg.flags, &params,
                                  msg.wantResult ? &result : nullptr, &excep,
                                  msg.hasArgErr ? &argErr : nullptr);
  reply->argErr = argErr;

  if (msg.wantResult) {
    if (!wire::ResultTypeAllowed(result.vt)) {
      VariantClear(&result);
      if (SUCCEEDED(hr)) hr = DISP_E_BADVARTYPE;
    } else if (result.vt == VT_DISPATCH && result.pdispVal && Full()) {
      VariantClear(&result);  // no room for another object: the call fails
      if (SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
    } else if (result.vt == VT_DISPATCH) {
      reply->result.vt = VT_DISPATCH;  // the result's reference moves into the table
      reply->result.typeId = StubTypeIdOf(result.pdispVal);
      reply->result.i = result.pdispVal ? static_cast<int32_t>(Enter(result.pdispVal)) : 0;
    } else {
      marshal::ToWire(result, &reply->result);  // a plain type: ResultTypeAllowed says so
      VariantClear(&result);
    }
  }

  for (size_t k = 0; k < n; k++) {
    uint16_t vt = msg.args[k].vt;
    wire::Value back;
    if (vt == (VT_BYREF | VT_I4)) {
      back.vt = VT_I4;
      back.i = cells[k].l;
    } else if (vt == (VT_BYREF | VT_BOOL)) {
      back.vt = VT_BOOL;
      back.i = cells[k].b;
    } else if (vt == (VT_BYREF | VT_BSTR)) {
      marshal::PutString(cells[k].s, &back);
      SysFreeString(cells[k].s);
    } else {
      if (vt == VT_BSTR) SysFreeString(args[k].bstrVal);
      continue;
    }
    reply->byref.emplace_back(static_cast<uint32_t>(k), back);
  }

  if (hr == DISP_E_EXCEPTION) {
    if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
    reply->hasExcep = true;
    reply->excep.wCode = excep.wCode;
    reply->excep.helpContext = excep.dwHelpContext;
    reply->excep.scode = excep.scode;
    marshal::PutString(excep.bstrSource, &reply->excep.source);
    marshal::PutString(excep.bstrDescription, &reply->excep.description);
    marshal::PutString(excep.bstrHelpFile, &reply->excep.helpFile);
  }
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  reply->hr = hr;
}

namespace {

HRESULT GiveObject(void *ctx, REFCLSID, IDispatch **out) {
  IDispatch *obj = static_cast<IDispatch *>(ctx);
  obj->AddRef();
  *out = obj;
  return S_OK;
}

}  // namespace

HRESULT ComServeConnection(int fd, IDispatch *obj) {
  StubConnection conn(fd, GiveObject, obj);
  for (;;) {
    short events =
        static_cast<short>((conn.wantsRead() ? POLLIN : 0) | (conn.wantsWrite() ? POLLOUT : 0));
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return E_FAIL;
    bool alive = true;
    if (p.revents & POLLOUT) alive = conn.OnWritable(nullptr);
    if (alive && (p.revents & (POLLIN | POLLHUP | POLLERR))) alive = conn.OnReadable(nullptr);
    if (!alive) return conn.malformed() ? RPC_E_INVALID_DATA : S_OK;
  }
}
