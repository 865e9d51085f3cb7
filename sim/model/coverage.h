// What a client's scripts exercised of each layout the simulator loaded: routes set,
// cancelled, released behind a train and refused; switches thrown each way and refused while
// locked; tracks occupied by a train and by hand; each aspect of each signal; exits lit and
// pressed; each relay picked and dropped. Off until a client marks its first place; each item
// then keeps the mark under which it was first seen.
#ifndef SIM_MODEL_COVERAGE_H
#define SIM_MODEL_COVERAGE_H

#include "sim/model/interlocking.h"
#include "sim/model/relays.h"

#include <array>
#include <string>
#include <vector>

namespace sim {

// A digest of a layout file's text (64-bit FNV-1a, 16 hex digits): two files with the same text
// are one layout, an edited file is another.
std::string TextDigest(const std::string &text);

// The field equipment that can fail: a track circuit, a switch's points detection, a lamp.
enum class FailedPart { kTrack, kPoints, kLamp };

class Coverage {
 public:
  bool active() const { return active_; }

  // Starts recording, or moves on to the client's next place; `label` names it
  // ("suite/a.qel:12") and goes with every item it covers first.
  void Mark(const std::string &label);
  // The layout the next Began belongs to: the path it was loaded from and a digest of its
  // text, so that two files of the same text are one layout and an edited file another.
  void NextLayout(const std::string &path, const std::string &digest);
  // A newly loaded interlocking is in use; the state it starts in counts as seen.
  void Began(const Interlocking &il);
  // The state after any change.
  void Observe(const Interlocking &il);

  // What calls did that the state alone does not show.
  // A signal initiated without a route set: each route it did not light was refused.
  void SignalInitiated(const Interlocking &il, int sig);
  void ExitPressed(const Interlocking &il, int exit, bool refused);
  void SignalCancelled(const Interlocking &il, int sig);
  void SwitchThrown(int sw, bool reverse);
  void ThrowRefused(const Interlocking &il, int sw);
  // A failure (failed true) or a repair of element idx. A layout's failure items are added at
  // its first failure or repair, so a record without any reads as it always did.
  void Failure(const Interlocking &il, FailedPart part, int idx, bool failed);

  // Everything recorded since the first mark, as JSON text (docs/scenarios.md); recording
  // then stops until the next mark.
  std::string Take();

 private:
  struct Item {
    const char *kind;  // "routes", "switches", ...
    std::string element;
    const char *what;
    int seq = 0;  // the mark that first covered it; 0: not covered
  };
  // What the layout's text rules out: an item no run can cover, and why.
  struct Uncoverable {
    const char *kind;
    std::string element;
    const char *what;
    const char *why;
  };
  struct Layout {
    std::string path, digest;
    std::vector<Item> items;
    std::vector<Uncoverable> uncoverable;
    // Each element's items, by element index and what (-1: not coverable, left out).
    std::vector<int> route;  // where a route's four items begin
    std::vector<std::array<int, 3>> sw;
    std::vector<std::array<int, 2>> track, exit;
    std::vector<std::array<int, 4>> aspect;
    std::vector<RelayRef> relays;
    std::vector<std::array<int, 2>> relay;  // picked, dropped
    std::vector<bool> reverse;              // each switch's last seen commanded position
    // Overlaps set and released (by exit), flank points locked (by switch), crossings that
    // refused a route (by section, both of a diamond's): -1 where there is none.
    std::vector<int> overlap, flank, crossing;
    std::vector<char> overlapWas;  // each exit's overlap as last seen
    // Where each element's failure items begin, by part and element index; empty until the
    // layout's first failure.
    std::array<std::vector<int>, 3> failure;
  };
  void Cover(int item);
  // The items of overlaps, flank points and crossings, after every other (coverage.cc).
  static void AddBeyond(const Interlocking &il, Layout *l);
  void ObserveBeyond(const Interlocking &il, Layout *l);
  // A route refused: the crossings that stood in its way.
  void CrossingsRefused(const Interlocking &il, int r);
  Layout *current() { return current_ < 0 ? nullptr : &layouts_[current_]; }

  bool active_ = false;
  std::vector<std::string> labels_;  // labels_[seq - 1]
  std::string nextPath_, nextDigest_;
  std::vector<Layout> layouts_;
  int current_ = -1;
};

}  // namespace sim

#endif  // SIM_MODEL_COVERAGE_H
