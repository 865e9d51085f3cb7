#include "tools/qelco-test/scenario_child.h"

#include "ole/client/call_core.h"
#include "ole/client/ole_app.h"
#include "ole/front/dispatch.h"
#include "ole/front/script_hooks.h"
#include "tools/qelco-test/discover.h"
#include "tools/qelco-test/line_tracker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

const char kTranscriptFile[] = "transcript";
const char kReportFile[] = "report";

bool AdvancingWait(OleApp &app, int ms) {
  if (ms <= 0) return true;
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = ms;
  callBlock.args = {&arg, nullptr, 1, 0};
  bool ok = CallMember(app.dispatch, kMethod, "AdvanceClock");
  callBlock.args = {nullptr, nullptr, 0, 0};
  VariantClear(&callBlock.result);
  return ok;
}

namespace {

LineTracker *tracker = nullptr;  // this process runs one scenario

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

int RunScenarioChild(const Scenario &scenario, const std::string &home, bool realTime) {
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
  if (!realTime) waitFunction = AdvancingWait;
  lineObserver.fileOpened = [](const char *path) { tracker->Opened(path); };
  lineObserver.fileClosed = [] { tracker->Closed(); };
  lineObserver.lineRead = [](const char *text) { tracker->Read(text); };
  lineObserver.lineDone = [](CommandOutcome outcome) { tracker->Done(outcome); };
  {
    OleApp app;
    if (!app.Connect()) {
      lines.Fail(scenario.name + ": the simulator could not be reached", Transcript(output));
      return 1;
    }
    const char *words[] = {"file", scenario.path.c_str()};
    // A script that does not open runs no line, so only its outcome tells.
    if (ExecuteCommand(app, 2, words) != CommandOutcome::kRan && lines.failures() == 0)
      lines.Fail(scenario.name + ": the script did not run", Transcript(output));
  }
  return lines.failures() ? 1 : 0;
}
