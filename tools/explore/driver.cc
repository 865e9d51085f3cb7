#include "tools/explore/driver.h"

#include "ole/client/call_core.h"
#include "ole/client/ole_app.h"
#include "ole/front/dispatch.h"

namespace explore {

RelayMap::RelayMap(const Rules &rules) {
  static const char *const kSignal[] = {"HR", "DR", "COR", "INR", "RSR", "FLR", "ASR"};
  static const char *const kExit[] = {"NXR", "ESR"};
  static const char *const kSwitch[] = {"NWK", "RWK", "LK", "HK"};
  static const char *const kTrack[] = {"TR", "RR"};
  for (const SignalRule &g : rules.signals)
    for (const char *k : kSignal) names_.push_back(std::to_string(g.number) + k);
  exitBase_ = (int)names_.size();
  for (const ExitRule &x : rules.exits)
    for (const char *k : kExit) names_.push_back(std::to_string(x.number) + k);
  switchBase_ = (int)names_.size();
  for (const SwitchRule &s : rules.switches)
    for (const char *k : kSwitch) names_.push_back(std::to_string(s.number) + k);
  trackBase_ = (int)names_.size();
  for (const SectionRule &t : rules.sections)
    for (const char *k : kTrack) names_.push_back(std::to_string(t.number) + k);
  AddBeyond(rules);
  for (const std::string &n : names_) list_ += (list_.empty() ? "" : " ") + n;
}

void RelayMap::AddBeyond(const Rules &rules) {
  overlapSet_.assign(rules.exits.size(), -1);
  overlapHeld_.assign(rules.sections.size(), -1);
  flankLocked_.assign(rules.switches.size(), -1);
  auto add = [this](std::vector<int> *at, int i, int number, const char *letters) {
    if ((*at)[i] >= 0) return;
    (*at)[i] = (int)names_.size();
    names_.push_back(std::to_string(number) + letters);
  };
  for (size_t x = 0; x < rules.exits.size(); x++) {
    const ExitRule &e = rules.exits[x];
    if (!e.hasOverlap) continue;
    add(&overlapSet_, (int)x, e.number, "OVR");
    for (int t : e.overlap) add(&overlapHeld_, t, rules.sections[t].number, "OLR");
  }
  for (const RouteRule &r : rules.routes)
    for (const SwitchNeed &n : r.flank)
      add(&flankLocked_, n.sw, rules.switches[n.sw].number, "FLK");
}

Driver::Driver(OleApp &app, const RelayMap &relays) : app_(app), relays_(relays) {}

CommandOutcome Driver::Run(const std::string &line) {
  std::vector<std::string> words;
  for (size_t at = 0; at < line.size();) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  return ExecuteCommand(app_, (int)argv.size(), argv.data());
}

bool Driver::Reconnect() {
  // The next simulator is asked afresh whether it offers the bulk call.
  bulk_ = -1;
  return app_.Reconnect();
}

bool Driver::Read(State *state) {
  // One call for the whole state when the simulator offers it, one call a relay otherwise.
  if (bulk_ != 0) {
    DISPID id;
    if (bulk_ == -1) bulk_ = LookupMember(app_.dispatch, "RelayStates", &id) ? 1 : 0;
  }
  if (bulk_ == 1) {
    VARIANT names;
    VariantInit(&names);
    names.vt = VT_BSTR;
    names.bstrVal = BstrFromAnsi(relays_.List().c_str());
    CallResult r = CallMember(app_.dispatch, kMethod, "RelayStates", {names});
    SysFreeString(names.bstrVal);
    if (!r) return false;
    bool ok = r.call.result.vt == VT_BSTR;
    if (ok) *state = NarrowText(r.call.result.bstrVal);
    return ok && state->size() == relays_.size();
  }
  state->assign(relays_.size(), '0');
  for (size_t i = 0; i < relays_.size(); i++) {
    bool picked = false;
    if (!app_.RelayState(relays_.Name((int)i).c_str(), &picked)) return false;
    (*state)[i] = picked ? '1' : '0';
  }
  return true;
}

}  // namespace explore
