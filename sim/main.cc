// qelma: the simulator as a local automation server.
//   qelma /register     record the class in the registry of $OLE_HOME
//   qelma /unregister   remove it
//   qelma -Embedding    serve the application object until QUIT (how activation starts it)
//   qelma /view         print the address of the running simulator's live view
//   qelma /status       print the running simulator's state (--json: the view's snapshot)
//   qelma --help        print the usage
#include "platform/portable/late_call.h"
#include "platform/portable/std_streams.h"
#include "platform/win32.h"
#include "sim/automation/dispatch.h"
#include "sim/automation/interfaces.h"
#include "sim/automation/objects.h"
#include "sim/host/host.h"
#include "sim/model/clock.h"
#include "sim/model/simulator.h"
#include "sim/program_words.h"
#ifdef QELMA_VIEW
#include "platform/ole_home.h"
#include "sim/view/address.h"
#include "sim/view/server.h"
#include "sim/view/snapshot.h"
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const CLSID kClsid = {0x6A1C3E52, 0x9B0D, 0x4F3A, {0x8E, 0x27, 0x51, 0xC0, 0xD4, 0xA9, 0xB7, 0xE3}};
const char kClsidText[] = "{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7E3}";
const char kProgId[] = "QELMA.Application.1";
#ifdef _WIN32
const char kLibraryIdText[] = "{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F0}";  // interfaces.h
#endif
const DWORD kTickMs = 50;
// How long a server that has been told to QUIT waits for its clients to let go of its objects.
const DWORD kFinishCallsMs = 2000;

const char kUsage[] =
    "usage: qelma /register | /unregister | -Embedding | /view | /status [--json] |\n"
    "             /record [FILE] | /record stop | --help\n"
    "  /register    register this simulator as the QELMA automation server\n"
    "  /unregister  remove that registration\n"
    "  -Embedding   serve automation clients (started so by activation)\n"
    "  /view        print the address of the running simulator's live view\n"
    "  /status      print the running simulator's signals, switches, tracks and trains\n"
    "  /record      record every client's calls to FILE (default: a new file in the log\n"
    "               folder); /record stop ends it (qelco-test --from-record makes a scenario)\n"
    "  -h, --help   print this help\n";

// The log rotates at this size, keeping one older file beside it.
const uint64_t kLogRotateBytes = 4 * 1024 * 1024;

// Whether a log that cannot be written is said on standard error. Only the commands a user
// runs say so: a server's standard error may be its client's.
bool g_sayLogErrors = false;

// Opened once: a call that logs should not pay for opening and closing the file.
std::unique_ptr<host::LogFile> log;
bool failed = false;

// Appends one timestamped line to qelma.log in the log folder.
void LogLine(const std::string &text) {
  std::string line = host::LocalTimeStamp() + " qelma[" + std::to_string(host::ProcessId()) + "] ";
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += "\n";
  if (failed) return;
  std::string why;
  if (!log) {
    std::string folder = host::LogFolder(&why);
    if (!folder.empty()) log.reset(new host::LogFile(folder + "/qelma.log", kLogRotateBytes));
  }
  if (log && log->Append(line, &why)) return;
  // Said once; the simulator goes on without its log.
  failed = true;
  if (g_sayLogErrors)
    fprintf(stderr, "qelma: cannot write the log %s: %s\n", log ? log->Path().c_str() : "folder",
            why.c_str());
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
  // One call creates the key and sets its value, so an unregistration running beside it
  // cannot remove the key in between.
  LSTATUS rc = RegSetKeyValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                               (DWORD)value.size() + 1);
  if (rc != ERROR_SUCCESS) {
    fprintf(stderr, "qelma: %s\n",
            RegError(("cannot write HKEY_CLASSES_ROOT\\" + key).c_str(), rc).c_str());
    return false;
  }
  return true;
}

