#include "tools/qelco-test/json_reader.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Bounds the recursion of Value, so that deeply nested input ends in an error and not in a stack
// overflow. The outermost value has depth 0.
const int kMaxDepth = 64;

class Reader {
 public:
  explicit Reader(const std::string &text) : t_(text) {}

  // After the value only white space may follow, so "1 2" fails although "1" was read. That case
  // sets no reason, and the message then gives just the position, counted from 1.
  bool Document(JsonValue *v, std::string *err) {
    bool ok = Value(v, 0) && (Space(), at_ == t_.size());
    if (!ok)
      *err = "not JSON at byte " + std::to_string(at_ + 1) + (why_.empty() ? "" : ": " + why_);
    return ok;
  }

 private:
  void Space() {
    while (at_ < t_.size() &&
           (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\r' || t_[at_] == '\t'))
      at_++;
  }
  bool Fail(const char *why) {
    if (why_.empty()) why_ = why;
    return false;
  }
  bool Word(const char *w) {
    size_t n = std::char_traits<char>::length(w);
    if (t_.compare(at_, n, w) != 0) return Fail("an unknown word");
    at_ += n;
    return true;
  }
  bool Hex4(unsigned *u) {
    if (at_ + 4 > t_.size()) return Fail("a short \\u escape");
    *u = 0;
    for (int i = 0; i < 4; i++) {
      char c = t_[at_++];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return Fail("a bad \\u escape");
      *u = *u * 16 + (unsigned)d;
    }
    return true;
  }
  static void Utf8(unsigned u, std::string *out) {
    if (u < 0x80) {
      *out += (char)u;
    } else if (u < 0x800) {
      *out += (char)(0xC0 | (u >> 6));
      *out += (char)(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      *out += (char)(0xE0 | (u >> 12));
      *out += (char)(0x80 | ((u >> 6) & 0x3F));
      *out += (char)(0x80 | (u & 0x3F));
    } else {
      *out += (char)(0xF0 | (u >> 18));
      *out += (char)(0x80 | ((u >> 12) & 0x3F));
      *out += (char)(0x80 | ((u >> 6) & 0x3F));
      *out += (char)(0x80 | (u & 0x3F));
    }
  }
  bool String(std::string *out) {
    at_++;  // the opening quote
    while (at_ < t_.size()) {
      char c = t_[at_++];
      if (c == '"') return true;
      if ((unsigned char)c < 0x20) return Fail("a control character in a string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at_ >= t_.size()) break;
      char e = t_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          *out += e;
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          unsigned u;
          if (!Hex4(&u)) return false;
          if (u >= 0xD800 && u < 0xDC00 && t_.compare(at_, 2, "\\u") == 0) {
            at_ += 2;
            unsigned lo;
            if (!Hex4(&lo)) return false;
            if (lo >= 0xDC00 && lo < 0xE000) u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          }
          Utf8(u, out);
          break;
        }
        default:
          return Fail("a bad escape");
      }
    }
    return Fail("an unterminated string");
  }
  bool Value(JsonValue *v, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deep");
    Space();
    if (at_ >= t_.size()) return Fail("the end of the text");
    char c = t_[at_];
    if (c == '{') {
      v->type = JsonValue::kObject;
      at_++;
      Space();
      if (at_ < t_.size() && t_[at_] == '}') return at_++, true;
      for (;;) {
        Space();
        if (at_ >= t_.size() || t_[at_] != '"') return Fail("a member name expected");
        std::string name;
        if (!String(&name)) return false;
        Space();
        if (at_ >= t_.size() || t_[at_] != ':') return Fail("':' expected");
        at_++;
        v->members.emplace_back(name, JsonValue());
        if (!Value(&v->members.back().second, depth + 1)) return false;
        Space();
        if (at_ < t_.size() && t_[at_] == ',') {
          at_++;
          continue;
        }
        if (at_ < t_.size() && t_[at_] == '}') {
          v->members.shrink_to_fit();  // no room left over from growing: half the memory
          return at_++, true;
        }
        return Fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v->type = JsonValue::kArray;
      at_++;
      Space();
      if (at_ < t_.size() && t_[at_] == ']') return at_++, true;
      for (;;) {
        v->items.emplace_back();
        if (!Value(&v->items.back(), depth + 1)) return false;
        Space();
        if (at_ < t_.size() && t_[at_] == ',') {
          at_++;
          continue;
        }
        if (at_ < t_.size() && t_[at_] == ']') {
          v->items.shrink_to_fit();
          return at_++, true;
        }
        return Fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v->type = JsonValue::kString;
      return String(&v->text);
    }
    if (c == 't') return v->type = JsonValue::kBool, v->b = true, Word("true");
    if (c == 'f') return v->type = JsonValue::kBool, Word("false");
    if (c == 'n') return Word("null");
    const char *start = t_.c_str() + at_;
    char *end = nullptr;
    v->number = strtod(start, &end);
    if (end == start || (c != '-' && (c < '0' || c > '9'))) return Fail("a value expected");
    v->type = JsonValue::kNumber;
    at_ += (size_t)(end - start);
    return true;
  }

  // Refers to the caller's text, which must outlive the Reader.
  const std::string &t_;
  size_t at_ = 0;
  std::string why_;
};

}  // namespace

// With duplicate names the first in the file wins. A value that is not an object has no members
// and gives null.
const JsonValue *JsonValue::Get(const std::string &name) const {
  for (const auto &m : members)
    if (m.first == name) return &m.second;
  return nullptr;
}

// *value is cleared first; after a failure it holds whatever was read up to that point.
bool ParseJson(const std::string &text, JsonValue *value, std::string *err) {
  *value = JsonValue();
  return Reader(text).Document(value, err);
}
