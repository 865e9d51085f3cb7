// A small JSON reader for the files the runner writes and reads back (coverage records):
// objects, arrays, strings, numbers, true, false and null, nested at most 64 deep.
#ifndef TOOLS_QELCO_TEST_JSON_READER_H
#define TOOLS_QELCO_TEST_JSON_READER_H

#include <map>
#include <string>
#include <vector>

struct JsonValue {
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = kNull;
  bool b = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;                            // an array's elements
  std::vector<std::pair<std::string, JsonValue>> members;  // an object's, in file order

  // The member `name` of an object, or null when there is none.
  const JsonValue *Get(const std::string &name) const;
};

// False, with where and what in *err, for text that is not one JSON value.
bool ParseJson(const std::string &text, JsonValue *value, std::string *err);

#endif  // TOOLS_QELCO_TEST_JSON_READER_H
