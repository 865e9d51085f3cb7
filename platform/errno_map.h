// Translation of a POSIX errno into the Win32 error code the layer reports for it.
#ifndef PLATFORM_ERRNO_MAP_H
#define PLATFORM_ERRNO_MAP_H

#include "platform/win32.h"

DWORD Win32ErrorFromErrno(int err);

#endif  // PLATFORM_ERRNO_MAP_H
