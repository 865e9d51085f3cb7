// The simulation clock of the server: wall time scaled by a factor. Tests drive the model
// with Simulator::Advance instead, so movement there is exact.
#ifndef SIM_MODEL_CLOCK_H
#define SIM_MODEL_CLOCK_H

#include <string>

namespace sim {

// The most a frozen clock is moved on by one call: a day of simulated time.
const int kMaxClockAdvanceMs = 24 * 60 * 60 * 1000;

// The factor from QELMA_CLOCK_SCALE's text: unset or empty gives 1. False (and *scale 1) for
// text that is not a finite number from 0 to 1000.
bool ParseClockScale(const char *text, double *scale);

class WallClock {
 public:
  // Seconds of a monotonic clock; tests give their own.
  using Source = double (*)();
  explicit WallClock(double scale);
  WallClock(double scale, Source now);
  // Simulated seconds since the last call (or since construction).
  double Elapsed();

 private:
  Source now_;
  double scale_;
  double last_;
};

}  // namespace sim

#endif  // SIM_MODEL_CLOCK_H
