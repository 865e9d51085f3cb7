// The Windows side of the host functions.
#include "sim/host/host.h"

#include <cstdio>
#include <vector>

namespace host {

namespace {

// The system's text for a Win32 error, without its line end.
std::string SystemText(DWORD code) {
  char text[512] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, LANG_USER_DEFAULT, text, sizeof text, nullptr);
  while (n && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
  if (n) return std::string(text, n);
  snprintf(text, sizeof text, "error %lu", (unsigned long)code);
  return text;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

ReadStatus ReadWholeFile(const std::string &path, size_t limit, std::string *text,
                         std::string *why) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    *why = SystemText(GetLastError());
    return ReadStatus::kSystemError;
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return ReadStatus::kDirectory;
  Handle file(CreateFileA(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    *why = SystemText(GetLastError());
    return ReadStatus::kSystemError;
  }
  // Devices, pipes and consoles are not files to read whole.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return ReadStatus::kNotRegular;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) {
    *why = SystemText(GetLastError());
    return ReadStatus::kSystemError;
  }
  if ((unsigned long long)size.QuadPart > limit) return ReadStatus::kTooLarge;
  text->clear();
  std::vector<char> buf(65536);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf.data(), (DWORD)buf.size(), &n, nullptr)) {
      *why = SystemText(GetLastError());
      return ReadStatus::kSystemError;
    }
    if (n == 0) break;
    if (text->size() + n > limit) return ReadStatus::kTooLarge;  // grown since it was measured
    text->append(buf.data(), n);
  }
  return ReadStatus::kOk;
}

std::string OwnPath() {
  // GetModuleFileNameA fills the buffer and cuts the path when it is too small.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<char> buf(size);
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), size);
    if (n == 0) return std::string();
    if (n < size) return std::string(buf.data(), n);
  }
  return std::string();
}

std::string ServerCommand(const std::string &path) { return "\"" + path + "\""; }

std::string FolderOf(const std::string &path) {
  size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

unsigned long ProcessId() { return (unsigned long)GetCurrentProcessId(); }

std::string LocalTimeStamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
           t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return stamp;
}

std::string LogFolder(std::string *why) {
  // %LOCALAPPDATA%\QELMA: the user's own, not roaming, like any program's local data.
  char base[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", base, sizeof base);
  if (n == 0 || n >= sizeof base) {
    *why = "LOCALAPPDATA is not set";
    return std::string();
  }
  std::string folder = std::string(base, n) + "\\QELMA";
  if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *why = folder + ": " + SystemText(GetLastError());
    return std::string();
  }
  return folder;
}

namespace {

UINT_PTR g_timer = 0;
void (*g_tick)(void *) = nullptr;
void *g_tickCtx = nullptr;

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) { g_tick(g_tickCtx); }

}  // namespace

HRESULT Serve(DWORD tickMs, void (*tick)(void *ctx), void *ctx) {
  // Started by COM, a console program gets a console window of its own, which would stay open
  // for the simulator's life and end it when closed. The server writes only to its log.
  FreeConsole();
  if (tickMs > 0 && tick) {
    g_tick = tick;
    g_tickCtx = ctx;
    g_timer = SetTimer(nullptr, 0, tickMs, OnTimer);
    if (!g_timer) return HRESULT_FROM_WIN32(GetLastError());
  }
  // Incoming calls arrive as messages to the apartment's window; dispatching runs them.
  MSG msg;
  BOOL got;
  HRESULT hr = S_OK;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) {
      hr = HRESULT_FROM_WIN32(GetLastError());
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (g_timer) KillTimer(nullptr, g_timer);
  g_timer = 0;
  return hr;
}

// WM_QUIT is taken from the queue only after the call in progress (QUIT) has returned, so its
// reply is on its way before the class object is revoked; FinishCalls sees it delivered.
void StopServing() { PostQuitMessage(0); }

void TagTypes(DWORD (*)(IDispatch *)) {}

