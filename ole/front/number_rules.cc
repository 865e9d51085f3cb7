/*
 * Turns words into train numbers and speeds, accepting a word only as a whole and leaving the
 * caller's value untouched when it is refused.
 */
#include "ole/front/number_rules.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at `p`.
size_t Digits(const char *p) {
  size_t n = 0;
  while (IsDigit(p[n])) n++;
  return n;
}

}  // namespace

bool ParseTrainNumber(const char *word, int *number) {
  char *end = nullptr;
  errno = 0;
  long value = strtol(word, &end, 10);
  if (end == word || *end != '\0') return false;
  // strtol saturates at the limits of long, so this holds for any length: "99999999999" becomes
  // 2147483647.
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  if (value <= 0) return false;
  *number = (int)value;
  return true;
}

bool ParseSpeed(const char *word, double *value) {
  const char *p = word;
  while (isspace((unsigned char)*p)) p++;
  // Only characters checked here reach strtod, which would itself accept "inf" or "0x10". "1.5D2"
  // is rebuilt as "1.5e2", giving 150.
  std::string text;  // the number in the form strtod reads
  if (*p == '+' || *p == '-') text += *p++;
  size_t whole = Digits(p);
  text.append(p, whole);
  p += whole;
  size_t fraction = 0;
  if (*p == '.') {
    fraction = Digits(p + 1);
    text.append(p, fraction + 1);
    p += fraction + 1;
  }
  if (whole + fraction == 0) return false;
  if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
    const char *q = p + 1;
    std::string exponent = "e";
    if (*q == '+' || *q == '-') exponent += *q++;
    size_t digits = Digits(q);
    // Without exponent digits p stays on the letter, so "1e" fails the end check below.
    if (digits > 0) {
      exponent.append(q, digits);
      text += exponent;
      p = q + digits;
    }
  }
  if (*p != '\0') return false;
  double v = strtod(text.c_str(), nullptr);
  // A value beyond the double range is no speed either.
  if (!std::isfinite(v) || !(v >= 0.0)) return false;
  *value = v;
  return true;
}
