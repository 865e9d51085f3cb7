// The server side: class objects registered on their endpoints, and the one-thread loop that
// accepts clients and answers their calls.
#include "platform/com/endpoint.h"
#include "platform/com/stub.h"
#include "platform/server.h"
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#ifndef CO_E_OBJISREG
#define CO_E_OBJISREG ((HRESULT)0x800401FBL)
#endif

namespace {

const int kSendTimeoutSec = 10;  // a client that never reads cannot stall the others longer

struct ClassEntry {
  DWORD cookie;
  CLSID clsid;
  IClassFactory *factory;
  int listenFd;
  endpoint::Paths paths;
};

// Touched only by the serving thread (registration happens before serving, on that thread).
std::vector<ClassEntry> g_classes;
DWORD g_nextCookie = 1;
std::atomic<bool> g_stop{false};

HRESULT CreateFromClass(void *, REFCLSID clsid, IDispatch **out) {
  for (auto &c : g_classes)
    if (c.clsid == clsid)
      return c.factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void **>(out));
  return REGDB_E_CLASSNOTREG;
}

bool WritePidFile(const std::string &path) {
  std::string tmp = path + ".tmp";
  FILE *f = fopen(tmp.c_str(), "w");
  if (!f) return false;
  bool ok = fprintf(f, "%ld\n", static_cast<long>(getpid())) > 0;
  ok = fclose(f) == 0 && ok;
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

// Tells the client that started us that we listen, once; a server started by hand has no pipe.
void SignalReady() {
  const char *v = getenv(endpoint::kReadyFdVar);
  if (!v || !*v) return;
  char *end = nullptr;
  long fd = strtol(v, &end, 10);
  unsetenv(endpoint::kReadyFdVar);
  if (*end != '\0' || fd < 0 || fd > 1 << 20) return;
  char byte = 1;
  ssize_t k;
  do {
    k = write(static_cast<int>(fd), &byte, 1);
  } while (k < 0 && errno == EINTR);
  close(static_cast<int>(fd));
}

HRESULT Listen(const std::string &path, int *fd) {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return E_FAIL;
  if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(s, 64) != 0) {
    HRESULT hr = errno == EACCES ? E_ACCESSDENIED : E_FAIL;
    close(s);
    return hr;
  }
  *fd = s;
  return S_OK;
}

