// Numbers read from words that come from outside: arguments, the environment, files. A word
// is read whole or not at all: true and the value only when all of it is one number in range,
// so trailing junk, an overflow or an empty word are refused instead of read as a part or 0.
// A word is read as strtol and strtod read one (white space before it and a sign allowed).
// Portable: part of the helpers both programs use on Windows as well.
#ifndef PLATFORM_PORTABLE_NUMBERS_H
#define PLATFORM_PORTABLE_NUMBERS_H

#include <string>

// `text` as a decimal integer from min to max.
bool ReadInteger(const char *text, int min, int max, int *value);
inline bool ReadInteger(const std::string &text, int min, int max, int *value) {
  return ReadInteger(text.c_str(), min, max, value);
}

// `text` as a finite number (no infinity, no NaN); a value too small to hold reads as 0 or
// the nearest that is held.
bool ReadFiniteDouble(const char *text, double *value);
inline bool ReadFiniteDouble(const std::string &text, double *value) {
  return ReadFiniteDouble(text.c_str(), value);
}

#endif  // PLATFORM_PORTABLE_NUMBERS_H
