// The descriptors and timers served beside the class objects (platform/serve_loop.h). Only the
// serving thread touches them. What a callback removes while the loop calls back is kept,
// marked gone, until the round ends, so that no callback is destroyed while it runs.
#include "platform/com/loop.h"

#include "platform/portable/clock.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

namespace serve {
namespace {

const int kAcceptRetryMs = 1000;  // out of descriptors: try accepting again after this
const int kAcceptsPerTurn = 64;   // connections taken from one listener before others are served

typedef std::function<void(int, const sockaddr_storage &, socklen_t)> AcceptFn;

struct Watched {
  int fd = -1;
  short events = 0;
  std::function<void(short)> ready;
  bool gone = false;
  // A listener's: how it accepts, whom it hands connections, and the timer of its pause.
  bool listening = false;
  int acceptFlags = 0;
  AcceptFn accepted;
  Id retry = 0;
};

struct Timer {
  long long due;
  std::function<void()> fn;
};

std::map<Id, Watched> g_watched;
std::map<Id, Timer> g_timers;
std::vector<Id> g_polled;  // the watch of each pollfd AddToPoll appended, in order
bool g_dispatching = false;
Id g_nextId = 1;

Id NextId() {
  Id id = g_nextId++;
  if (g_nextId == 0) g_nextId = 1;
  return id;
}

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void EndPause(Id listener) {
  auto it = g_watched.find(listener);
  if (it != g_watched.end()) it->second.retry = 0;
}

// Takes what waits on a listener, until it has nothing more, is paused or is gone.
void Accept(Id listener) {
  for (int k = 0; k < kAcceptsPerTurn; k++) {
    auto it = g_watched.find(listener);
    if (it == g_watched.end() || it->second.gone || it->second.retry != 0) return;
    Watched &w = it->second;
    sockaddr_storage peer = {};
    socklen_t length = sizeof peer;
    int fd = accept4(w.fd, reinterpret_cast<sockaddr *>(&peer), &length, w.acceptFlags);
    if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (fd < 0) {
      if (OutOfDescriptors(errno))
        w.retry = At(MonotonicMs() + kAcceptRetryMs, [listener] { EndPause(listener); });
      return;
    }
    w.accepted(fd, peer, length);
  }
}

}  // namespace

Id Watch(int fd, short events, std::function<void(short revents)> ready) {
  Id id = NextId();
  Watched &w = g_watched[id];
  w.fd = fd;
  w.events = events;
  w.ready = std::move(ready);
  return id;
}

void SetEvents(Id watch, short events) {
  auto it = g_watched.find(watch);
  if (it != g_watched.end() && !it->second.gone) it->second.events = events;
}

void Unwatch(Id watch) {
  auto it = g_watched.find(watch);
  if (it == g_watched.end() || it->second.gone) return;
  if (it->second.retry != 0) Cancel(it->second.retry);
  if (g_dispatching) {
    it->second.gone = true;
  } else {
    g_watched.erase(it);
  }
  ResumeAccepting();
}

Id At(long long dueMs, std::function<void()> fn) {
  Id id = NextId();
  g_timers[id] = Timer{dueMs, std::move(fn)};
  return id;
}

void Cancel(Id timer) { g_timers.erase(timer); }

Id Listen(int listenFd, int acceptFlags,
          std::function<void(int fd, const sockaddr_storage &peer, socklen_t length)> accepted) {
  Id id = Watch(listenFd, POLLIN, nullptr);
  Watched &w = g_watched[id];
  w.listening = true;
  w.acceptFlags = acceptFlags;
  w.accepted = std::move(accepted);
  return id;
}

void OutputStall::Note(size_t queued, uint64_t sent, long long now) {
  if (queued == 0) {
    since_ = 0;
  } else if (since_ == 0 || sent != sent_) {
    since_ = now;  // a queue that waits is timed from when its peer last took any of it
  }
  sent_ = sent;
}

bool OutputStall::Over(long long now, int limitMs) const {
  return since_ != 0 && now - since_ >= limitMs;
}

long long OutputStall::Due(int limitMs) const { return since_ == 0 ? -1 : since_ + limitMs; }

bool AnyRegistered() {
  for (const auto &kv : g_watched)
    if (!kv.second.gone) return true;
  return !g_timers.empty();
}

void AddToPoll(std::vector<pollfd> *fds, long long *wakeAt) {
  g_polled.clear();
  for (const auto &kv : g_watched) {
    const Watched &w = kv.second;
    bool paused = w.listening && w.retry != 0;
    fds->push_back({paused ? -1 : w.fd, w.events, 0});  // poll passes over a negative fd
    g_polled.push_back(kv.first);
  }
  for (const auto &kv : g_timers)
    if (*wakeAt < 0 || kv.second.due < *wakeAt) *wakeAt = kv.second.due;
}

void Dispatch(const pollfd *polled, const std::atomic<bool> *stop) {
  std::vector<Id> ids;
  ids.swap(g_polled);
  g_dispatching = true;
  for (size_t k = 0; k < ids.size() && !*stop; k++) {
    short revents = polled[k].revents;
    auto it = g_watched.find(ids[k]);
    if (revents == 0 || it == g_watched.end() || it->second.gone) continue;
    if (it->second.listening)
      Accept(ids[k]);
    else
      it->second.ready(revents);
  }
  g_dispatching = false;
  for (auto it = g_watched.begin(); it != g_watched.end();)
    it = it->second.gone ? g_watched.erase(it) : std::next(it);
}

void RunTimers(long long now) {
  std::vector<std::pair<long long, Id>> due;  // in the order they fell due, then as set
  for (const auto &kv : g_timers)
    if (kv.second.due <= now) due.push_back({kv.second.due, kv.first});
  std::sort(due.begin(), due.end());
  for (const auto &d : due) {
    Id id = d.second;
    auto it = g_timers.find(id);
    if (it == g_timers.end()) continue;  // cancelled by a timer before it
    std::function<void()> fn = std::move(it->second.fn);
    g_timers.erase(it);
    fn();
  }
}

void ResumeAccepting() {
  for (auto &kv : g_watched) {
    if (kv.second.retry == 0) continue;
    Cancel(kv.second.retry);
    kv.second.retry = 0;
  }
}

}  // namespace serve
