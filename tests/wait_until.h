// The one way a test waits for something another process or thread does. Header-only, so every
// test binary has it without a library of its own.
#ifndef TESTS_WAIT_UNTIL_H
#define TESTS_WAIT_UNTIL_H

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

// Asks `cond` every `stepMs` milliseconds until it holds or `timeoutMs` has passed, and says
// whether it held. The bound is generous: a slow machine only waits longer, and a state that
// never comes fails the test instead of hanging it.
inline bool WaitUntil(const std::function<bool()> &cond, int timeoutMs = 30000, int stepMs = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
  return true;
}

// Waits at most `timeoutMs` for the child `pid` to end and says whether it did. One still
// running then gets SIGTERM (a runner ends its own children on it), then SIGKILL, and is reaped
// either way, so a hung program fails its test instead of hanging the suite. `status` is
// waitpid's.
inline bool WaitChild(pid_t pid, int *status, int timeoutMs = 30000) {
  auto reaped = [pid, status] {
    pid_t got = waitpid(pid, status, WNOHANG);
    return got == pid || (got < 0 && errno != EINTR);
  };
  if (WaitUntil(reaped, timeoutMs)) return true;
  kill(pid, SIGTERM);
  if (!WaitUntil(reaped, 10000)) {
    kill(pid, SIGKILL);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
  }
  return false;
}

// Reads `size` bytes of `fd` (a pipe from a child, say), waiting at most `timeoutMs` in all, and
// gives how many came: fewer when the writer closed its end or went silent.
inline size_t ReadWithin(int fd, void *buf, size_t size, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t got = 0;
  while (got < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    pollfd ready = {fd, POLLIN, 0};
    int n = left > 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t r = read(fd, static_cast<char *>(buf) + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

#endif  // TESTS_WAIT_UNTIL_H