int Register() {
  std::string exe = host::OwnPath();
  if (exe.empty()) {
    fprintf(stderr, "qelma: cannot find the path of this program\n");
    return 2;
  }
  if (!SetDefault(std::string(kProgId) + "\\CLSID", kClsidText) ||
      !SetDefault(std::string("CLSID\\") + kClsidText + "\\LocalServer32",
                  host::ServerCommand(exe)))
    return 2;
#ifdef _WIN32
  // The type library built into this program, for object browsers and early binding.
  HRESULT hr = host::RegisterTypeLibrary(exe);
  if (FAILED(hr)) {
    fprintf(stderr, "qelma: cannot register the type library of %s: error 0x%lX\n", exe.c_str(),
            (unsigned long)(DWORD)hr);
    return 2;
  }
  if (!SetDefault(std::string("CLSID\\") + kClsidText + "\\TypeLib", kLibraryIdText)) return 2;
#endif
  printf("Registered %s %s as %s\n", kProgId, kClsidText, exe.c_str());
  LogLine("registered " + std::string(kProgId) + " as " + exe);
  return 0;
}

int Unregister() {
  HRESULT hr = host::UnregisterTypeLibrary(sim::kLibraryId, 1, 0);
  if (FAILED(hr)) {
    fprintf(stderr, "qelma: cannot remove the type library's registration: error 0x%lX\n",
            (unsigned long)(DWORD)hr);
    return 2;
  }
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

// A reset simulator's log begins again, as a fresh one's does in a fresh folder.
void RestartLog() {
  if (!log) return;
  // Emptied rather than removed: the file goes on being the same file, made once. Through
  // the log's own handle, so a link put in its place is refused as the log refuses it.
  std::string why;
  if (!log->Empty(&why)) LogLine("cannot empty the log: " + why);
  LogLine("start, pid " + std::to_string(host::ProcessId()) + " (reset)");
}

void Tick(void *ctx) { static_cast<sim::Simulator *>(ctx)->CatchUp(); }

// OLE for the serving thread: a single-threaded apartment whose message loop runs the calls.
class OleSession {
 public:
  OleSession() { OleInitialize(nullptr); }
  ~OleSession() { OleUninitialize(); }
  OleSession(const OleSession &) = delete;
  OleSession &operator=(const OleSession &) = delete;
};

int Serve() {
  LogLine("start, pid " + std::to_string(host::ProcessId()));
  double scale = 1;
  const char *scaleText = getenv("QELMA_CLOCK_SCALE");
  if (!sim::ParseClockScale(scaleText, &scale))
    LogLine(std::string("QELMA_CLOCK_SCALE '") + scaleText +
            "' is not a number from 0 to 1000; "
            "using 1");
  LogLine("clock scale " + std::to_string(scale));

  auto simulation = std::make_shared<sim::Simulator>(LogLine);
  simulation->sysDirectory = host::FolderOf(host::OwnPath());
  auto clock = std::make_shared<sim::WallClock>(scale);
  if (scale > 0) simulation->clock = [clock] { return clock->Elapsed(); };
  simulation->onQuit = [] { host::StopServing(); };
  simulation->onReset = RestartLog;

  OleSession ole;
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
#ifdef _WIN32
  sim::SetTypeInfoSource(host::TypeInfoOf);
#endif
  // Found by clients that look for the running simulator rather than start one; revoked as
  // soon as QUIT has been answered.
  IDispatch *running = sim::NewApplication(simulation);
  DWORD runningEntry = host::RegisterRunning(running, kClsid);
#ifdef QELMA_VIEW
  sim::view::ViewServer view(simulation, LogLine);
  bool viewing = view.Start();
  // qelma /status asks the simulator itself, with or without its view.
  const sim::Simulator *state = simulation.get();
  simulation->status = [&view, viewing, state](bool json) {
    if (viewing) return view.Status(json);
    return json ? sim::view::SnapshotNow(*state) : sim::view::StatusTable(*state);
  };
#endif
  host::TagTypes(sim::TypeIdOf);
  hr = host::Serve(scale > 0 ? kTickMs : 0, scale > 0 ? Tick : nullptr, simulation.get());
  host::RevokeRunning(runningEntry);
  running->Release();
  CoRevokeClassObject(cookie);
  // Every object a client holds shares the simulation; when only this function's reference is
  // left, the clients have let go of everything, so every reply has reached them.
  host::FinishCalls(
      [](void *ctx) {
        return static_cast<std::shared_ptr<sim::Simulator> *>(ctx)->use_count() == 1;
      },
      &simulation, kFinishCallsMs);
  simulation->status = nullptr;  // the view goes before the simulation
  host::ReleaseTypeLibrary();
  LogLine(SUCCEEDED(hr) ? "end" : "serving failed; end");
  return SUCCEEDED(hr) ? 0 : 2;
}

// The text a failed call gives: the simulator's description, or the error code's text.
std::string CallError(const LateCall &out) {
  if (out.hr == DISP_E_EXCEPTION && out.excep.bstrDescription)
    return sim::Narrow(out.excep.bstrDescription, SysStringLen(out.excep.bstrDescription));
  HRESULT hr = out.hr;
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)hr, LANG_USER_DEFAULT, text,
                 sizeof text, nullptr);
  size_t n = strlen(text);
  while (n && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = 0;
  char code[16];
  snprintf(code, sizeof code, "0x%08lX", (unsigned long)(DWORD)hr);
  return n ? std::string(text) + " (" + code + ")" : std::string("error ") + code;
}

