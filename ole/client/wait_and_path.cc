#include "ole/client/wait_and_path.h"

#include "platform/win32.h"

void SleepMilliseconds(int ms) {
  if (ms > 0) Sleep((DWORD)ms);
}

bool MakeFullPath(const char *path, char *buf, unsigned long size) {
  DWORD n = GetFullPathNameA(path, (DWORD)size, buf, nullptr);
  return n != 0 && n < size;
}
