/*
 * Provides an interruptible sleep, cut into short slices so that stop() is asked between them, and
 * the conversion of a path to absolute form.
 */
#include "ole/client/wait_and_path.h"

#include "platform/clock.h"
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
  const long long end = MonotonicMs() + ms;
  // stop() is asked before the first slice too, so a stop already requested means no sleep.
  for (long long left = ms; left > 0 && !stop(); left = end - MonotonicMs())
    Sleep((DWORD)(left < kStopCheckMs ? left : kStopCheckMs));
}

bool MakeFullPath(const char *path, char *buf, unsigned long size) {
  DWORD n = GetFullPathNameA(path, (DWORD)size, buf, nullptr);
  // On success the count leaves out the terminator, so it must be below `size`.
  return n != 0 && n < size;
}
