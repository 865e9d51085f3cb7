// Portable (both programs use it on Windows too): whole-word number reading.
#include "platform/portable/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

bool ReadInteger(const char *text, int min, int max, int *value) {
  int saved = errno;  // a caller may still report an earlier failure's errno
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  bool overflow = errno == ERANGE;
  errno = saved;
  if (end == text || *end || overflow || v < min || v > max) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ReadFiniteDouble(const char *text, double *value) {
  int saved = errno;
  char *end = nullptr;
  double v = strtod(text, &end);
  errno = saved;  // ERANGE: an overflow is infinite and refused below; an underflow is kept
  if (end == text || *end || !std::isfinite(v)) return false;
  *value = v;
  return true;
}
