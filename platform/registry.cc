// The registry functions: key handles and the Reg* calls, over the text format
// (registry_parse.h) and the locked file (registry_store.h).
#include "platform/registry_parse.h"
#include "platform/registry_store.h"
#include "platform/win32.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

using registry::Contents;
using registry::Section;

struct HKEY__ {
  std::string path;  // full key path, starting with the root name
};

namespace {

// ---- Handles ---------------------------------------------------------------------------

// Handles are checked against this set before use, so a stale or made-up handle is refused
// instead of dereferenced.
std::mutex g_handlesMu;
std::set<HKEY> g_handles;

bool HandlePath(HKEY key, std::string *path) {
  if (const char *root = registry::RootName(key)) {
    *path = root;
    return true;
  }
  std::lock_guard<std::mutex> lock(g_handlesMu);
  if (!g_handles.count(key)) return false;
  *path = key->path;
  return true;
}

HKEY NewHandle(const std::string &path) {
  HKEY key = new HKEY__{path};
  std::lock_guard<std::mutex> lock(g_handlesMu);
  g_handles.insert(key);
  return key;
}

// The handle a successful open or create gives: a predefined key opens as itself.
HKEY HandleFor(HKEY from, const std::string &path) {
  return registry::IsRootPath(path) && registry::RootName(from) ? from : NewHandle(path);
}

}  // namespace

// ---- Readers ---------------------------------------------------------------------------

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult) {
  (void)ulOptions;
  (void)samDesired;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::string base, path;
  if (!HandlePath(hKey, &base)) return ERROR_INVALID_HANDLE;
  if (!registry::JoinPath(base, lpSubKey, &path)) return ERROR_INVALID_PARAMETER;
  registry::KeyView view;
  LSTATUS status = registry::Lookup(path, &view);
  if (status != ERROR_SUCCESS) return status;
  if (!view.exists) return ERROR_FILE_NOT_FOUND;
  *phkResult = HandleFor(hKey, path);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  std::string path;
  if (!HandlePath(hKey, &path)) return ERROR_INVALID_HANDLE;
  registry::KeyView view;
  LSTATUS status = registry::Lookup(path, &view);
  if (status != ERROR_SUCCESS) return status;
  const Section *section = view.hasSection ? &view.section : nullptr;
  const registry::Value *value = section ? section->Find(lpValueName ? lpValueName : "") : nullptr;
  if (!value) return ERROR_FILE_NOT_FOUND;
  // A string's size counts its terminating NUL.
  DWORD needed = DWORD(value->data.size() + (value->type == REG_SZ ? 1 : 0));
  if (lpType) *lpType = value->type;
  if (!lpcbData) return ERROR_SUCCESS;
  if (!lpData) {
    *lpcbData = needed;
    return ERROR_SUCCESS;
  }
  if (*lpcbData < needed) {
    *lpcbData = needed;
    return ERROR_MORE_DATA;
  }
  memcpy(lpData, value->data.data(), value->data.size());
  if (value->type == REG_SZ) lpData[value->data.size()] = 0;
  *lpcbData = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  if (registry::RootName(hKey)) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(g_handlesMu);
    if (!g_handles.erase(hKey)) return ERROR_INVALID_HANDLE;
  }
  delete hKey;
  return ERROR_SUCCESS;
}

// ---- Writers ---------------------------------------------------------------------------

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const void *lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  (void)Reserved;
  (void)lpClass;
  (void)dwOptions;
  (void)samDesired;
  (void)lpSecurityAttributes;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::string base, path;
  if (!HandlePath(hKey, &base)) return ERROR_INVALID_HANDLE;
  if (!registry::JoinPath(base, lpSubKey, &path)) return ERROR_INVALID_PARAMETER;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  if (!registry::IsRootPath(path)) {
    LSTATUS status = registry::Change([&](Contents *reg, bool *changed) {
      if (reg->Find(path)) return LSTATUS(ERROR_SUCCESS);
      if (!reg->KeyExists(path)) disposition = REG_CREATED_NEW_KEY;
      reg->Get(path);
      *changed = true;
      return LSTATUS(ERROR_SUCCESS);
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (lpdwDisposition) *lpdwDisposition = disposition;
  *phkResult = HandleFor(hKey, path);
  return ERROR_SUCCESS;
}

namespace {

// The value a writer stores, checked: strings and dwords only, no line breaks.
LSTATUS MakeValue(LPCSTR name, DWORD type, const void *data, DWORD size, registry::Value *v) {
  if (size > 0 && !data) return ERROR_INVALID_PARAMETER;
  v->name = name ? name : "";
  v->type = type;
  if (type == REG_SZ) {
    // The text ends at its NUL or at size, whichever comes first.
    const char *text = static_cast<const char *>(data);
    size_t len = 0;
    while (len < size && text[len]) len++;
    v->data.assign(text ? text : "", len);
  } else if (type == REG_DWORD) {
    if (size != 4) return ERROR_INVALID_PARAMETER;
    v->data.assign(static_cast<const char *>(data), 4);
  } else {
    return ERROR_INVALID_PARAMETER;  // the file holds strings and dwords only
  }
  // The file is line based and has no escape for a line break.
  if (registry::HasLineBreak(v->name) || registry::HasLineBreak(v->data))
    return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// Stores v in the key `path` below `base`, creating `path` and the keys above it when
// missing, in one change of the file. `base` must still exist (it may have been deleted
// since its handle was opened).
LSTATUS SetValue(const std::string &base, const std::string &path, const registry::Value &v) {
  return registry::Change([&](Contents *reg, bool *changed) {
    if (!reg->KeyExists(base)) return LSTATUS(ERROR_FILE_NOT_FOUND);
    reg->Get(path)->Set(v);
    *changed = true;
    return LSTATUS(ERROR_SUCCESS);
  });
}

}  // namespace

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE *lpData, DWORD cbData) {
  (void)Reserved;
  std::string path;
  if (!HandlePath(hKey, &path)) return ERROR_INVALID_HANDLE;
  registry::Value v;
  LSTATUS status = MakeValue(lpValueName, dwType, lpData, cbData, &v);
  if (status != ERROR_SUCCESS) return status;
  return SetValue(path, path, v);
}

LSTATUS RegSetKeyValueA(HKEY hKey, LPCSTR lpSubKey, LPCSTR lpValueName, DWORD dwType,
                        LPCVOID lpData, DWORD cbData) {
  std::string base, path;
  if (!HandlePath(hKey, &base)) return ERROR_INVALID_HANDLE;
  if (!registry::JoinPath(base, lpSubKey, &path)) return ERROR_INVALID_PARAMETER;
  registry::Value v;
  LSTATUS status = MakeValue(lpValueName, dwType, lpData, cbData, &v);
  if (status != ERROR_SUCCESS) return status;
  return SetValue(base, path, v);
}

LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  std::string base, path;
  if (!HandlePath(hKey, &base)) return ERROR_INVALID_HANDLE;
  if (!registry::JoinPath(base, lpSubKey, &path)) return ERROR_INVALID_PARAMETER;
  // Without a subkey the key itself stays and loses its values and subkeys.
  bool keepKey = !lpSubKey || !*lpSubKey;
  return registry::Change([&](Contents *reg, bool *changed) {
    if (!reg->KeyExists(path)) return LSTATUS(ERROR_FILE_NOT_FOUND);
    *changed = reg->DeleteTree(path, keepKey);
    return LSTATUS(ERROR_SUCCESS);
  });
}
