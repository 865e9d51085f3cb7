// The number-word, train-number and speed rules against small independent readers of the
// same grammar: both must agree on every word, and on the value of every word they accept.
#include "ole/front/number_rules.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// White space, a sign, digits up to the first other character; no digits 0; saturated to int.
int ReferenceNumberWord(const char *w) {
  const char *p = w;
  while (isspace((unsigned char)*p)) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; Digit(*p); p++) {
    if (v < 1LL << 40) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return int(v);
}

// White space, a sign, at least one digit, nothing else; clamped to 32 bits; above zero.
bool ReferenceTrain(const char *w, int *out) {
  const char *p = w;
  while (isspace((unsigned char)*p)) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!Digit(*p)) return false;
  long long v = 0;
  for (; Digit(*p); p++) {
    if (v < 1LL << 40) v = v * 10 + (*p - '0');  // saturates far above the 32-bit range
  }
  if (*p) return false;
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v <= 0) return false;
  *out = int(v);
  return true;
}

// White space, a sign, digits with an optional point (at least one digit in all), an optional
// exponent after E/e/D/d with a sign and at least one digit; nothing else; finite, not below 0.
bool ReferenceSpeed(const char *w, double *out) {
  const char *p = w;
  while (isspace((unsigned char)*p)) p++;
  std::string text;
  if (*p == '+' || *p == '-') text += *p++;
  int digits = 0;
  while (Digit(*p)) text += *p++, digits++;
  if (*p == '.') {
    text += *p++;
    while (Digit(*p)) text += *p++, digits++;
  }
  if (digits == 0) return false;
  if (*p && strchr("EeDd", *p)) {
    const char *q = p + 1;
    std::string e = "e";
    if (*q == '+' || *q == '-') e += *q++;
    if (Digit(*q)) {
      while (Digit(*q)) e += *q++;
      text += e;
      p = q;
    }
  }
  if (*p) return false;
  double v = strtod(text.c_str(), nullptr);
  if (!std::isfinite(v) || v < 0.0) return false;
  *out = v;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string word(reinterpret_cast<const char *>(data), size);
  word = word.c_str();  // a word ends at its first NUL

  if (NumberWord(word.c_str()) != ReferenceNumberWord(word.c_str())) __builtin_trap();

  int number = -1, expectedNumber = -1;
  bool got = ParseTrainNumber(word.c_str(), &number);
  bool want = ReferenceTrain(word.c_str(), &expectedNumber);
  if (got != want || (got && (number != expectedNumber || number <= 0))) __builtin_trap();

  double speed = -1, expectedSpeed = -1;
  got = ParseSpeed(word.c_str(), &speed);
  want = ReferenceSpeed(word.c_str(), &expectedSpeed);
  if (got != want) __builtin_trap();
  if (got && (!(speed >= 0.0) || !std::isfinite(speed) || speed != expectedSpeed)) __builtin_trap();
  return 0;
}
