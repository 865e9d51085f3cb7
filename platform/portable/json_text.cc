#include "platform/portable/json_text.h"

#include "platform/portable/utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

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

void JsonWriter::NewLine(int indent) {
  text_ += '\n';
  text_.append((size_t)indent, ' ');
  indent_ = indent;
}

void JsonWriter::BeforeItem() {
  if (afterKey_) {  // the value of a member: its key has placed it
    afterKey_ = false;
    return;
  }
  if (open_.empty()) return;
  Open &o = open_.back();
  if (!o.empty) text_ += spacing_ == kSpaced && breakAt_ < 0 && o.layout == kInline ? ", " : ",";
  o.empty = false;
  if (breakAt_ >= 0)
    NewLine(breakAt_);
  else if (o.layout == kBlock)
    NewLine(o.indent + 2);
  breakAt_ = -1;
}

void JsonWriter::Value(const std::string &json) {
  BeforeItem();
  text_ += json;
}

JsonWriter &JsonWriter::Begin(char open, Layout layout) {
  BeforeItem();
  text_ += open;
  open_.push_back({open == '{' ? '}' : ']', layout, indent_, true});
  return *this;
}

JsonWriter &JsonWriter::End() {
  if (open_.empty()) return *this;
  Open o = open_.back();
  open_.pop_back();
  if (breakAt_ >= 0)
    NewLine(breakAt_);
  else if (o.layout == kBlock && !o.empty)
    NewLine(o.indent);
  text_ += o.close;
  breakAt_ = -1;
  return *this;
}

JsonWriter &JsonWriter::Key(const char *key) { return Key(std::string(key)); }

JsonWriter &JsonWriter::Key(const std::string &key) {
  BeforeItem();
  AppendJsonString(&text_, key);
  text_ += spacing_ == kSpaced ? ": " : ":";
  afterKey_ = true;
  return *this;
}

JsonWriter &JsonWriter::String(const std::string &s) {
  BeforeItem();
  AppendJsonString(&text_, s);
  return *this;
}

JsonWriter &JsonWriter::Strings(const std::vector<std::string> &items) {
  BeginArray();
  for (const std::string &s : items) String(s);
  return End();
}

JsonWriter &JsonWriter::Int(long long n) {
  Value(std::to_string(n));
  return *this;
}

JsonWriter &JsonWriter::Fixed(double v, int decimals) {
  char buf[400];
  if (std::isfinite(v))
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
  else
    snprintf(buf, sizeof buf, "null");
  Value(buf);
  return *this;
}

JsonWriter &JsonWriter::Number(double v) {
  char buf[40] = "null";
  // A whole number as one, not the shorter "2e+01" of %.1g.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) <= 9007199254740992.0) {
    snprintf(buf, sizeof buf, "%.0f", v);
    Value(buf);
    return *this;
  }
  for (int precision = 1; std::isfinite(v) && precision <= 17; precision++) {
    snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (strtod(buf, nullptr) == v) break;
  }
  Value(buf);
  return *this;
}

JsonWriter &JsonWriter::Bool(bool b) {
  Value(b ? "true" : "false");
  return *this;
}

JsonWriter &JsonWriter::Null() {
  Value("null");
  return *this;
}

JsonWriter &JsonWriter::Json(const std::string &json) {
  Value(json);
  return *this;
}

JsonWriter &JsonWriter::Break(int indent) {
  breakAt_ = indent;
  return *this;
}
