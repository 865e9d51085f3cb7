#include "platform/portable/json_text.h"

#include "platform/portable/utf8.h"

#include <cstdio>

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
      Utf8Char u = ReadUtf8(reinterpret_cast<const unsigned char *>(s.data()) + i, s.size() - i);
      if (!u.valid) {
        *out += "\\ufffd";  // one for each byte that is not text
        i++;
      } else {
        out->append(s, i, u.length);
        i += u.length;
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

std::string JsonArray(const std::vector<std::string> &items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) out += (i ? "," : "") + items[i];
  return out + "]";
}

std::string JsonStrings(const std::vector<std::string> &items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) {
    if (i) out += ",";
    AppendJsonString(&out, items[i]);
  }
  return out + "]";
}
