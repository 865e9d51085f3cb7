// CoCreateInstance for a local server: find the server's command line in the registry, reach
// its endpoint, and start it when none is running (one starter at a time, under a lock).
#include "platform/com/endpoint.h"
#include "platform/com/transport.h"
#include "platform/file_lock.h"
#include "platform/ole_home.h"
#include "platform/portable/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

const char kTimeoutVar[] = "OLE_ACTIVATION_TIMEOUT_MS";
const int kDefaultTimeoutMs = 20000;
const int kReadyFd = 3;  // where the started server finds the readiness pipe

// Reads the default value of CLSID\{clsid}\LocalServer32.
HRESULT ReadServerLine(REFCLSID clsid, std::string *line) {
  std::string key = "CLSID\\" + endpoint::ClsidText(clsid) + "\\LocalServer32";
  HKEY h = nullptr;
  LSTATUS st = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h);
  if (st == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (st != ERROR_SUCCESS) return HRESULT_FROM_WIN32(st);
  std::vector<char> buf(256);
  for (;;) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buf.size());
    st = RegQueryValueExA(h, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size);
    if (st == ERROR_MORE_DATA) {
      buf.resize(size + 1);
      continue;
    }
    RegCloseKey(h);
    if (st == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
    if (st != ERROR_SUCCESS) return HRESULT_FROM_WIN32(st);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return REGDB_E_CLASSNOTREG;
    line->assign(buf.data(), strnlen(buf.data(), size));
    return S_OK;
  }
}

// Splits a command line on blanks outside double quotes; the quotes themselves go.
std::vector<std::string> SplitCommandLine(const std::string &line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

int TimeoutMs() { return MillisecondsFromEnv(kTimeoutVar, kDefaultTimeoutMs); }

void CloseFrom(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = first; fd < max; fd++) close(fd);
}

// Starts the server detached (its own session, not a child of ours) and waits for the byte it
// writes once it listens. Everything the children need is built before fork: after fork in a
// threaded process only async-signal-safe calls are allowed.
HRESULT StartServer(const std::vector<std::string> &words) {
  std::vector<char *> argv;
  for (const auto &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  std::string embedding = "-Embedding";
  argv.push_back(&embedding[0]);
  argv.push_back(nullptr);
  std::string readyVar = std::string(endpoint::kReadyFdVar) + "=" + std::to_string(kReadyFd);
  std::vector<char *> envp;
  size_t nameLen = strlen(endpoint::kReadyFdVar);
  for (char **e = environ; e && *e; e++)
    if (strncmp(*e, endpoint::kReadyFdVar, nameLen) != 0 || (*e)[nameLen] != '=')
      envp.push_back(*e);
  envp.push_back(&readyVar[0]);
  envp.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return CO_E_SERVER_EXEC_FAILURE;
  pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return CO_E_SERVER_EXEC_FAILURE;
  }
  if (child == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    int ready = fcntl(pipeFds[1], F_DUPFD, 10);
    int nul = open("/dev/null", O_RDWR);
    if (ready < 0 || nul < 0) _exit(127);
    dup2(nul, 0);
    dup2(nul, 1);
    dup2(nul, 2);
    dup2(ready, kReadyFd);  // the copy is not close-on-exec
    CloseFrom(kReadyFd + 1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFds[1]);
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  HRESULT hr = CO_E_SERVER_EXEC_FAILURE;
  long long deadline = MonotonicMs() + TimeoutMs();
  for (;;) {
    long long left = deadline - MonotonicMs();
    if (left <= 0) break;
    pollfd p = {pipeFds[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char byte;
    ssize_t k = read(pipeFds[0], &byte, 1);
    if (k < 0 && errno == EINTR) continue;
    if (k == 1) hr = S_OK;
    break;  // a byte: listening; end of file: the server exited or never started
  }
  close(pipeFds[0]);
  return hr;
}

HRESULT ConnectOrStart(const endpoint::Paths &paths, const std::vector<std::string> &words,
                       int *fd) {
  HRESULT hr = endpoint::Connect(paths.socket, fd);
  if (hr != S_FALSE) return hr;
  FileLock lock(paths.lock, true);
  if (!lock.held()) {
    if (!lock.refusal().empty()) ReportToUser(lock.refusal());
    return E_ACCESSDENIED;
  }
  // Another client may have started the server while we waited for the lock.
  hr = endpoint::Connect(paths.socket, fd);
  if (hr != S_FALSE) return hr;
  unlink(paths.socket.c_str());  // stale: nobody listens on it
  hr = StartServer(words);
  if (FAILED(hr)) return hr;
  hr = endpoint::Connect(paths.socket, fd);
  return hr == S_OK ? S_OK : CO_E_SERVER_EXEC_FAILURE;
}

}  // namespace

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID *ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!ComInitialized()) return CO_E_NOTINITIALIZED;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  if (!(dwClsContext & CLSCTX_LOCAL_SERVER)) return REGDB_E_CLASSNOTREG;
  if (riid != IID_IDispatch && riid != IID_IUnknown) return E_NOINTERFACE;

  std::string line;
  HRESULT hr = ReadServerLine(rclsid, &line);
  if (FAILED(hr)) return hr;
  std::vector<std::string> words = SplitCommandLine(line);
  if (words.empty() || words[0][0] != '/') return CO_E_SERVER_EXEC_FAILURE;

  endpoint::Paths paths;
  hr = endpoint::ClassPaths(rclsid, &paths);
  if (FAILED(hr)) return hr;
  // A server that is just closing down may take the connection and drop it unanswered; the
  // next try finds its socket gone or refused and starts a fresh server.
  const int kTries = 3;
  for (int attempt = 1;; attempt++) {
    int fd = -1;
    hr = ConnectOrStart(paths, words, &fd);
    if (FAILED(hr)) return hr;
    IDispatch *disp = nullptr;
    hr = ComConnectClient(fd, rclsid, &disp);
    if (hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) && attempt < kTries) continue;
    if (FAILED(hr)) return hr;
    *ppv = disp;  // the proxy answers IUnknown and IDispatch with the same pointer
    return S_OK;
  }
}

HRESULT GetActiveObject(REFCLSID rclsid, void *, IUnknown **ppunk) {
  if (!ppunk) return E_POINTER;
  *ppunk = nullptr;
  if (!ComInitialized()) return CO_E_NOTINITIALIZED;
  endpoint::Paths paths;
  HRESULT hr = endpoint::ClassPaths(rclsid, &paths);
  if (FAILED(hr)) return hr;
  int fd = -1;
  hr = endpoint::Connect(paths.socket, &fd);
  if (hr == S_FALSE) return MK_E_UNAVAILABLE;  // nobody listens: nothing is started here
  if (FAILED(hr)) return hr;
  IDispatch *disp = nullptr;
  hr = ComConnectClient(fd, rclsid, &disp);
  // A server closing down may take the connection and drop it: it is no longer running.
  if (hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)) return MK_E_UNAVAILABLE;
  if (FAILED(hr)) return hr;
  *ppunk = disp;
  return S_OK;
}
