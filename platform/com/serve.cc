// The server side: class objects registered on their endpoints, and the one-thread loop that
// accepts clients and answers their calls, and serves the descriptors and timers the program
// adds (platform/com/loop.cc). No client can hold up the others: replies go out without
// blocking (a connection that does not take them for kDrainTimeoutMs is closed), an accept
// that fails for want of descriptors pauses accepting instead of spinning, and the bytes of
// unfinished frames over all connections are bounded.
#include "platform/com/codec.h"
#include "platform/com/endpoint.h"
#include "platform/com/loop.h"
#include "platform/com/stub.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/portable/clock.h"
#include "platform/portable/numbers.h"
#include "platform/server.h"
#include "platform/testing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef CO_E_OBJISREG
#define CO_E_OBJISREG ((HRESULT)0x800401FBL)
#endif

namespace {

const int kDrainTimeoutMs = 10000;  // a connection whose replies do not move is closed
// Unanswered input over all connections: room for one whole frame of the largest size, so a
// client whose one request is legal is never closed for it.
const size_t kMaxBufferedBytes = wire::kHeaderSize + wire::kMaxPayload;
const int kStopFlushMs = 1000;  // at the end, the time the last replies may take

std::atomic<int> g_drainTimeoutMs{kDrainTimeoutMs};
std::atomic<size_t> g_maxBufferedBytes{kMaxBufferedBytes};

struct ClassEntry {
  DWORD cookie;
  CLSID clsid;
  IClassFactory *factory;
  int listenFd;
  serve::Id listener;
  endpoint::Paths paths;
  dev_t socketDev;  // the socket file this server bound, to remove no other
  ino_t socketIno;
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

// Replaced whole, so a reader never sees half a pid.
bool WritePidFile(const std::string &path) {
  int error = 0;
  return ReplaceFileText(path, std::to_string(static_cast<long>(getpid())) + "\n", ReplaceOptions(),
                         &error);
}

// True when the pid file names this process.
bool PidFileIsOurs(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[32] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  return n > 0 && strtol(buf, nullptr, 10) == static_cast<long>(getpid());
}

// Tells the client that started us that we listen, once; a server started by hand has no pipe.
void SignalReady() {
  const char *v = getenv(endpoint::kReadyFdVar);
  if (!v || !*v) return;
  int fd = -1;
  bool ok = ReadInteger(v, 0, 1 << 20, &fd);
  unsetenv(endpoint::kReadyFdVar);
  if (!ok) return;
  char byte = 1;
  ssize_t k;
  do {
    k = write(fd, &byte, 1);
  } while (k < 0 && errno == EINTR);
  close(fd);
}

HRESULT Listen(const std::string &path, int *fd, struct stat *bound) {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return E_FAIL;
  if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(s, 64) != 0 ||
      lstat(path.c_str(), bound) != 0) {
    HRESULT hr = errno == EACCES ? E_ACCESSDENIED : E_FAIL;
    close(s);
    return hr;
  }
  *fd = s;
  return S_OK;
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

// One connection's state in the loop beside its stub: since when its replies have not moved.
struct Client {
  std::unique_ptr<StubConnection> conn;
  serve::OutputStall stall;
};

// The clients of the class objects: made by the listeners, ended by OleServe as it returns.
std::vector<Client> g_clients;

// Takes a client of our own user; others are closed at once.
void AcceptClient(int fd, const sockaddr_storage &, socklen_t) {
  ucred cred = {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
    close(fd);
    return;
  }
  g_clients.push_back(
      Client{std::unique_ptr<StubConnection>(new StubConnection(fd, CreateFromClass, nullptr)),
             serve::OutputStall()});
}

// When the input held over all connections is over the bound, closes the connections that
// hold the most until it is not: a peer that starts frames and never finishes them loses its
// connection, a client whose calls arrive whole is not touched.
void EnforceBufferBound(std::vector<Client> *clients) {
  size_t total = 0;
  for (const Client &c : *clients) total += c.conn->buffered();
  while (total > g_maxBufferedBytes && !clients->empty()) {
    auto worst = std::max_element(
        clients->begin(), clients->end(),
        [](const Client &a, const Client &b) { return a.conn->buffered() < b.conn->buffered(); });
    total -= worst->conn->buffered();
    clients->erase(worst);
  }
}

// At the end: the replies already queued (the last one answers the call that stopped the
// loop) get a short while to go out.
void FlushAtStop(std::vector<Client> *clients) {
  long long deadline = MonotonicMs() + kStopFlushMs;
  for (;;) {
    std::vector<pollfd> fds;
    for (Client &c : *clients)
      if (c.conn->wantsWrite() && c.conn->OnWritable(&g_stop) && c.conn->wantsWrite())
        fds.push_back({c.conn->fd(), POLLOUT, 0});
    long long left = deadline - MonotonicMs();
    if (fds.empty() || left <= 0) return;
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) return;
  }
}

}  // namespace