// One method call by name on the application object; its string answer in *answer.
bool CallApp(IDispatch *app, const char *member, const std::string *arg, std::string *answer,
             std::string *err) {
  std::vector<VARIANT> args;
  if (arg) {
    args.emplace_back();
    VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = sim::BstrFromUtf8(*arg);
  }
  LateCall out = CallByName(app, member, DISPATCH_METHOD, args);
  if (!out.resolved)
    *err = "the simulator has no " + std::string(member) + " (an older qelma?)";
  else if (FAILED(out.hr))
    *err = CallError(out);
  const VARIANT &result = out.result;
  if (SUCCEEDED(out.hr) && result.vt == VT_BSTR && result.bstrVal)
    *answer = sim::Narrow(result.bstrVal, SysStringLen(result.bstrVal));
  for (VARIANT &v : args) VariantClear(&v);
  return SUCCEEDED(out.hr);
}

// qelma /record [FILE] and /record stop: asks the simulator of this OLE_HOME (started by
// activation if none runs yet, as a client would) to start or end its recording.
int RecordCommand(const char *what) {
  bool stop = what && AsciiEqualNoCase(what, "stop");
  size_t n = what ? strlen(what) : 0;
  // The record is not a scenario: a .qel name would have qelco-test run it as one.
  if (!stop && n > 4 && AsciiEqualNoCase(what + n - 4, ".qel")) {
    fprintf(stderr,
            "qelma: %s is a scenario's name; record to FILE.jsonl, then make the scenario with "
            "qelco-test --from-record FILE.jsonl -o %s\n",
            what, what);
    return 2;
  }
  std::string path;
  if (what && !stop) {
    char full[4096];
    DWORD n = GetFullPathNameA(what, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) {
      fprintf(stderr, "qelma: cannot make a full path of '%s'\n", what);
      return 2;
    }
    path = full;
  }
  OleSession ole;
  IDispatch *app = nullptr;
  HRESULT hr = CoCreateInstance(kClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void **>(&app));
  if (FAILED(hr)) {
    LateCall failed;
    failed.hr = hr;
    fprintf(stderr, "qelma: cannot reach the simulator: %s\n", CallError(failed).c_str());
    return 2;
  }
  std::string answer, err;
  bool ok = CallApp(app, stop ? "StopRecording" : "Record", stop ? nullptr : &path, &answer, &err);
  app->Release();
  if (!ok) {
    fprintf(stderr, "qelma: %s\n", err.c_str());
    return 2;
  }
  if (stop)
    printf(
        "Recorded to %s\nA scenario of it: qelco-test --from-record %s -o NAME.qel\n"
        "Not in it: what qelco refused by its own rules (a number it does not take, a ROUTE "
        "from a signal already initiated), which never reached the simulator\n",
        answer.c_str(), answer.c_str());
  else
    printf("Recording to %s\n", answer.c_str());
  return 0;
}

