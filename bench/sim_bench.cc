// The simulator at scale, for one layout file:
//   sim_bench QELMA LAYOUT           starts QELMA as its own child in $OLE_HOME (registered
//                                    there already), times Load of LAYOUT and route set and
//                                    cancel through the transport, quits it and reads its peak
//                                    memory; also times route setting in-process on the model.
//   sim_bench QELMA LAYOUT trains N SECONDS
//                                    the same start and load at real-time clock, then N manual
//                                    trains running with the train stops lowered; prints the
//                                    simulator's CPU (user + system) over SECONDS of wall time.
// Output: one "key value" line per figure.
#include "platform/com/endpoint.h"
#include "platform/win32.h"
#include "sim/layout/loader.h"
#include "sim/model/interlocking.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const CLSID kSimClsid = {
    0x6A1C3E52, 0x9B0D, 0x4F3A, {0x8E, 0x27, 0x51, 0xC0, 0xD4, 0xA9, 0xB7, 0xE3}};

double NowUs() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One late-bound call as the program makes it: look the name up, then invoke.
bool Call(IDispatch *d, const char16_t *name, WORD flags, std::vector<VARIANT> args,
          VARIANT *result, std::vector<DISPID> named = {}) {
  DISPID id = 0;
  LPOLESTR n = const_cast<LPOLESTR>(name);
  if (d->GetIDsOfNames(IID_NULL, &n, 1, 0, &id) != S_OK) return false;
  DISPPARAMS p = {args.data(), named.data(), static_cast<UINT>(args.size()),
                  static_cast<UINT>(named.size())};
  EXCEPINFO ex = {};
  VARIANT r;
  VariantInit(&r);
  HRESULT hr = d->Invoke(id, IID_NULL, 0, flags, &p, &r, &ex, nullptr);
  SysFreeString(ex.bstrSource);
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrHelpFile);
  if (result)
    *result = r;
  else
    VariantClear(&r);
  return hr == S_OK;
}

VARIANT I4(int v) {
  VARIANT a;
  a.vt = VT_I4;
  a.lVal = v;
  return a;
}

VARIANT Str(const char *s) {
  VARIANT a;
  a.vt = VT_BSTR;
  std::u16string w(s, s + strlen(s));
  a.bstrVal = SysAllocString(w.c_str());
  return a;
}

IDispatch *Item(IDispatch *app, const char16_t *collection, int number) {
  VARIANT r;
  if (!Call(app, collection, DISPATCH_METHOD, {I4(number)}, &r) || r.vt != VT_DISPATCH)
    return nullptr;
  return r.pdispVal;
}

bool StringCall(IDispatch *app, const char16_t *name, const char *text) {
  std::vector<VARIANT> args = {Str(text)};
  bool ok = Call(app, name, DISPATCH_METHOD, args, nullptr);
  SysFreeString(args[0].bstrVal);
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Starts the simulator as our child and waits for the byte it writes once it listens.
pid_t StartSimulator(const char *qelma) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    std::string fdText = std::to_string(ready[1]);
    setenv(endpoint::kReadyFdVar, fdText.c_str(), 1);
    int nul = open("/dev/null", O_RDWR);
    dup2(nul, 0);
    dup2(nul, 1);
    execl(qelma, qelma, "-Embedding", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char byte = 0;
  bool up = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!up) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

double CpuSeconds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char *p = strrchr(buf, ')');  // the command name may hold blanks
  if (!p) return -1;
  unsigned long utime = 0, stime = 0;
  // After ") ": state, then fields 4..13, then utime (14) and stime (15).
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Route set (Initiate and Exit on a fresh signal and exit object, as `qelco route` does) and
// cancel, on the last block of the layout, through the transport.
void RouteTimes(IDispatch *app, int signal, int exit, int reps) {
  std::vector<double> set, cancel;
  for (int k = 0; k < reps; k++) {
    double t0 = NowUs();
    IDispatch *s = Item(app, u"Signal", signal);
    IDispatch *x = Item(app, u"ExitLight", exit);
    VARIANT r;
    bool ok = s && x && Call(s, u"Initiate", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &r) &&
              Call(x, u"Exit", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, nullptr);
    double t1 = NowUs();
    ok = ok && Call(s, u"Cancel", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, nullptr);
    double t2 = NowUs();
    if (s) s->Release();
    if (x) x->Release();
    if (!ok) {
      fprintf(stderr, "sim_bench: route %d-%d failed\n", signal, exit);
      return;
    }
    set.push_back(t1 - t0);
    cancel.push_back(t2 - t1);
  }
  printf("route_set_us %.1f\nroute_cancel_us %.1f\n", Median(set), Median(cancel));
}

// The same on the model alone, without the transport: what the interlocking itself costs.
void ModelRouteTimes(const char *layout, int signal, int exit) {
  std::string text, err;
  std::unique_ptr<sim::Interlocking> il;
  if (sim::ReadLayoutFile(layout, &text, &err)) il = sim::ParseLayout(text, layout, &err);
  if (!il) {
    fprintf(stderr, "sim_bench: %s\n", err.c_str());
    return;
  }
  // 20,000 times, or for a second on a layout whose route takes milliseconds.
  const int kMaxReps = 20000;
  double t0 = NowUs();
  int reps = 0;
  for (int k = 0; k < kMaxReps && (k < 10 || NowUs() - t0 < 1e6); k++, reps++) {
    int g = il->FindSignal(signal), x = il->FindExit(exit);
    if (!il->Initiate(g) || !il->Exit(x, &err)) {
      fprintf(stderr, "sim_bench: model route failed\n");
      return;
    }
    il->Cancel(g);
  }
  printf("model_route_set_cancel_ns %.0f\n", (NowUs() - t0) * 1000 / reps);
}

}  // namespace

