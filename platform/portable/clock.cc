// Portable (both programs use it on Windows too): the standard steady clock.
#include "platform/portable/clock.h"

#include <chrono>
#include <cstdlib>

long long MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int MillisecondsFromEnv(const char *name, int fallback) {
  const char *v = getenv(name);
  if (v && *v) {
    int ms = atoi(v);
    if (ms > 0) return ms;
  }
  return fallback;
}
