// Round trips per second: an Invoke through proxy and stub over a Unix socket pair, beside the
// floor of the same socket doing a bare 64-byte request and reply.
#include "platform/com/transport.h"
#include "platform/server.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

const CLSID kBenchClsid = {
    0x0B3C5D7E, 0x1F20, 0x4132, {0x83, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};

// Answers Add(a, b) with a + b and nothing else.
class Adder final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **ppv) override {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT n, LCID, DISPID *ids) override {
    for (UINT k = 0; k < n; k++) ids[k] = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *p, VARIANT *r,
                                   EXCEPINFO *, UINT *) override {
    if (r) {
      r->vt = VT_I4;
      r->lVal = p->rgvarg[0].lVal + p->rgvarg[1].lVal;
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

void BM_InvokeRoundTrip(benchmark::State &state) {
  OleInitialize(nullptr);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  Adder adder;
  int serverFd = sv[1];
  std::thread server([serverFd, &adder] { ComServeConnection(serverFd, &adder); });
  IDispatch *obj = nullptr;
  if (ComConnectClient(sv[0], kBenchClsid, &obj) != S_OK) {
    state.SkipWithError("connect failed");
  } else {
    VARIANT args[2];
    args[0].vt = args[1].vt = VT_I4;
    args[0].lVal = 40;
    args[1].lVal = 2;
    DISPPARAMS params = {args, nullptr, 2, 0};
    for (auto _ : state) {
      VARIANT r;
      HRESULT hr = obj->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &r, nullptr, nullptr);
      if (hr != S_OK || r.lVal != 42) state.SkipWithError("call failed");
      benchmark::DoNotOptimize(r.lVal);
    }
    obj->Release();
  }
  OleUninitialize();  // closes the client end; the stub thread returns
  server.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeRoundTrip)->UseRealTime();

DWORD OneType(IDispatch *) { return 1; }

// One late-bound call as the program makes it: GetIDsOfNames, then Invoke. Two round trips
// when the server names no type for its object; with a type (`typed`), the proxy answers the
// lookup after the first and the call is one round trip.
void LateBoundCall(benchmark::State &state, bool typed) {
  OleSetTypeIds(typed ? OneType : nullptr);
  OleInitialize(nullptr);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  Adder adder;
  int serverFd = sv[1];
  std::thread server([serverFd, &adder] { ComServeConnection(serverFd, &adder); });
  IDispatch *obj = nullptr;
  if (ComConnectClient(sv[0], kBenchClsid, &obj) != S_OK) {
    state.SkipWithError("connect failed");
  } else {
    VARIANT args[2];
    args[0].vt = args[1].vt = VT_I4;
    args[0].lVal = 40;
    args[1].lVal = 2;
    DISPPARAMS params = {args, nullptr, 2, 0};
    LPOLESTR name = const_cast<LPOLESTR>(u"Add");
    for (auto _ : state) {
      DISPID id = 0;
      VARIANT r;
      HRESULT hr = obj->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
      if (hr == S_OK)
        hr = obj->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &r, nullptr, nullptr);
      if (hr != S_OK || r.lVal != 42) state.SkipWithError("call failed");
      benchmark::DoNotOptimize(r.lVal);
    }
    obj->Release();
  }
  OleUninitialize();
  server.join();
  OleSetTypeIds(nullptr);
  state.SetItemsProcessed(state.iterations());
}
void BM_LateBoundCall(benchmark::State &state) { LateBoundCall(state, false); }
void BM_TypedLateBoundCall(benchmark::State &state) { LateBoundCall(state, true); }
BENCHMARK(BM_LateBoundCall)->UseRealTime();
BENCHMARK(BM_TypedLateBoundCall)->UseRealTime();

// The floor: the same kind of socket, a thread echoing 64-byte messages.
void BM_RawSocketPingPong64(benchmark::State &state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread echo([fd = sv[1]] {
    char buf[64];
    for (;;) {
      size_t got = 0;
      while (got < sizeof buf) {
        ssize_t k = recv(fd, buf + got, sizeof buf - got, 0);
        if (k <= 0) {
          close(fd);
          return;
        }
        got += static_cast<size_t>(k);
      }
      if (send(fd, buf, sizeof buf, MSG_NOSIGNAL) != sizeof buf) break;
    }
    close(fd);
  });
  char msg[64];
  memset(msg, 'q', sizeof msg);
  for (auto _ : state) {
    if (send(sv[0], msg, sizeof msg, MSG_NOSIGNAL) != sizeof msg) state.SkipWithError("send");
    size_t got = 0;
    while (got < sizeof msg) {
      ssize_t k = recv(sv[0], msg + got, sizeof msg - got, 0);
      if (k <= 0) {
        state.SkipWithError("recv");
        break;
      }
      got += static_cast<size_t>(k);
    }
  }
  close(sv[0]);
  echo.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSocketPingPong64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
