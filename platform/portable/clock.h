// The monotonic clock in milliseconds, for deadlines and intervals (never the time of day).
// Portable: part of the helpers both programs use on Windows as well.
#ifndef PLATFORM_PORTABLE_CLOCK_H
#define PLATFORM_PORTABLE_CLOCK_H

long long MonotonicMs();

// A time in milliseconds from the environment variable `name`: its value when that is a
// positive number, else `fallback`.
int MillisecondsFromEnv(const char *name, int fallback);

#endif  // PLATFORM_PORTABLE_CLOCK_H