int main(int argc, char **argv) {
  bool trains = argc == 6 && strcmp(argv[3], "trains") == 0;
  if (argc != 3 && !trains) {
    fprintf(stderr, "usage: sim_bench QELMA LAYOUT [trains N SECONDS]\n");
    return 2;
  }
  const char *qelma = argv[1], *layout = argv[2];
  char full[4096];
  if (!realpath(layout, full)) {
    perror(layout);
    return 2;
  }
  // The last block of a layout_gen layout: its signal and the exit of its normal route.
  std::string text, err;
  std::unique_ptr<sim::Interlocking> il;
  if (sim::ReadLayoutFile(full, &text, &err)) il = sim::ParseLayout(text, full, &err);
  if (!il) {
    fprintf(stderr, "sim_bench: %s\n", err.c_str());
    return 2;
  }
  int blocks = static_cast<int>(il->signals().size());
  il.reset();
  int signal = blocks, exit = 4 * (blocks - 1) + 2;

  pid_t pid = StartSimulator(qelma);
  if (pid < 0) {
    fprintf(stderr, "sim_bench: %s did not start\n", qelma);
    return 2;
  }
  OleInitialize(nullptr);
  IDispatch *app = nullptr;
  HRESULT hr = CoCreateInstance(kSimClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void **>(&app));
  int status = 2;
  if (hr == S_OK) {
    double t0 = NowUs();
    bool loaded = StringCall(app, u"Load", full);
    double t1 = NowUs();
    if (loaded) {
      printf("load_ms %.2f\n", (t1 - t0) / 1000);
      status = 0;
      if (!trains) {
        RouteTimes(app, signal, exit, 300);
        ModelRouteTimes(full, signal, exit);
      } else {
        int n = atoi(argv[4]);
        double seconds = atof(argv[5]);
        StringCall(app, u"ShowStops", "never");
        int made = 0;
        for (int k = 0; k < n; k++) {
          int cell = 0;
          VARIANT opts[2];
          opts[0] = Str("MANUAL");
          opts[1] = Str("10");
          std::vector<VARIANT> args = {opts[0], opts[1], VARIANT(), I4(5 * (k * blocks / n) + 5)};
          args[2].vt = VT_BYREF | VT_I4;
          args[2].plVal = &cell;
          DISPID ids[3];
          LPOLESTR names[3] = {const_cast<LPOLESTR>(u"CREATETRAIN"),
                               const_cast<LPOLESTR>(u"CONTROLMODE"),
                               const_cast<LPOLESTR>(u"SPEED")};
          if (app->GetIDsOfNames(IID_NULL, names, 3, 0, ids) == S_OK &&
              Call(app, u"CREATETRAIN", DISPATCH_METHOD, args, nullptr, {ids[1], ids[2]}) &&
              cell != 0)
            made++;
          SysFreeString(opts[0].bstrVal);
          SysFreeString(opts[1].bstrVal);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let start-up settle
        double c0 = CpuSeconds(pid), w0 = NowUs();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        double c1 = CpuSeconds(pid), w1 = NowUs();
        printf("trains %d\ncpu_percent %.2f\n", made, 100 * (c1 - c0) / ((w1 - w0) / 1e6));
      }
    } else {
      fprintf(stderr, "sim_bench: Load of %s failed\n", full);
    }
    VARIANT r;
    Call(app, u"QUIT", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &r);
    app->Release();
  } else {
    fprintf(stderr, "sim_bench: CoCreateInstance failed: 0x%lX\n", static_cast<unsigned long>(hr));
    kill(pid, SIGTERM);
  }
  OleUninitialize();
  int ws = 0;
  rusage ru = {};
  wait4(pid, &ws, 0, &ru);
  printf("peak_kb %ld\n", ru.ru_maxrss);
  return status;
}
