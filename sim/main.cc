// qelma: the simulator as a local automation server.
//   qelma /register     record the class in the registry of $OLE_HOME
//   qelma /unregister   remove it
//   qelma -Embedding    serve the application object until QUIT (how activation starts it)
#include "platform/ole_home.h"
#include "platform/server.h"
#include "platform/std_streams.h"
#include "platform/win32.h"
#include "sim/automation/objects.h"
#include "sim/model/clock.h"
#include "sim/model/simulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const CLSID kClsid = {0x6A1C3E52, 0x9B0D, 0x4F3A, {0x8E, 0x27, 0x51, 0xC0, 0xD4, 0xA9, 0xB7, 0xE3}};
const char kClsidText[] = "{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7E3}";
const char kProgId[] = "QELMA.Application.1";
const DWORD kTickMs = 50;

const char kUsage[] =
    "usage: qelma /register | /unregister | -Embedding\n"
    "  /register    register this simulator as the QELMA automation server\n"
    "  /unregister  remove that registration\n"
    "  -Embedding   serve automation clients (started so by activation)\n";

std::string ExePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, (size_t)n);
}

std::string LogPath() { return OleHomeDir() + "/qelma.log"; }

// Appends one timestamped line to $OLE_HOME/qelma.log.
void LogLine(const std::string &text) {
  static const pid_t pid = getpid();
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);
  char stamp[64];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + "." + std::to_string(tv.tv_usec / 100000 % 10) +
                     std::to_string(tv.tv_usec / 10000 % 10) +
                     std::to_string(tv.tv_usec / 1000 % 10) + " qelma[" + std::to_string(pid) +
                     "] ";
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += "\n";
  // Opened once: a call that logs should not pay for opening and closing the file.
  static int fd = -1;
  if (fd < 0) fd = open(LogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
}

std::string RegError(const char *what, LSTATUS code) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)code, LANG_USER_DEFAULT, text,
                 sizeof text, nullptr);
  size_t n = strlen(text);
  while (n && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
  return std::string(what) + ": error " + std::to_string(code) +
         (n ? " (" + std::string(text) + ")" : "");
}

bool SetDefault(const std::string &key, const std::string &value) {
  HKEY h = nullptr;
  LSTATUS rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_WRITE, nullptr, &h, nullptr);
  if (rc == ERROR_SUCCESS) {
    rc =
        RegSetValueExA(h, nullptr, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(h);
  }
  if (rc != ERROR_SUCCESS) {
    fprintf(stderr, "qelma: %s\n",
            RegError(("cannot write HKEY_CLASSES_ROOT\\" + key).c_str(), rc).c_str());
    return false;
  }
  return true;
}

int Register() {
  std::string exe = ExePath();
  if (exe.empty()) {
    fprintf(stderr, "qelma: cannot find the path of this program\n");
    return 2;
  }
  if (!SetDefault(std::string(kProgId) + "\\CLSID", kClsidText) ||
      !SetDefault(std::string("CLSID\\") + kClsidText + "\\LocalServer32", exe))
    return 2;
  printf("Registered %s %s as %s\n", kProgId, kClsidText, exe.c_str());
  LogLine("registered " + std::string(kProgId) + " as " + exe);
  return 0;
}

int Unregister() {
  const std::string keys[] = {kProgId, std::string("CLSID\\") + kClsidText};
  for (const std::string &key : keys) {
    LSTATUS rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
      fprintf(stderr, "qelma: %s\n",
              RegError(("cannot remove HKEY_CLASSES_ROOT\\" + key).c_str(), rc).c_str());
      return 2;
    }
  }
  printf("Unregistered %s %s\n", kProgId, kClsidText);
  LogLine("unregistered " + std::string(kProgId));
  return 0;
}

void Tick(void *ctx) { static_cast<sim::Simulator *>(ctx)->CatchUp(); }

int Serve() {
  std::string err;
  EnsureOleHomeDir(&err);
  LogLine("start, pid " + std::to_string(getpid()));
  double scale = 1;
  const char *scaleText = getenv("QELMA_CLOCK_SCALE");
  if (!sim::ParseClockScale(scaleText, &scale))
    LogLine(std::string("QELMA_CLOCK_SCALE '") + scaleText +
            "' is not a number from 0 to 1000; "
            "using 1");
  LogLine("clock scale " + std::to_string(scale));

  auto simulation = std::make_shared<sim::Simulator>(LogLine);
  std::string exe = ExePath();
  simulation->sysDirectory =
      exe.substr(0, exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/'));
  auto clock = std::make_shared<sim::WallClock>(scale);
  if (scale > 0) simulation->clock = [clock] { return clock->Elapsed(); };
  simulation->onQuit = [] { OleStopServing(); };

  IClassFactory *factory = sim::NewClassFactory(simulation);
  DWORD cookie = 0;
  HRESULT hr =
      CoRegisterClassObject(kClsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();
  if (FAILED(hr)) {
    LogLine("cannot register the class object: error 0x" + [&] {
      char b[16];
      snprintf(b, sizeof b, "%lX", (unsigned long)(DWORD)hr);
      return std::string(b);
    }());
    return 2;
  }
  hr = OleServe(scale > 0 ? kTickMs : 0, scale > 0 ? Tick : nullptr, simulation.get());
  CoRevokeClassObject(cookie);
  LogLine(SUCCEEDED(hr) ? "end" : "serving failed; end");
  return SUCCEEDED(hr) ? 0 : 2;
}

bool Is(const char *arg, const char *word) {
  if (arg[0] != '/' && arg[0] != '-') return false;
  return strcasecmp(arg + 1, word) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  EnsureStandardStreams("qelma");
  if (argc < 2) {
    fputs(kUsage, stdout);
    return StandardOutputStatus(1);
  }
  if (argc == 2 && Is(argv[1], "register")) return StandardOutputStatus(Register());
  if (argc == 2 && Is(argv[1], "unregister")) return StandardOutputStatus(Unregister());
  if (Is(argv[1], "embedding")) return Serve();
  fprintf(stderr, "qelma: unknown argument '%s'\n", argv[1]);
  fputs(kUsage, stderr);
  return 2;
}
