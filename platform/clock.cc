#include "platform/clock.h"

#include <cstdlib>

#ifdef _WIN32
#include "platform/win32.h"

long long MonotonicMs() { return (long long)GetTickCount64(); }
#else
#include <time.h>

long long MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
#endif

int MillisecondsFromEnv(const char *name, int fallback) {
  const char *v = getenv(name);
  if (v && *v) {
    int ms = atoi(v);
    if (ms > 0) return ms;
  }
  return fallback;
}
