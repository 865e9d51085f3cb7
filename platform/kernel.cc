// Kernel services: Sleep and GetFullPathNameA.
#include "platform/errno_map.h"
#include "platform/win32.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

void Sleep(DWORD dwMilliseconds) {
  struct timespec left;
  left.tv_sec = dwMilliseconds / 1000;
  left.tv_nsec = long(dwMilliseconds % 1000) * 1000000L;
  // A signal cuts nanosleep short; carry on with what remains so the whole time elapses.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

static bool CurrentDirectory(std::string *out) {
  std::vector<char> buf(256);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) {
      *out = buf.data();
      return true;
    }
    if (errno != ERANGE) return false;
    buf.resize(buf.size() * 2);
  }
}

// The full path is worked out from the text alone: no look-up, no link resolution.
DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR *lpFilePart) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string path;
  if (lpFileName[0] != '/') {
    if (!CurrentDirectory(&path)) {
      SetLastError(Win32ErrorFromErrno(errno));
      return 0;
    }
    path += '/';
  }
  path += lpFileName;

  // Fold the components: empty ones (repeated slashes) and "." vanish, ".." drops the one
  // before it and stays at the root when there is none.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  bool trailingSlash = path.back() == '/';

  std::string full;
  for (const std::string &part : parts) full += "/" + part;
  if (full.empty() || trailingSlash) full += '/';

  if (full.size() + 1 > nBufferLength || !lpBuffer) {
    if (full.size() + 1 > UINT32_MAX) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    return DWORD(full.size() + 1);
  }
  memcpy(lpBuffer, full.c_str(), full.size() + 1);
  if (lpFilePart) {
    *lpFilePart = full.back() == '/' ? nullptr : lpBuffer + full.rfind('/') + 1;
  }
  return DWORD(full.size());
}
