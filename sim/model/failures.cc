// Failures of the field equipment: a track circuit that shows occupied with no train on it,
// points that lose their detection, a signal lamp that goes out. The interlocking cannot tell
// a failure from what it looks like, so each takes effect through the state it already reads:
// a failed track is occupied, undetected points leave their routes unproved, and a signal
// steps down past its dark lamps to the next more restrictive aspect it can light.
#include "sim/model/interlocking.h"

#include <cstring>

namespace sim {

namespace {

unsigned LampOf(Indication a) { return 1u << static_cast<int>(a); }

// The aspect shown when the lamp of `a` is out: CLEAR falls to APPROACH, the others to STOP,
// and STOP (the red lamp) to DARK.
Indication StepDown(Indication a) {
  switch (a) {
    case Indication::kClear:
      return Indication::kApproach;
    case Indication::kApproach:
    case Indication::kCallOn:
      return Indication::kStop;
    case Indication::kStop:
    case Indication::kDark:
      break;
  }
  return Indication::kDark;
}

}  // namespace

const char *IndicationText(Indication a) {
  static const char *const kTexts[] = {"DARK", "STOP", "CALL-ON", "APPROACH", "CLEAR"};
  return kTexts[static_cast<int>(a)];
}

bool Interlocking::HeldByLampAhead(int sig) const {
  int r = signals_[sig].route;
  if (r == kNone) return false;
  int ahead = SignalAhead(r);
  return ahead != kNone && signals_[ahead].lampsOut != 0;
}

Indication Interlocking::Showing(int sig) const {
  const char *wanted = ControlledAspect(sig);
  Indication a = Indication::kStop;
  for (Indication i : {Indication::kCallOn, Indication::kApproach, Indication::kClear})
    if (strcmp(wanted, IndicationText(i)) == 0) a = i;
  while (a != Indication::kDark && (signals_[sig].lampsOut & LampOf(a)) != 0) a = StepDown(a);
  return a;
}

bool Interlocking::FailTrack(int s) {
  Section &sec = sections_[s];
  if (sec.failed) return false;
  bool was = sec.Occupied();
  sec.failed = true;
  OccupancyChanged(s, was);
  Changed();
  return true;
}

// A repaired track reads clear when nothing stands on it, and a route passed by a train is
// then released behind it as far as the next occupied section.
bool Interlocking::RepairTrack(int s) {
  Section &sec = sections_[s];
  if (!sec.failed) return false;
  bool was = sec.Occupied();
  sec.failed = false;
  OccupancyChanged(s, was);
  Changed();
  return true;
}

// Every route that locks the points counts them as not detected, as it counts points in
// transit, so its signal goes to stop and the route stays locked.
bool Interlocking::LoseDetection(int sw) {
  Switch &w = switches_[sw];
  if (w.detectionLost) return false;
  w.detectionLost = true;
  for (int r : w.lockers) routes_[r].moving++;
  Changed();
  return true;
}

bool Interlocking::RepairDetection(int sw) {
  Switch &w = switches_[sw];
  if (!w.detectionLost) return false;
  w.detectionLost = false;
  for (int r : w.lockers) routes_[r].moving--;
  Changed();
  return true;
}

bool Interlocking::FailLamp(int sig) {
  Indication a = Showing(sig);
  if (a == Indication::kDark) return false;
  signals_[sig].lampsOut |= LampOf(a);
  Changed();
  return true;
}

bool Interlocking::RepairLamps(int sig) {
  if (signals_[sig].lampsOut == 0) return false;
  signals_[sig].lampsOut = 0;
  Changed();
  return true;
}

bool Interlocking::RepairAll() {
  bool any = false;
  for (size_t i = 0; i < sections_.size(); i++) any = RepairTrack((int)i) || any;
  for (size_t i = 0; i < switches_.size(); i++) any = RepairDetection((int)i) || any;
  for (size_t i = 0; i < signals_.size(); i++) any = RepairLamps((int)i) || any;
  return any;
}

}  // namespace sim