#ifdef QELMA_VIEW
// qelma /status [--json]: asks the simulator running for this OLE_HOME (none is started) for
// its state.
int StatusCommand(bool json) {
  OleSession ole;
  IUnknown *running = nullptr;
  HRESULT hr = GetActiveObject(kClsid, nullptr, &running);
  if (hr == MK_E_UNAVAILABLE) {
    fprintf(stderr, "qelma: no simulator is running for OLE_HOME %s\n", OleHomeDir().c_str());
    return 2;
  }
  IDispatch *app = nullptr;
  if (SUCCEEDED(hr)) hr = running->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&app));
  if (running) running->Release();
  if (FAILED(hr) || !app) {
    LateCall failed;
    failed.hr = FAILED(hr) ? hr : E_NOINTERFACE;
    fprintf(stderr, "qelma: cannot reach the simulator: %s\n", CallError(failed).c_str());
    return 2;
  }
  std::string format = json ? "json" : "text", answer, err;
  bool ok = CallApp(app, "Status", &format, &answer, &err);
  app->Release();
  if (!ok) {
    fprintf(stderr, "qelma: %s\n", err.c_str());
    return 2;
  }
  fwrite(answer.data(), 1, answer.size(), stdout);
  if (json) fputc('\n', stdout);
  return 0;
}
#endif

bool Is(const char *arg, const char *word) {
  if (arg[0] != '/' && arg[0] != '-') return false;
  return AsciiEqualNoCase(arg + 1, word);
}

int RegisterWord(int, char **) { return StandardOutputStatus(Register()); }
int UnregisterWord(int, char **) { return StandardOutputStatus(Unregister()); }
int RecordWord(int argc, char **argv) {
  return StandardOutputStatus(RecordCommand(argc == 3 ? argv[2] : nullptr));
}
int ViewWord(int argc, char **argv) {
#ifdef QELMA_VIEW
  return StandardOutputStatus(Is(argv[1], "view") ? sim::view::ViewCommand()
                                                  : StatusCommand(argc == 3));
#else
  (void)argc;
  (void)argv;
  fputs("qelma: this qelma is built without the live view\n", stderr);
  return 2;
#endif
}

// What runs each of kProgramWords, in its order.
int (*const kWordRuns[])(int argc, char **argv) = {RegisterWord, UnregisterWord, ViewWord, ViewWord,
                                                   RecordWord};
static_assert(sizeof kWordRuns / sizeof kWordRuns[0] == kProgramWordCount, "a run per word");

// How many of the words after argv[1] fit `row`.
int Fitting(const ProgramWord &row, int argc, char **argv) {
  const char *only = row.keywordOnly ? row.keyword : nullptr;
  int n = 0;
  while (n < row.extra && 2 + n < argc && (!only || strcmp(argv[2 + n], only) == 0)) n++;
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  EnsureStandardStreams("qelma");
  if (argc < 2) {
    fputs(kUsage, stdout);
    return StandardOutputStatus(1);
  }
  // --help as programs take it, and /help, -help as this one's words are written.
  if (argc == 2 &&
      (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || Is(argv[1], "help"))) {
    fputs(kUsage, stdout);
    return StandardOutputStatus(0);
  }
  if (Is(argv[1], "embedding")) return Serve();
  g_sayLogErrors = true;
  int index = -1;
  for (int i = 0; i < kProgramWordCount; i++)
    if (Is(argv[1], kProgramWords[i].word)) index = i;
  const ProgramWord *row = index < 0 ? nullptr : &kProgramWords[index];
  // Every word fits: run it. Else the first word that does not fit is reported: the one
  // after what fits, or the first when it is none of the words.
  int fitting = row ? Fitting(*row, argc, argv) : 0;
  if (row && 2 + fitting == argc) return kWordRuns[index](argc, argv);
  fprintf(stderr, "qelma: unknown argument '%s'\n", argv[row ? 2 + fitting : 1]);
  fputs(kUsage, stderr);
  return 2;
}
