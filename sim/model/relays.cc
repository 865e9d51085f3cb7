#include "sim/model/relays.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

enum class Kind { kSignal, kExit, kSwitch, kTrack };

struct RelayKind {
  const char *letters;
  Kind kind;
  bool (*picked)(const Interlocking &il, int idx);
};

const RelayKind kRelays[] = {
    // Signals.
    {"HR", Kind::kSignal, [](const Interlocking &il, int i) { return il.Proceed(i); }},
    {"DR", Kind::kSignal,
     [](const Interlocking &il, int i) { return std::string(il.Aspect(i)) == "CLEAR"; }},
    {"COR", Kind::kSignal, [](const Interlocking &il, int i) { return il.CallOn(i); }},
    {"INR", Kind::kSignal, [](const Interlocking &il, int i) { return il.Initiated(i); }},
    {"RSR", Kind::kSignal, [](const Interlocking &il, int i) { return il.RouteDetected(i); }},
    {"FLR", Kind::kSignal, [](const Interlocking &il, int i) { return il.signals()[i].fleet; }},
    {"ASR", Kind::kSignal, [](const Interlocking &il, int i) { return !il.ApproachLocked(i); }},
    // Exit lights.
    {"NXR", Kind::kExit, [](const Interlocking &il, int i) { return il.Lit(i); }},
    {"ESR", Kind::kExit,
     [](const Interlocking &il, int i) { return il.exits()[i].routesEnding > 0; }},
    // Switches.
    {"NWK", Kind::kSwitch,
     [](const Interlocking &il, int i) { return il.switches()[i].DetectedNormal(); }},
    {"RWK", Kind::kSwitch,
     [](const Interlocking &il, int i) { return il.switches()[i].DetectedReverse(); }},
    {"LK", Kind::kSwitch,
     [](const Interlocking &il, int i) { return il.switches()[i].lockedBy != kNone; }},
    {"HK", Kind::kSwitch, [](const Interlocking &il, int i) { return il.switches()[i].held; }},
    // Track sections.
    {"TR", Kind::kTrack,
     [](const Interlocking &il, int i) { return !il.sections()[i].Occupied(); }},
    {"RR", Kind::kTrack,
     [](const Interlocking &il, int i) { return il.sections()[i].setRoute != kNone; }},
};

}  // namespace

bool RelayState(const Interlocking &il, const std::string &name, bool *picked, std::string *err) {
  size_t i = 0;
  while (i < name.size() && isdigit((unsigned char)name[i])) i++;
  std::string digits = name.substr(0, i), letters;
  for (size_t j = i; j < name.size(); j++) letters += (char)toupper((unsigned char)name[j]);
  bool ok = !digits.empty() && digits.size() <= 9 && !letters.empty();
  for (char c : letters) ok = ok && c >= 'A' && c <= 'Z';
  if (!ok) {
    *err = "Relay name '" + name + "' is not a number followed by letters, such as 12HR";
    return false;
  }
  int number = std::stoi(digits);
  const RelayKind *k = nullptr;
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
  static const char *kKindNames[] = {"signal", "exit light", "switch", "track"};
  int idx = k->kind == Kind::kSignal   ? il.FindSignal(number)
            : k->kind == Kind::kExit   ? il.FindExit(number)
            : k->kind == Kind::kSwitch ? il.FindSwitch(number)
                                       : il.FindSection(number);
  if (idx == kNone) {
    *err = "No " + std::string(kKindNames[(int)k->kind]) + " " + digits +
           " in the loaded interlocking for relay " + name;
    return false;
  }
  *picked = k->picked(il, idx);
  return true;
}

namespace {

template <class Element>
void AddKind(const std::vector<Element> &elements, Kind kind, std::vector<RelayId> *out) {
  std::vector<std::pair<int, int>> byNumber;  // number, index
  for (size_t i = 0; i < elements.size(); i++) byNumber.push_back({elements[i].number, (int)i});
  std::sort(byNumber.begin(), byNumber.end());
  for (const auto &e : byNumber)
    for (size_t k = 0; k < sizeof kRelays / sizeof kRelays[0]; k++)
      if (kRelays[k].kind == kind) out->push_back({e.second, e.first, (int)k});
}

}  // namespace

std::vector<RelayId> AllRelays(const Interlocking &il) {
  std::vector<RelayId> out;
  AddKind(il.signals(), Kind::kSignal, &out);
  AddKind(il.exits(), Kind::kExit, &out);
  AddKind(il.switches(), Kind::kSwitch, &out);
  AddKind(il.sections(), Kind::kTrack, &out);
  return out;
}

std::string RelayName(const RelayId &relay) {
  return std::to_string(relay.number) + kRelays[relay.kind].letters;
}

bool RelayPicked(const Interlocking &il, const RelayId &relay) {
  return kRelays[relay.kind].picked(il, relay.element);
}

const char *RelayElementKind(const RelayId &relay) {
  static const char *kNames[] = {"Signal", "ExitLight", "Switch", "Track"};
  return kNames[(int)kRelays[relay.kind].kind];
}

}  // namespace sim
