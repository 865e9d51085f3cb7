// The one reading of UTF-8 every part of both programs uses (the code-page conversions, the
// JSON writer, the WebSocket reader, the JUnit writer), so they agree on what is text: the
// shortest form only, no surrogates, nothing above U+10FFFF (RFC 3629).
#ifndef PLATFORM_PORTABLE_UTF8_H
#define PLATFORM_PORTABLE_UTF8_H

#include <cstddef>
#include <string>

// One sequence read.
struct Utf8Char {
  char32_t cp;    // the code point; U+FFFD for an ill-formed sequence
  size_t length;  // bytes read: a well-formed sequence whole, or the longest well-formed
                  // beginning of an ill-formed one (at least 1), which a decoder replaces
  bool valid;
};

// Reads the sequence at s, of n bytes (at least 1).
Utf8Char ReadUtf8(const unsigned char *s, size_t n);

// Whether every byte of text belongs to a well-formed sequence.
bool ValidUtf8(const std::string &text);

#endif  // PLATFORM_PORTABLE_UTF8_H
