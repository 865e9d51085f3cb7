#include "sim/model/relays.h"

#include "platform/portable/numbers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sim {

namespace {

enum class Kind { kSignal, kExit, kSwitch, kTrack };

struct RelayKind {
  const char *letters;
  Kind kind;
  bool (*picked)(const Interlocking &il, int idx);
  // The elements that have it among every relay of a layout (null: all of its kind); the
  // others answer it dropped.
  bool (*has)(const Interlocking &il, int idx) = nullptr;
};

bool HasOverlap(const Interlocking &il, int x) { return il.exits()[x].overlap != kNone; }

// A time release counts at the exit: a train stands in the last section of the route set to it.
bool Standing(const Interlocking &il, int x) {
  const ExitLight &e = il.exits()[x];
  int r = il.sections()[e.section].setRoute;
  return r != kNone && il.routes()[r].exit == x && il.routes()[r].standing >= 0;
}

// The diamond is free for a movement over track t: the track crossing it is clear and in no
// route or overlap.
bool CrossingFree(const Interlocking &il, int t) {
  int c = il.sections()[t].crossing;
  if (c == kNone) return false;
  const Section &o = il.sections()[c];
  return !o.Occupied() && o.setRoute == kNone && o.overlapOf == kNone;
}

const RelayKind kRelays[] = {
    // Signals.
    {"HR", Kind::kSignal, [](const Interlocking &il, int i) { return il.Proceed(i); }},
    {"DR", Kind::kSignal,
     [](const Interlocking &il, int i) { return strcmp(il.Aspect(i), "CLEAR") == 0; }},
    {"COR", Kind::kSignal, [](const Interlocking &il, int i) { return il.CallOn(i); }},
    {"INR", Kind::kSignal, [](const Interlocking &il, int i) { return il.Initiated(i); }},
    {"RSR", Kind::kSignal, [](const Interlocking &il, int i) { return il.RouteDetected(i); }},
    {"FLR", Kind::kSignal, [](const Interlocking &il, int i) { return il.signals()[i].fleet; }},
    {"ASR", Kind::kSignal, [](const Interlocking &il, int i) { return !il.ApproachLocked(i); }},
    // Exit lights.
    {"NXR", Kind::kExit, [](const Interlocking &il, int i) { return il.Lit(i); }},
    {"ESR", Kind::kExit,
     [](const Interlocking &il, int i) { return il.exits()[i].routesEnding > 0; }},
    {"OVR", Kind::kExit,
     [](const Interlocking &il, int i) {
       int r = il.sections()[il.exits()[i].section].setRoute;
       return HasOverlap(il, i) && r != kNone && il.routes()[r].exit == i &&
              il.routes()[r].overlapSet;
     },
     HasOverlap},
    {"BTR", Kind::kExit, Standing,
     [](const Interlocking &il, int i) { return HasOverlap(il, i) || il.exits()[i].release >= 0; }},
    // Switches.
    {"NWK", Kind::kSwitch,
     [](const Interlocking &il, int i) { return il.switches()[i].DetectedNormal(); }},
    {"RWK", Kind::kSwitch,
     [](const Interlocking &il, int i) { return il.switches()[i].DetectedReverse(); }},
    {"LK", Kind::kSwitch,
     [](const Interlocking &il, int i) { return il.switches()[i].lockedBy != kNone; }},
    {"HK", Kind::kSwitch, [](const Interlocking &il, int i) { return il.switches()[i].held; }},
    {"OLK", Kind::kSwitch, [](const Interlocking &il, int i) { return il.OverlapLocked(i); },
     [](const Interlocking &il, int i) { return il.switches()[i].inOverlap; }},
    {"FLK", Kind::kSwitch, [](const Interlocking &il, int i) { return il.FlankLocked(i); },
     [](const Interlocking &il, int i) { return il.switches()[i].flankPoint; }},
    // Track sections.
    {"TR", Kind::kTrack,
     [](const Interlocking &il, int i) { return !il.sections()[i].Occupied(); }},
    {"RR", Kind::kTrack,
     [](const Interlocking &il, int i) { return il.sections()[i].setRoute != kNone; }},
    {"OLR", Kind::kTrack,
     [](const Interlocking &il, int i) { return il.sections()[i].overlapOf != kNone; },
     [](const Interlocking &il, int i) { return il.sections()[i].inOverlap; }},
    {"CXR", Kind::kTrack, CrossingFree,
     [](const Interlocking &il, int i) { return il.sections()[i].crossing != kNone; }},
};

const size_t kRelayKinds = sizeof kRelays / sizeof kRelays[0];

// The index is not checked here, so it must come from a lookup or from counting the elements of
// the same interlocking.
int ElementNumber(const Interlocking &il, Kind kind, int idx) {
  switch (kind) {
    case Kind::kSignal:
      return il.signals()[idx].number;
    case Kind::kExit:
      return il.exits()[idx].number;
    case Kind::kSwitch:
      return il.switches()[idx].number;
    case Kind::kTrack:
      return il.sections()[idx].number;
  }
  return 0;
}

size_t ElementCount(const Interlocking &il, Kind kind) {
  switch (kind) {
    case Kind::kSignal:
      return il.signals().size();
    case Kind::kExit:
      return il.exits().size();
    case Kind::kSwitch:
      return il.switches().size();
    case Kind::kTrack:
      return il.sections().size();
  }
  return 0;
}

}  // namespace

