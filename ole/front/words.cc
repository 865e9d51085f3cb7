#include "ole/front/words.h"

namespace {
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
}  // namespace

bool SameWord(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return *a == *b;
}
