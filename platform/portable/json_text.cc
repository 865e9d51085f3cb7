/*
 * Builds the literal in one pass, escaping single bytes and copying each sequence that Utf8Length
 * accepts as a whole.
 */
#include "platform/portable/json_text.h"

#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(const std::string &s, size_t i) {
  unsigned char c = (unsigned char)s[i];
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 lie past U+10FFFF. The
  // size test keeps the loop below inside the string.
  if (len == 0 || c == 0xC0 || c == 0xC1 || c > 0xF4 || i + len > s.size()) return 0;
  for (size_t k = 1; k < len; k++)
    if (((unsigned char)s[i + k] >> 6) != 2) return 0;
  return len;
}

}  // namespace

void AppendJsonString(std::string *out, const std::string &s) {
  out->push_back('"');
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back((char)c);
      i++;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      *out += buf;
      i++;
    } else {
      size_t len = Utf8Length(s, i);
      if (len == 0) {
        *out += "\\ufffd";
        // Only one byte is skipped, so the next may start a valid sequence: "\xC3A" keeps its "A".
        i++;
      } else {
        out->append(s, i, len);
        i += len;
      }
    }
  }
  out->push_back('"');
}

std::string JsonString(const std::string &s) {
  std::string out;
  AppendJsonString(&out, s);
  return out;
}