void PlatformTestSetServerLimits(int drainTimeoutMs, size_t maxBufferedBytes,
                                 size_t objectsPerConnection) {
  g_drainTimeoutMs = drainTimeoutMs > 0 ? drainTimeoutMs : kDrainTimeoutMs;
  g_maxBufferedBytes = maxBufferedBytes > 0 ? maxBufferedBytes : kMaxBufferedBytes;
  StubLimitsInForce().objectsPerConnection =
      objectsPerConnection > 0 ? objectsPerConnection : StubLimits().objectsPerConnection;
}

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
    struct stat bound;
    hr = Listen(entry.paths.socket, &entry.listenFd, &bound);
    entry.socketDev = bound.st_dev;
    entry.socketIno = bound.st_ino;
  }
  if (FAILED(hr)) {
    entry.factory->Release();
    return hr;
  }
  entry.listener = serve::Listen(entry.listenFd, SOCK_CLOEXEC, AcceptClient);
  WritePidFile(entry.paths.pid);
  entry.cookie = g_nextCookie++;
  g_classes.push_back(entry);
  *lpdwRegister = entry.cookie;
  SignalReady();
  return S_OK;
}

// The endpoint's files go first, under the activation lock, and only while they are still
// this server's: a client that finds them gone waits for the lock and then starts a new
// server, whose files this one must never touch. Only then does the listener close.
HRESULT CoRevokeClassObject(DWORD dwRegister) {
  for (auto it = g_classes.begin(); it != g_classes.end(); ++it) {
    if (it->cookie != dwRegister) continue;
    {
      FileLock lock(it->paths.lock, true);
      struct stat st;
      if (lstat(it->paths.socket.c_str(), &st) == 0 && st.st_dev == it->socketDev &&
          st.st_ino == it->socketIno)
        unlink(it->paths.socket.c_str());
      if (PidFileIsOurs(it->paths.pid)) unlink(it->paths.pid.c_str());
      serve::Unwatch(it->listener);
      close(it->listenFd);
    }
    it->factory->Release();
    g_classes.erase(it);
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT OleServe(DWORD tickMs, void (*tick)(void *ctx), void *ctx) {
  if (g_classes.empty() && !serve::AnyRegistered()) return E_UNEXPECTED;
  int wakeFd = WakeFd();
  if (wakeFd < 0) return E_FAIL;
  std::vector<Client> &clients = g_clients;
  bool ticking = tickMs > 0 && tick;
  long long nextTick = MonotonicMs() + tickMs;
  HRESULT result = S_OK;
  std::vector<pollfd> fds;  // rebuilt for each poll, its storage kept from one to the next
  std::vector<Client> kept;
  while (!g_stop) {
    RunPosted();
    if (g_stop) break;
    long long now = MonotonicMs();
    fds.clear();
    fds.push_back({wakeFd, POLLIN, 0});
    long long wakeAt = -1;  // the earliest deadline: a tick, a stuck queue, a timer
    if (ticking) wakeAt = nextTick;
    for (Client &c : clients) {
      short events = static_cast<short>((c.conn->wantsRead() ? POLLIN : 0) |
                                        (c.conn->wantsWrite() ? POLLOUT : 0));
      fds.push_back({c.conn->fd(), events, 0});
      long long due = c.stall.Due(g_drainTimeoutMs);
      if (due >= 0) wakeAt = wakeAt < 0 ? due : std::min(wakeAt, due);
    }
    size_t watchedAt = fds.size();
    serve::AddToPoll(&fds, &wakeAt);
    int timeout = wakeAt < 0 ? -1 : static_cast<int>(std::max(0LL, wakeAt - now));
    int r = poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) {
      result = E_FAIL;
      break;
    }
    now = MonotonicMs();
    if (ticking && now >= nextTick) {
      tick(ctx);
      now = MonotonicMs();
      nextTick += tickMs;
      if (nextTick <= now) nextTick = now + tickMs;  // fell behind: do not burst
    }
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      while (read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
      }
      RunPosted();
    }
    bool closedOne = false;
    for (size_t k = 0; k < clients.size(); k++) {
      Client &c = clients[k];
      short revents = r > 0 ? fds[1 + k].revents : 0;
      // Once stopping, the rest stay unread: the call in progress has been answered.
      bool alive = true;
      if (!g_stop && (revents & POLLOUT)) alive = c.conn->OnWritable(&g_stop);
      if (alive && !g_stop && (revents & (POLLIN | POLLHUP | POLLERR)))
        alive = c.conn->OnReadable(&g_stop);
      if (alive) {
        c.stall.Note(c.conn->queued(), c.conn->sent(), now);
        if (c.stall.Over(now, g_drainTimeoutMs)) alive = false;
      }
      if (alive) {
        kept.push_back(std::move(c));
      } else {
        closedOne = true;
      }
      if (!g_stop) RunPosted();  // posted work runs between calls, not after a whole round
    }
    clients.swap(kept);
    kept.clear();  // the dropped connections end here, releasing their objects
    EnforceBufferBound(&clients);
    if (g_stop) break;
    if (closedOne) serve::ResumeAccepting();  // a descriptor came free
    if (r > 0) serve::Dispatch(fds.data() + watchedAt, &g_stop);
    if (!g_stop) serve::RunTimers(MonotonicMs());
  }
  FlushAtStop(&clients);
  clients.clear();  // every client's objects are released
  g_stop = false;
  return result;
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
