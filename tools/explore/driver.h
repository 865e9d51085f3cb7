// Drives one simulator as a scenario does: each action is a command line carried out by the
// same front end as `qelco file`, in simulated time, and the state is every relay of the
// layout, read through the automation interface.
#ifndef TOOLS_EXPLORE_DRIVER_H
#define TOOLS_EXPLORE_DRIVER_H

#include "ole/front/outcome.h"
#include "tools/explore/rules.h"

#include <string>
#include <vector>

class OleApp;

namespace explore {

// The relays read for each kind of element, in the order of the state string.
enum SignalRelay { kHR, kDR, kCOR, kINR, kRSR, kFLR, kASR, kSignalRelays };
enum ExitRelay { kNXR, kESR, kExitRelays };
enum SwitchRelay { kNWK, kRWK, kLK, kHK, kSwitchRelays };
enum TrackRelay { kTR, kRR, kTrackRelays };

// Where each relay stands in a state: one character a relay, '1' picked, '0' dropped.
class RelayMap {
 public:
  explicit RelayMap(const Rules &rules);
  int Signal(int g, SignalRelay k) const { return g * kSignalRelays + k; }
  int Exit(int x, ExitRelay k) const { return exitBase_ + x * kExitRelays + k; }
  int Switch(int s, SwitchRelay k) const { return switchBase_ + s * kSwitchRelays + k; }
  int Track(int t, TrackRelay k) const { return trackBase_ + t * kTrackRelays + k; }
  // The relays of overlaps and flank points, read only for the elements that have them (so a
  // layout without them reads as before): -1 for any other element.
  int OverlapSet(int x) const { return overlapSet_[x]; }    // the exit's OVR
  int OverlapHeld(int t) const { return overlapHeld_[t]; }  // the track's OLR
  int FlankLocked(int w) const { return flankLocked_[w]; }  // the switch's FLK
  const std::string &Name(int i) const { return names_[i]; }
  size_t size() const { return names_.size(); }
  // All names, one blank between each.
  const std::string &List() const { return list_; }

 private:
  int exitBase_, switchBase_, trackBase_;
  std::vector<int> overlapSet_, overlapHeld_, flankLocked_;
  void AddBeyond(const Rules &rules);
  std::vector<std::string> names_;
  std::string list_;
};

using State = std::string;

class Driver {
 public:
  Driver(OleApp &app, const RelayMap &relays);
  // Carries out one command line (its words as the script loop splits them).
  CommandOutcome Run(const std::string &line);
  // Reads every relay into *state; false when the simulator does not answer.
  bool Read(State *state);
  // Connects to a simulator afresh (activation starts one) after the last stopped answering.
  bool Reconnect();

 private:
  OleApp &app_;
  const RelayMap &relays_;
  int bulk_ = -1;  // whether the simulator reads many relays in one call; -1 not yet known
};

}  // namespace explore

#endif  // TOOLS_EXPLORE_DRIVER_H
