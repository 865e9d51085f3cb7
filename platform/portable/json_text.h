// Writing JSON text, for every program that writes it (the view's snapshots, the simulator's
// records, the runner's and the explorer's reports): string literals, arrays and objects.
#ifndef PLATFORM_PORTABLE_JSON_TEXT_H
#define PLATFORM_PORTABLE_JSON_TEXT_H

#include <string>
#include <vector>

// Appends s as a JSON string literal: quotes and backslashes escaped, control characters and
// DEL as \uXXXX, and bytes that are not valid UTF-8 as U+FFFD, so a reader always gets valid
// text whatever the bytes were.
void AppendJsonString(std::string *out, const std::string &s);
std::string JsonString(const std::string &s);

// An array of JSON texts, and an array of strings (each written as a literal).
std::string JsonArray(const std::vector<std::string> &items);
std::string JsonStrings(const std::vector<std::string> &items);

// Builds one JSON object from keys and the JSON text of each value:
// JsonObject().Add("n", "3").Add("name", JsonString(x)).Text().
class JsonObject {
 public:
  JsonObject &Add(const char *key, const std::string &json) {
    text_ += text_.size() > 1 ? ",\"" : "\"";
    text_ += key;
    text_ += "\":";
    text_ += json;
    return *this;
  }
  std::string Text() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

#endif  // PLATFORM_PORTABLE_JSON_TEXT_H
