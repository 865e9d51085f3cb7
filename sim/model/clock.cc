#include "sim/model/clock.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace sim {

bool ParseClockScale(const char *text, double *scale) {
  *scale = 1;
  if (!text || !*text) return true;
  char *end = nullptr;
  errno = 0;
  double v = strtod(text, &end);
  if (errno || end == text || *end || !std::isfinite(v) || v < 0 || v > 1000) return false;
  *scale = v;
  return true;
}

namespace {
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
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
