#include "platform/portable/utf8.h"

Utf8Char ReadUtf8(const unsigned char *s, size_t n) {
  const Utf8Char kBad = {0xFFFD, 1, false};
  unsigned char b = s[0];
  if (b < 0x80) return {b, 1, true};
  int extra;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return kBad;  // a continuation byte, C0, C1 or F5 to FF
  }
  for (int k = 1; k <= extra; k++) {
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if ((size_t)k >= n || s[k] < min || s[k] > max) return {0xFFFD, (size_t)k, false};
    cp = (cp << 6) | (s[k] & 0x3F);
  }
  return {cp, (size_t)extra + 1, true};
}

bool ValidUtf8(const std::string &text) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = ReadUtf8(s + i, text.size() - i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}