std::vector<RelayRef> EveryRelay(const Interlocking &il) {
  std::vector<RelayRef> all;
  for (Kind kind : {Kind::kSignal, Kind::kExit, Kind::kSwitch, Kind::kTrack}) {
    std::vector<int> order(ElementCount(il, kind));
    for (size_t i = 0; i < order.size(); i++) order[i] = (int)i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return ElementNumber(il, kind, a) < ElementNumber(il, kind, b);
    });
    for (int idx : order)
      for (size_t k = 0; k < kRelayKinds; k++)
        if (kRelays[k].kind == kind && (!kRelays[k].has || kRelays[k].has(il, idx)))
          all.push_back(RelayRef{(int)k, idx});
  }
  return all;
}

// Accepts only a reference that fits this interlocking: neither the row nor the element index is
// checked.
std::string RelayName(const Interlocking &il, RelayRef r) {
  const RelayKind &k = kRelays[r.kind];
  return std::to_string(ElementNumber(il, k.kind, r.index)) + k.letters;
}

bool RelayPicked(const Interlocking &il, RelayRef r) { return kRelays[r.kind].picked(il, r.index); }

// "12hr" splits into digits "12" and letters "HR". The form of the name is checked first, then the
// kind, then whether a layout is loaded, then the element, so a misspelt name gets its own message
// even with nothing loaded. *picked is written only on success.
bool RelayState(const Interlocking &il, const std::string &name, bool *picked, std::string *err) {
  size_t i = 0;
  while (i < name.size() && isdigit((unsigned char)name[i])) i++;
  std::string digits = name.substr(0, i), letters;
  for (size_t j = i; j < name.size(); j++) letters += (char)toupper((unsigned char)name[j]);
  // At most nine digits, so that leading zeros do not make a longer name stand for a number.
  int number = 0;
  // Nine digits stay below the largest 32-bit int.
  bool ok = digits.size() <= 9 && ReadInteger(digits, 0, 999999999, &number) && !letters.empty();
  // A digit or sign after the first letter fails here, so "12H3" is malformed rather than an
  // unknown kind.
  for (char c : letters) ok = ok && c >= 'A' && c <= 'Z';
  if (!ok) {
    *err = "Relay name '" + name + "' is not a number followed by letters, such as 12HR";
    return false;
  }
  const RelayKind *k = nullptr;
  // The letters must match a row in full: "12H" finds no kind although HR and HK begin that way.
  for (const RelayKind &r : kRelays)
    if (letters == r.letters) k = &r;
  if (!k) {
    *err = "No relay kind '" + letters + "' in relay name " + name;
    return false;
  }
  if (il.sections().empty()) {  // a loaded layout always has a track
    *err = "No interlocking is loaded";
    return false;
  }
  // Indexed by the value of Kind, so the order must follow the enum.
  static const char *kKindNames[] = {"signal", "exit light", "switch", "track"};
  int idx = k->kind == Kind::kSignal   ? il.FindSignal(number)
            : k->kind == Kind::kExit   ? il.FindExit(number)
            : k->kind == Kind::kSwitch ? il.FindSwitch(number)
                                       : il.FindSection(number);
  // The message repeats the digits as typed, leading zeros included.
  if (idx == kNone) {
    *err = "No " + std::string(kKindNames[(int)k->kind]) + " " + digits +
           " in the loaded interlocking for relay " + name;
    return false;
  }
  *picked = k->picked(il, idx);
  return true;
}

// These texts also follow the order of Kind. They are string literals, so the pointer stays valid
// after the call.
const char *RelayElementKind(RelayRef r) {
  static const char *kNames[] = {"Signal", "ExitLight", "Switch", "Track"};
  return kNames[(int)kRelays[r.kind].kind];
}

const char *RelayLetters(RelayRef r) { return kRelays[r.kind].letters; }

int RelayElementNumber(const Interlocking &il, RelayRef r) {
  return ElementNumber(il, kRelays[r.kind].kind, r.index);
}

}  // namespace sim
