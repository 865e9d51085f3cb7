#include "ole/client/server_class.h"

#include "ole/client/call_core.h"
#include "platform/portable/std_streams.h"

#include <cstdio>
#include <cstring>

namespace {
const char kNotRegistered[] = "QELMA is not registered.  Invoke qelma32.exe /register\n";
const int kValueSize = 100;
}  // namespace

bool FindServerClassId(CLSID *clsid) {
  HKEY key;
  LSTATUS rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, "QELMA.Application.1\\CLSID", 0, KEY_READ, &key);
  if (rc == ERROR_FILE_NOT_FOUND) {
    fputs(kNotRegistered, ErrorStream());
    return false;
  }
  if (rc != ERROR_SUCCESS) {
    fprintf(ErrorStream(), "Error opening registry key: %s", ErrorText(rc).c_str());
    return false;
  }
  char text[kValueSize] = {};
  DWORD size = kValueSize;
  rc = RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
  if (rc == ERROR_FILE_NOT_FOUND) {
    RegCloseKey(key);
    fputs(kNotRegistered, ErrorStream());
    return false;
  }
  if (rc != ERROR_SUCCESS) {
    fprintf(ErrorStream(), "Error reading QELMA Class ID registry: %s", ErrorText(rc).c_str());
    RegCloseKey(key);
    return false;
  }
  RegCloseKey(key);
  // The value may fill the buffer without a terminator; it ends there at the latest.
  int length = (int)strnlen(text, kValueSize);
  OLECHAR wide[kValueSize + 1] = {};
  int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, length, wide, kValueSize);
  wide[n > 0 ? n : 0] = 0;
  std::memset(clsid, 0, sizeof *clsid);
  CLSIDFromString(wide, clsid);
  return true;
}
