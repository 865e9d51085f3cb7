// The monotonic clock in milliseconds, for deadlines and intervals (never the time of day).
#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

long long MonotonicMs();

#endif  // PLATFORM_CLOCK_H
