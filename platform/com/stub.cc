#include "platform/com/stub.h"

#include "platform/com/io.h"
#include "platform/com/marshal.h"
#include "platform/com/transport.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

StubConnection::StubConnection(int fd, StubCreator create, void *ctx)
    : fd_(fd), create_(create), ctx_(ctx) {}

StubConnection::~StubConnection() {
  for (auto &o : objects_) o.second->Release();
  close(fd_);
}

bool StubConnection::OnReadable(const std::atomic<bool> *stop) {
  uint8_t chunk[65536];
  ssize_t k;
  do {
    k = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
  } while (k < 0 && errno == EINTR);
  if (k < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
  if (k == 0) return false;
  in_.insert(in_.end(), chunk, chunk + k);
  return Drain(stop);
}

bool StubConnection::Drain(const std::atomic<bool> *stop) {
  size_t off = 0;
  bool alive = true;
  while (alive && !(stop && *stop)) {
    size_t frameLen = 0;
    // The header is checked first, so no oversize frame is ever buffered whole.
    wire::Status s = wire::FrameLength(in_.data() + off, in_.size() - off, &frameLen);
    if (s == wire::Status::kNeedMore) break;
    if (s == wire::Status::kOk && in_.size() - off < frameLen) break;
    wire::Message msg;
    size_t used = 0;
    if (s == wire::Status::kOk) s = wire::DecodeFrame(in_.data() + off, frameLen, &msg, &used);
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
      Names(msg, &reply);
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
      obj->Release();
      return true;
    }
    default:  // a reply kind sent to the server
      malformed_ = true;
      return false;
  }
  std::vector<uint8_t> out;
  wire::EncodeFrame(reply, &out);
  return wire::SendAll(fd_, out);
}

uint32_t StubConnection::Enter(IDispatch *obj) {
  while (nextId_ == 0 || objects_.count(nextId_)) nextId_++;
  uint32_t id = nextId_++;
  objects_[id] = obj;
  return id;
}

void StubConnection::Create(const wire::Message &msg, wire::Message *reply) {
  reply->kind = wire::kCreated;
  IDispatch *obj = nullptr;
  reply->hr = create_(ctx_, msg.clsid, &obj);
  if (SUCCEEDED(reply->hr) && !obj) reply->hr = E_UNEXPECTED;
  if (FAILED(reply->hr)) return;
  reply->object = Enter(obj);
}

void StubConnection::Names(const wire::Message &msg, wire::Message *reply) {
  reply->kind = wire::kNamesReply;
  auto it = objects_.find(msg.object);
  if (it == objects_.end()) {
    reply->hr = RPC_E_DISCONNECTED;
    return;
  }
  std::vector<std::u16string> names = msg.names;  // NUL-terminated copies
  std::vector<LPOLESTR> ptrs;
  for (auto &n : names) ptrs.push_back(&n[0]);
  reply->dispids.assign(names.size(), DISPID_UNKNOWN);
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
    } else if (result.vt == VT_DISPATCH) {
      reply->result.vt = VT_DISPATCH;  // the result's reference moves into the table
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
    pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return E_FAIL;
    if (!conn.OnReadable(nullptr)) return conn.malformed() ? RPC_E_INVALID_DATA : S_OK;
  }
}
