#include "sim/automation/failure_members.h"

namespace sim {

namespace {

// What each kind of element fails in, as the handlers below call it.
struct Part {
  FailedPart part;
  int (Simulator::*lookup)(int, std::string *) const;
  bool (Interlocking::*fail)(int);
  bool (Interlocking::*repair)(int);
  const char *failName, *repairName;  // "fail track 103", "repair track 103"
  const char *failedAgain;            // logged after a failure that changed nothing
};

const Part kTrack = {FailedPart::kTrack,         &Simulator::Track, &Interlocking::FailTrack,
                     &Interlocking::RepairTrack, "track ",          "track ",
                     ": failed already"};
const Part kPoints = {FailedPart::kPoints,
                      &Simulator::Switch,
                      &Interlocking::LoseDetection,
                      &Interlocking::RepairDetection,
                      "points ",
                      "points ",
                      ": detection lost already"};
const Part kLamp = {
    FailedPart::kLamp, &Simulator::Signal, &Interlocking::FailLamp, &Interlocking::RepairLamps,
    "lamp of signal ", "lamps of signal ", ": it is dark"};

// The element's index, or kNone with the call's error set.
int Find(Target &t, Invocation &call, const Part &p) {
  int idx = ((*t.sim).*p.lookup)(t.number, &call.err);
  if (idx == kNone) call.code = LookupError(*t.sim);
  return idx;
}

bool IsFailed(const Interlocking &il, FailedPart part, int idx) {
  switch (part) {
    case FailedPart::kTrack:
      return il.sections()[idx].failed;
    case FailedPart::kPoints:
      return il.switches()[idx].detectionLost;
    case FailedPart::kLamp:
      return il.LampFailed(idx);
  }
  return false;
}

// Fails or repairs the element, counts it when it changed, and logs what it did: a lamp
// names the aspect whose lamp went out, points that their detection is lost.
bool Change(Target &t, Invocation &call, const Part &p, bool fail) {
  int idx = Find(t, call, p);
  if (idx == kNone) return false;
  Interlocking &il = t.sim->il();
  std::string shown = p.part == FailedPart::kLamp ? il.Aspect(idx) : "";
  bool changed = (il.*(fail ? p.fail : p.repair))(idx);
  if (changed) t.sim->coverage.Failure(il, p.part, idx, fail);
  std::string line = std::string(fail ? "fail " : "repair ") + (fail ? p.failName : p.repairName) +
                     std::to_string(t.number);
  if (!changed)
    line += fail ? p.failedAgain : ": not failed";
  else if (fail && p.part == FailedPart::kLamp)
    line += ": " + shown + " lamp out";
  else if (fail && p.part == FailedPart::kPoints)
    line += ": detection lost";
  t.sim->Log(line);
  return true;
}

bool Failed(Target &t, Invocation &call, const Part &p) {
  int idx = Find(t, call, p);
  if (idx == kNone) return false;
  SetBool(call.result, IsFailed(t.sim->il(), p.part, idx));
  return true;
}

}  // namespace

bool SigFail(Target &t, Invocation &call) { return Change(t, call, kLamp, true); }
bool SigRepair(Target &t, Invocation &call) { return Change(t, call, kLamp, false); }
bool SigFailed(Target &t, Invocation &call) { return Failed(t, call, kLamp); }
bool TrackFail(Target &t, Invocation &call) { return Change(t, call, kTrack, true); }
bool TrackRepair(Target &t, Invocation &call) { return Change(t, call, kTrack, false); }
bool TrackFailed(Target &t, Invocation &call) { return Failed(t, call, kTrack); }
bool SwFail(Target &t, Invocation &call) { return Change(t, call, kPoints, true); }
bool SwRepair(Target &t, Invocation &call) { return Change(t, call, kPoints, false); }
bool SwFailed(Target &t, Invocation &call) { return Failed(t, call, kPoints); }

// Repairs every failure of the loaded interlocking; with none loaded there is nothing to do.
bool AppRepairAll(Target &t, Invocation &) {
  Interlocking &il = t.sim->il();
  std::vector<std::pair<FailedPart, int>> failed;
  const std::pair<FailedPart, size_t> kCounts[] = {{FailedPart::kTrack, il.sections().size()},
                                                   {FailedPart::kPoints, il.switches().size()},
                                                   {FailedPart::kLamp, il.signals().size()}};
  for (const auto &kind : kCounts)
    for (size_t i = 0; i < kind.second; i++)
      if (IsFailed(il, kind.first, (int)i)) failed.push_back({kind.first, (int)i});
  il.RepairAll();
  for (const auto &f : failed) t.sim->coverage.Failure(il, f.first, f.second, false);
  t.sim->Log("repair all: " + std::to_string(failed.size()) + " failed");
  return true;
}

}  // namespace sim
