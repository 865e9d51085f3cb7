// The layout loader on any text: a refusal names the file and line; an accepted layout is
// then worked through every operation the simulator offers its elements, so a layout the
// loader lets through cannot break the model.
#include "sim/layout/loader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string err;
  std::unique_ptr<sim::Interlocking> il = sim::ParseLayout(text, "fuzz.lay", &err);
  if (!il) {
    if (err.compare(0, 9, "fuzz.lay:") != 0) __builtin_trap();
    return 0;
  }
  sim::Interlocking &m = *il;
  std::string why;
  for (size_t s = 0; s < m.signals().size(); s++) {
    m.Initiate(int(s));
    for (size_t e = 0; e < m.exits().size(); e++) {
      if (m.Lit(int(e))) m.Exit(int(e), &why);
    }
    if (!m.Aspect(int(s))) __builtin_trap();
  }
  for (size_t s = 0; s < m.sections().size(); s++) {
    m.SetHandOccupied(int(s), true);
    m.Next(int(s), sim::kUp);
    m.Next(int(s), sim::kDown);
  }
  for (size_t s = 0; s < m.signals().size(); s++) {
    m.Proceed(int(s));
    m.CallOn(int(s));
    m.SignalPassed(int(s));
    m.Fleet(int(s));
  }
  for (size_t s = 0; s < m.sections().size(); s++) m.SetHandOccupied(int(s), false);
  for (size_t w = 0; w < m.switches().size(); w++) {
    m.Throw(int(w), true, w % 2 == 0, &why);
    m.Throw(int(w), false, false, &why);
  }
  for (size_t r = 0; r < m.routes().size(); r++) m.RouteName(int(r));
  for (size_t s = 0; s < m.signals().size(); s++) {
    m.UnFleet(int(s));
    m.Cancel(int(s));
  }
  m.CancelAll();
  m.NormalAll();
  for (int k = 0; k < 4 && m.Timing(); k++) m.Tick(100);  // points and time releases run out
  return 0;
}
