#include "tools/qelco-test/scenario_child.h"

#include "ole/client/call_core.h"
#include "ole/client/ole_app.h"
#include "ole/front/dispatch.h"
#include "ole/front/script_hooks.h"
#include "sim/model/clock.h"
#include "tools/qelco-test/discover.h"
#include "tools/qelco-test/golden.h"
#include "tools/qelco-test/line_tracker.h"
#include "tools/qelco-test/live_view.h"
#include "tools/qelco-test/timeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

const char kTranscriptFile[] = "transcript";
const char kReportFile[] = "report";
const char kCoverageFile[] = "coverage";
const char kTimelineFile[] = "timeline";

namespace {

LineTracker *tracker = nullptr;      // this process runs one scenario
TimelineWriter *timeline = nullptr;  // the relays after each line, when the page asks
OleApp *coverageApp = nullptr;       // the connection coverage is recorded through, if asked
std::string coveragePath;            // where its record goes

// A call the scenario's transcript must not show: coverage is the runner's business, and a
// simulator that has gone (after QUIT) just records nothing more.
bool QuietCall(IDispatch *obj, const char *member, const char *arg, std::string *result) {
  if (!obj) return false;
  BSTR name = BstrFromAnsi(member);
  DISPID id;
  HRESULT hr = obj->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
  SysFreeString(name);
  if (FAILED(hr)) return false;
  VARIANTARG a;
  VariantInit(&a);
  if (arg) {
    a.vt = VT_BSTR;
    a.bstrVal = BstrFromAnsi(arg);
  }
  DISPPARAMS params = {arg ? &a : nullptr, nullptr, arg ? 1u : 0u, 0};
  VARIANT out;
  VariantInit(&out);
  EXCEPINFO excep = {};
  hr = obj->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &out, &excep, nullptr);
  VariantClear(&a);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  bool ok = SUCCEEDED(hr);
  if (ok && result && out.vt == VT_BSTR) *result = NarrowText(out.bstrVal);
  VariantClear(&out);
  return ok;
}

// Hands the simulator's record over to the runner, once, while the simulator is still there.
void TakeCoverage(OleApp &app) {
  if (!coverageApp) return;
  coverageApp = nullptr;
  std::string record;
  if (!QuietCall(app.dispatch, "CoverageReport", nullptr, &record)) return;
  int fd = open(coveragePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  for (size_t done = 0; done < record.size();) {
    ssize_t n = write(fd, record.data() + done, record.size() - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  close(fd);
}

}  // namespace

bool AdvancingWait(OleApp &app, int ms) {
  if (ms <= 0) return true;
  // Said in the script's words: the member that moves the clock is none of the user's business.
  if (ms > sim::kMaxClockAdvanceMs) {
    fprintf(stderr, "WAIT in simulated time takes at most %d ms (a day), not %d\n",
            sim::kMaxClockAdvanceMs, ms);
    return false;
  }
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = ms;
  return CallMember(app.dispatch, kMethod, "AdvanceClock", {arg}).ok;
}

namespace {

std::string Transcript(int output) {
  long end = lseek(output, 0, SEEK_CUR);
  std::string said(end > 0 ? (size_t)end : 0, '\0');
  if (end > 0 && pread(output, &said[0], said.size(), 0) < 0) said.clear();
  return said;
}

int OpenIn(const std::string &home, const char *name) {
  return open((home + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

}  // namespace

int RunScenarioChild(const Scenario &scenario, const std::string &home, bool realTime,
                     bool coverage, bool reset, bool keepTimeline) {
  PrepareLiveView();
  int output = OpenIn(home, kTranscriptFile);
  int report = OpenIn(home, kReportFile);
  int input = open("/dev/null", O_RDONLY);
  if (output < 0 || report < 0 || input < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
      dup2(output, 2) < 0)
    return 1;
  close(input);
  // Unbuffered, so standard output and error reach the transcript in the order written.
  setvbuf(stdout, nullptr, _IONBF, 0);
  setenv("OLE_HOME", home.c_str(), 1);
  setenv("QELMA_CLOCK_SCALE", realTime ? "1" : "0", 1);
  // Nobody watches a scenario's simulator unless asked: its live view would only cost time.
  setenv("QELMA_VIEW_PORT", "off", 0);

  LineTracker lines(output, report);
  tracker = &lines;
  std::string golden;
  bool exists = false;
  std::string unreadable;  // said by the runner, which judges the golden file itself
  if (ReadGolden(GoldenPath(scenario.path), &exists, &golden, &unreadable) && exists)
    lines.UseGolden(golden);
  if (!realTime) waitFunction = AdvancingWait;
  lineObserver.fileOpened = [](const char *path) { tracker->Opened(path); };
  lineObserver.fileClosed = [] { tracker->Closed(); };
  lineObserver.lineRead = [](const char *text) {
    tracker->Read(text);
    if (timeline) timeline->Read(text);
    if (coverageApp)
      QuietCall(coverageApp->dispatch, "CoverageMark", tracker->Where().c_str(), nullptr);
  };
  lineObserver.lineDone = [](CommandOutcome outcome) {
    int before = tracker->failures();
    tracker->Done(outcome);
    if (timeline) timeline->Done(outcome, tracker->Where(), tracker->failures() > before);
  };
  {
    OleApp app;
    if (!app.Connect()) {
      lines.Fail(scenario.name + ": the simulator could not be reached", Transcript(output));
      return 1;
    }
    if (reset && !QuietCall(app.dispatch, "Reset", nullptr, nullptr)) {
      lines.Fail(scenario.name + ": the simulator could not be reset", Transcript(output));
      return 1;
    }
    // The interlocking's reasons come over the scenario's own connection, which made the calls.
    lines.UseReasons([&app] {
      std::string why;
      return QuietCall(app.dispatch, "Why", nullptr, &why) ? why : std::string();
    });
    lines.UseStateReaders(
        [&app](const std::string &relay) {
          std::string why;
          return QuietCall(app.dispatch, "RelayReason", relay.c_str(), &why) ? why : std::string();
        },
        [&app] {
          std::string places;
          return QuietCall(app.dispatch, "TrainPlaces", nullptr, &places) ? places : std::string();
        });
    if (coverage) {
      coverageApp = &app;
      coveragePath = home + "/" + kCoverageFile;
      quitObserver = TakeCoverage;
    }
    int timelineFd = keepTimeline ? OpenIn(home, kTimelineFile) : -1;
    TimelineWriter writer(timelineFd,
                          [&app](const char *member, const char *arg, std::string *out) {
                            return QuietCall(app.dispatch, member, arg, out);
                          });
    if (timelineFd >= 0) timeline = &writer;
    AnnounceLiveView(scenario.name);
    const char *words[] = {"file", scenario.path.c_str()};
    // A script that does not open runs no line, so only its outcome tells.
    if (ExecuteCommand(app, 2, words) != CommandOutcome::kRan && lines.linesRead() == 0)
      lines.Fail(scenario.name + ": the script did not run", Transcript(output));
    TakeCoverage(app);
    timeline = nullptr;
    if (timelineFd >= 0) close(timelineFd);
    if (lines.failures()) PauseForALook(scenario.name);
  }
  return lines.failures() ? 1 : 0;
}
