/*
 * Gives monotonic time in whole milliseconds and reads millisecond settings from the environment,
 * with a fallback.
 */
#include "platform/clock.h"

#include <cstdlib>
#include <time.h>

long long MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

int MillisecondsFromEnv(const char *name, int fallback) {
  const char *v = getenv(name);
  if (v && *v) {
    int ms = atoi(v);
    // Zero, negative or non-numeric text does not pass this test, so the fallback applies.
    if (ms > 0) return ms;
  }
  return fallback;
}