void FinishCalls(bool (*done)(void *ctx), void *ctx, DWORD maxMs) {
  ULONGLONG end = GetTickCount64() + maxMs;
  while (!done(ctx)) {
    ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    // Releases (and any call) arrive as messages; wait for one or for the time left.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)(end - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

DWORD RegisterRunning(IUnknown *obj, REFCLSID clsid) {
  // Strong: the entry holds the object, and is there until the simulator revokes it at QUIT.
  DWORD registration = 0;
  if (FAILED(RegisterActiveObject(obj, clsid, ACTIVEOBJECT_STRONG, &registration))) return 0;
  return registration;
}

void RevokeRunning(DWORD registration) {
  if (registration) RevokeActiveObject(registration, nullptr);
}

namespace {

ITypeLib *g_typeLib = nullptr;
bool g_typeLibTried = false;

std::wstring Wide(const std::string &s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? (size_t)n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
  return w;
}

}  // namespace

ITypeInfo *TypeInfoOf(const IID &iid) {
  if (!g_typeLibTried) {
    g_typeLibTried = true;
    if (FAILED(LoadTypeLibEx(Wide(OwnPath()).c_str(), REGKIND_NONE, &g_typeLib)))
      g_typeLib = nullptr;
  }
  ITypeInfo *info = nullptr;
  if (g_typeLib && FAILED(g_typeLib->GetTypeInfoOfGuid(iid, &info))) info = nullptr;
  return info;
}

void ReleaseTypeLibrary() {
  if (g_typeLib) g_typeLib->Release();
  g_typeLib = nullptr;
}

HRESULT RegisterTypeLibrary(const std::string &path) {
  // Loading with REGKIND_REGISTER writes HKEY_CLASSES_ROOT\TypeLib\{library} and the
  // interfaces' keys, naming this program as the library's file.
  ITypeLib *lib = nullptr;
  HRESULT hr = LoadTypeLibEx(Wide(path).c_str(), REGKIND_REGISTER, &lib);
  if (lib) lib->Release();
  return hr;
}

HRESULT UnregisterTypeLibrary(const GUID &library, WORD major, WORD minor) {
  // Nothing registered is nothing to remove (UnRegisterTypeLib would fail on it).
  BSTR path = nullptr;
  if (FAILED(QueryPathOfRegTypeLib(library, major, minor, LOCALE_NEUTRAL, &path))) return S_OK;
  SysFreeString(path);
  return UnRegisterTypeLib(library, major, minor, LOCALE_NEUTRAL, SYS_WIN64);
}

LogFile::LogFile(std::string path, uint64_t rotateBytes)
    : path_(std::move(path)), rotateBytes_(rotateBytes) {}

LogFile::~LogFile() { Close(); }

bool LogFile::Open(std::string *why) {
  // Appends only; a reparse point (a symbolic link or junction) is opened as itself, then
  // refused, so nothing is written into what it points at. Not inherited by child processes.
  HANDLE h =
      CreateFileA(path_.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = SystemText(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    *why = SystemText(GetLastError());
    CloseHandle(h);
    return false;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *why = "it is a symbolic link";
    CloseHandle(h);
    return false;
  }
  handle_ = (intptr_t)h;
  size_ = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
  return true;
}

void LogFile::Close() {
  if (handle_ != kNoHandle) CloseHandle((HANDLE)handle_);
  handle_ = kNoHandle;
}

bool LogFile::Append(const std::string &line, std::string *why) {
  if (handle_ == kNoHandle && !Open(why)) return false;
  if (size_ > 0 && size_ + line.size() > rotateBytes_) {
    Close();
    if (!MoveFileExA(path_.c_str(), (path_ + ".1").c_str(), MOVEFILE_REPLACE_EXISTING) &&
        GetLastError() != ERROR_FILE_NOT_FOUND) {
      *why = "cannot rotate it: " + SystemText(GetLastError());
      return false;
    }
    if (!Open(why)) return false;
  }
  DWORD n = 0;
  if (!WriteFile((HANDLE)handle_, line.data(), (DWORD)line.size(), &n, nullptr)) {
    *why = SystemText(GetLastError());
    return false;
  }
  size_ += n;
  return true;
}

bool LogFile::Empty(std::string *why) {
  Close();
  // The name itself is opened (a reparse point as itself) and refused before anything is cut.
  HANDLE h =
      CreateFileA(path_.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *why = SystemText(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  std::string failure;
  if (!GetFileInformationByHandle(h, &info))
    failure = SystemText(GetLastError());
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    failure = "it is a symbolic link";
  else if (!SetEndOfFile(h))
    failure = SystemText(GetLastError());
  CloseHandle(h);
  if (!failure.empty()) {
    *why = failure;
    return false;
  }
  size_ = 0;
  // DeleteFile removes a link itself, never its target.
  if (!DeleteFileA((path_ + ".1").c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    *why = "cannot remove its older file: " + SystemText(GetLastError());
    return false;
  }
  return Open(why);
}

RecordFile::Opened RecordFile::Open(const std::string &path, std::string *why) {
  Close();
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, share, nullptr,
                         CREATE_NEW, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    h = CreateFileA(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, share, nullptr,
                    OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      *why = SystemText(GetLastError());
      return Opened::kRefused;
    }
    BY_HANDLE_FILE_INFORMATION info;
    std::string refusal;
    Opened kind = Opened::kRefused;
    if (!GetFileInformationByHandle(h, &info))
      refusal = SystemText(GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      refusal = "it is a symbolic link";
    else if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      refusal = "it is not a regular file";
    else if (info.nFileSizeHigh || info.nFileSizeLow || info.nNumberOfLinks != 1) {
      refusal = "it exists and is not empty; a recording never replaces a file";
      kind = Opened::kExists;
    }
    if (!refusal.empty()) {
      *why = refusal;
      CloseHandle(h);
      return kind;
    }
  } else if (h == INVALID_HANDLE_VALUE) {
    *why = SystemText(GetLastError());
    return Opened::kRefused;
  } else if (GetFileType(h) != FILE_TYPE_DISK) {
    // A device name (NUL, CON) opens without creating anything.
    CloseHandle(h);
    *why = "it is not a regular file";
    return Opened::kRefused;
  }
  handle_ = (intptr_t)h;
  return Opened::kOk;
}

bool RecordFile::Write(const std::string &text, std::string *why) {
  for (size_t at = 0; at < text.size();) {
    DWORD n = 0;
    if (!WriteFile((HANDLE)handle_, text.data() + at, (DWORD)(text.size() - at), &n, nullptr) ||
        n == 0) {
      *why =
          n == 0 && GetLastError() == 0 ? "nothing could be written" : SystemText(GetLastError());
      return false;
    }
    at += n;
  }
  return true;
}

void RecordFile::Close() {
  if (handle_ != kNoHandle) CloseHandle((HANDLE)handle_);
  handle_ = kNoHandle;
}

}  // namespace host
