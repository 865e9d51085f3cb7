#include "sim/model/clock.h"

#include "sim/model/decimal.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace sim {

bool ParseClockScale(const char *text, double *scale) {
  *scale = 1;
  if (!text || !*text) return true;
  char *end = nullptr;
  double v = 0;
  if (!ReadDecimal(text, &v, &end) || end == text || *end || !std::isfinite(v) || v < 0 || v > 1000)
    return false;
  *scale = v;
  return true;
}

namespace {
// The standard steady clock (CLOCK_MONOTONIC on Linux), so Windows builds of either thread
// model have it too.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

WallClock::WallClock(double scale) : WallClock(scale, Now) {}

WallClock::WallClock(double scale, Source now) : now_(now), scale_(scale), last_(now()) {}

double WallClock::Elapsed() {
  double now = now_();
  double dt = now - last_;
  last_ = now;
  if (dt > 5) dt = 5;  // after a stall, do not leap trains across the layout
  return dt * scale_;
}

}  // namespace sim