// Accepts one client of our own user; others are closed at once.
void Accept(int listenFd, std::vector<std::unique_ptr<StubConnection>> *conns) {
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred cred = {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
    close(fd);
    return;
  }
  timeval tv = {kSendTimeoutSec, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  conns->push_back(
      std::unique_ptr<StubConnection>(new StubConnection(fd, CreateFromClass, nullptr)));
}

// Work posted from other threads, and the eventfd that wakes the serve loop's poll for it.
struct Posted {
  void (*fn)(void *ctx);
  void *ctx;
};
std::mutex g_postMu;
std::vector<Posted> g_posted;
std::atomic<bool> g_postPending{false};
int g_wakeFd = -1;  // made once, on first use, and kept for the process

int WakeFd() {
  std::lock_guard<std::mutex> lock(g_postMu);
  if (g_wakeFd < 0) g_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return g_wakeFd;
}

// Runs what has been posted so far; work posted meanwhile waits for the next turn. The flag
// is set before the eventfd is written, so a check here never misses work the poll saw.
void RunPosted() {
  if (!g_postPending.exchange(false)) return;
  std::vector<Posted> batch;
  {
    std::lock_guard<std::mutex> lock(g_postMu);
    batch.swap(g_posted);
  }
  for (const Posted &p : batch) p.fn(p.ctx);
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown *pUnk, DWORD dwClsContext, DWORD,
                              LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  if (!(dwClsContext & CLSCTX_LOCAL_SERVER)) return E_INVALIDARG;
  for (auto &c : g_classes)
    if (c.clsid == rclsid) return CO_E_OBJISREG;
  ClassEntry entry = {};
  entry.clsid = rclsid;
  HRESULT hr = pUnk->QueryInterface(IID_IClassFactory, reinterpret_cast<void **>(&entry.factory));
  if (FAILED(hr)) return hr;
  hr = endpoint::ClassPaths(rclsid, &entry.paths);
  int probe = -1;
  if (SUCCEEDED(hr)) hr = endpoint::Connect(entry.paths.socket, &probe);
  if (hr == S_OK) {  // a live server already answers there
    close(probe);
    hr = CO_E_OBJISREG;
  }
  if (hr == S_FALSE) {
    unlink(entry.paths.socket.c_str());  // stale or absent
    hr = Listen(entry.paths.socket, &entry.listenFd);
  }
  if (FAILED(hr)) {
    entry.factory->Release();
    return hr;
  }
  WritePidFile(entry.paths.pid);
  entry.cookie = g_nextCookie++;
  g_classes.push_back(entry);
  *lpdwRegister = entry.cookie;
  SignalReady();
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  for (auto it = g_classes.begin(); it != g_classes.end(); ++it) {
    if (it->cookie != dwRegister) continue;
    close(it->listenFd);
    unlink(it->paths.socket.c_str());
    unlink(it->paths.pid.c_str());
    it->factory->Release();
    g_classes.erase(it);
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT OleServe(DWORD tickMs, void (*tick)(void *ctx), void *ctx) {
  if (g_classes.empty()) return E_UNEXPECTED;
  std::vector<std::unique_ptr<StubConnection>> conns;
  bool ticking = tickMs > 0 && tick;
  long long nextTick = MonotonicMs() + tickMs;
  HRESULT result = S_OK;
  std::vector<pollfd> fds;  // rebuilt for each poll, its storage kept from one to the next
  std::vector<std::unique_ptr<StubConnection>> kept;
  int wakeFd = WakeFd();
  if (wakeFd < 0) return E_FAIL;
  while (!g_stop) {
    RunPosted();
    if (g_stop) break;
    fds.clear();
    for (auto &c : g_classes) fds.push_back({c.listenFd, POLLIN, 0});
    size_t nClasses = fds.size();
    fds.push_back({wakeFd, POLLIN, 0});
    for (auto &c : conns) fds.push_back({c->fd(), POLLIN, 0});
    int timeout = -1;
    if (ticking) timeout = static_cast<int>(std::max(0LL, nextTick - MonotonicMs()));
    int r = poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) {
      result = E_FAIL;
      break;
    }
    if (ticking && MonotonicMs() >= nextTick) {
      tick(ctx);
      long long now = MonotonicMs();
      nextTick += tickMs;
      if (nextTick <= now) nextTick = now + tickMs;  // fell behind: do not burst
    }
    if (r <= 0) continue;
    if (fds[nClasses].revents & POLLIN) {
      uint64_t count;
      while (read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
      }
      RunPosted();
    }
    for (size_t k = 0; k < conns.size(); k++) {
      const pollfd &p = fds[nClasses + 1 + k];
      // Once stopping, the rest stay unread: the call in progress has been answered.
      bool alive = g_stop || !p.revents || conns[k]->OnReadable(&g_stop);
      if (alive) kept.push_back(std::move(conns[k]));
      if (!g_stop) RunPosted();  // posted work runs between calls, not after a whole round
    }
    conns.swap(kept);
    kept.clear();  // the dropped connections end here, releasing their objects
    if (g_stop) break;
    if (g_classes.size() != nClasses) continue;  // a call revoked a class: poll afresh
    for (size_t k = 0; k < nClasses; k++)
      if (fds[k].revents & POLLIN) Accept(fds[k].fd, &conns);
  }
  g_stop = false;
  return result;  // conns go here: every client's objects are released
}

void OleStopServing(void) { g_stop = true; }

void OlePostToServer(void (*fn)(void *ctx), void *ctx) {
  int fd = WakeFd();
  {
    std::lock_guard<std::mutex> lock(g_postMu);
    g_posted.push_back({fn, ctx});
  }
  g_postPending = true;
  uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}
