// The one way a test waits for something another process or thread does. Header-only, so every
// test binary has it without a library of its own.
#ifndef TESTS_WAIT_UNTIL_H
#define TESTS_WAIT_UNTIL_H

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

#endif  // TESTS_WAIT_UNTIL_H
