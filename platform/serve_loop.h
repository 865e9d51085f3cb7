// Descriptors and timers a server program adds to the loop OleServe runs, so that sockets of
// its own (the simulator's live view) are served on the thread that serves the class objects,
// between calls, with no thread or lock of their own. POSIX only, like OleServe. Everything
// here is called on the serving thread, or before serving on the thread that will serve; the
// callbacks run there, never while a call is in progress. What is registered stays registered
// from one OleServe to the next until it is removed.
#ifndef PLATFORM_SERVE_LOOP_H
#define PLATFORM_SERVE_LOOP_H

#ifndef _WIN32
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace serve {

typedef unsigned Id;  // 0 is never an id

// Calls ready(revents) when poll reports any of events (POLLIN, POLLOUT) for fd; POLLHUP and
// POLLERR are reported whatever events holds. Events 0 watches for those two only.
Id Watch(int fd, short events, std::function<void(short revents)> ready);
void SetEvents(Id watch, short events);
// Stops watching; the owner closes the descriptor. Also ends a listener. Since a descriptor
// is free again, a listener paused for want of descriptors tries again at once.
void Unwatch(Id watch);

// Runs fn once, at or after dueMs (MonotonicMs). Due at once: after the present turn.
Id At(long long dueMs, std::function<void()> fn);
void Cancel(Id timer);

// Accepts connections on a listening socket (non-blocking), as accept4 with acceptFlags, and
// hands each to accepted with its peer's address. When the process is out of descriptors the
// listener is not polled for a while, instead of being found ready again at once: until a
// descriptor comes free (Unwatch, or a client of the class objects leaving), or a second.
Id Listen(int listenFd, int acceptFlags,
          std::function<void(int fd, const sockaddr_storage &peer, socklen_t length)> accepted);

// Since when output queued for a peer has not moved: a connection whose peer takes nothing of
// it for a set time is to be closed. Noted after every turn that queues or sends.
class OutputStall {
 public:
  // queued: the bytes that wait to be sent; sent: all bytes sent so far.
  void Note(size_t queued, uint64_t sent, long long now);
  // Whether output has waited, unmoved, for limitMs or more.
  bool Over(long long now, int limitMs) const;
  // When it will be over, -1 while nothing waits.
  long long Due(int limitMs) const;

 private:
  long long since_ = 0;  // 0: nothing waits
  uint64_t sent_ = 0;    // sent, when last noted
};

}  // namespace serve
#endif

#endif  // PLATFORM_SERVE_LOOP_H
