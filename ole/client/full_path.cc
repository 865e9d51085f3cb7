/*
 * Resolves a path through GetFullPathNameA, whose return is 0 on failure and the needed size when
 * the buffer is too small, hence both tests.
 */
#include "ole/client/full_path.h"

#include "platform/win32.h"

bool MakeFullPath(const char *path, char *buf, unsigned long size) {
  DWORD n = GetFullPathNameA(path, (DWORD)size, buf, nullptr);
  return n != 0 && n < size;
}
