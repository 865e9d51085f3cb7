#include "sim/automation/failure_members.h"

namespace sim {

namespace {

using Lookup = int (Simulator::*)(int, std::string *) const;

// The element's index, or kNone with the call's error set.
int Find(Target &t, Invocation &call, Lookup lookup) {
  int idx = ((*t.sim).*lookup)(t.number, &call.err);
  if (idx == kNone) call.code = LookupError(*t.sim);
  return idx;
}

// Logs what the call did ("fail track 103"), with what it found when it changed nothing.
void LogChange(Target &t, const std::string &what, bool changed, const char *unchanged) {
  t.sim->Log(what + (changed ? "" : unchanged));
}
void LogChange(Target &t, const std::string &what, const std::string &how) {
  t.sim->Log(what + how);
}

}  // namespace

bool SigFail(Target &t, Invocation &call) {
  int g = Find(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  Interlocking &il = t.sim->il();
  std::string lamp = il.Aspect(g);
  bool changed = il.FailLamp(g);
  if (changed) t.sim->coverage.Failure(il, FailedPart::kLamp, g, true);
  LogChange(t, "fail lamp of signal " + std::to_string(t.number),
            changed ? ": " + lamp + " lamp out" : ": it is dark");
  return true;
}

bool SigRepair(Target &t, Invocation &call) {
  int g = Find(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  Interlocking &il = t.sim->il();
  bool changed = il.RepairLamps(g);
  if (changed) t.sim->coverage.Failure(il, FailedPart::kLamp, g, false);
  LogChange(t, "repair lamps of signal " + std::to_string(t.number), changed, ": none failed");
  return true;
}

bool SigFailed(Target &t, Invocation &call) {
  int g = Find(t, call, &Simulator::Signal);
  if (g == kNone) return false;
  SetBool(call.result, t.sim->il().LampFailed(g));
  return true;
}

bool TrackFail(Target &t, Invocation &call) {
  int s = Find(t, call, &Simulator::Track);
  if (s == kNone) return false;
  Interlocking &il = t.sim->il();
  bool changed = il.FailTrack(s);
  if (changed) t.sim->coverage.Failure(il, FailedPart::kTrack, s, true);
  LogChange(t, "fail track " + std::to_string(t.number), changed, ": failed already");
  return true;
}

bool TrackRepair(Target &t, Invocation &call) {
  int s = Find(t, call, &Simulator::Track);
  if (s == kNone) return false;
  Interlocking &il = t.sim->il();
  bool changed = il.RepairTrack(s);
  if (changed) t.sim->coverage.Failure(il, FailedPart::kTrack, s, false);
  LogChange(t, "repair track " + std::to_string(t.number), changed, ": not failed");
  return true;
}

bool TrackFailed(Target &t, Invocation &call) {
  int s = Find(t, call, &Simulator::Track);
  if (s == kNone) return false;
  SetBool(call.result, t.sim->il().sections()[s].failed);
  return true;
}

bool SwFail(Target &t, Invocation &call) {
  int w = Find(t, call, &Simulator::Switch);
  if (w == kNone) return false;
  Interlocking &il = t.sim->il();
  bool changed = il.LoseDetection(w);
  if (changed) t.sim->coverage.Failure(il, FailedPart::kPoints, w, true);
  LogChange(t, "fail points " + std::to_string(t.number) + ": detection lost", changed, " already");
  return true;
}

bool SwRepair(Target &t, Invocation &call) {
  int w = Find(t, call, &Simulator::Switch);
  if (w == kNone) return false;
  Interlocking &il = t.sim->il();
  bool changed = il.RepairDetection(w);
  if (changed) t.sim->coverage.Failure(il, FailedPart::kPoints, w, false);
  LogChange(t, "repair points " + std::to_string(t.number), changed, ": not failed");
  return true;
}

bool SwFailed(Target &t, Invocation &call) {
  int w = Find(t, call, &Simulator::Switch);
  if (w == kNone) return false;
  SetBool(call.result, t.sim->il().switches()[w].detectionLost);
  return true;
}

// Repairs every failure of the loaded interlocking; with none loaded there is nothing to do.
bool AppRepairAll(Target &t, Invocation &) {
  Interlocking &il = t.sim->il();
  std::vector<std::pair<FailedPart, int>> failed;
  for (size_t i = 0; i < il.sections().size(); i++)
    if (il.sections()[i].failed) failed.push_back({FailedPart::kTrack, (int)i});
  for (size_t i = 0; i < il.switches().size(); i++)
    if (il.switches()[i].detectionLost) failed.push_back({FailedPart::kPoints, (int)i});
  for (size_t i = 0; i < il.signals().size(); i++)
    if (il.LampFailed((int)i)) failed.push_back({FailedPart::kLamp, (int)i});
  il.RepairAll();
  for (const auto &f : failed) t.sim->coverage.Failure(il, f.first, f.second, false);
  t.sim->Log("repair all: " + std::to_string(failed.size()) + " failed");
  return true;
}

}  // namespace sim
