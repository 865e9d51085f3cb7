// Portable (both programs use it on Windows too): the standard steady clock.
#include "platform/portable/clock.h"

#include "platform/portable/numbers.h"

#include <chrono>
#include <climits>
#include <cstdlib>

long long MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int MillisecondsFromEnv(const char *name, int fallback) {
  const char *v = getenv(name);
  int ms = 0;
  return v && ReadInteger(v, 1, INT_MAX, &ms) ? ms : fallback;
}
