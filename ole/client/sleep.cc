/*
 * Sleeps in one go, or with `stop` in slices of at most 20 ms until a fixed end time.
 */
#include "ole/client/sleep.h"

#include "platform/portable/clock.h"
#include "platform/win32.h"

namespace {
const long long kStopCheckMs = 20;
}  // namespace

void SleepMilliseconds(int ms, bool (*stop)()) {
  if (ms <= 0) return;
  if (!stop) {
    Sleep((DWORD)ms);
    return;
  }
  // placeholder
  const long long end = MonotonicMs() + ms;
  // The rest is measured afresh each round, so slices that run long do not add up; 50 ms sleeps
  // about 20, 20 and 10.
  for (long long left = ms; left > 0 && !stop(); left = end - MonotonicMs())
    Sleep((DWORD)(left < kStopCheckMs ? left : kStopCheckMs));
}
