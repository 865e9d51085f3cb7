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

// Writes one JSON text value by value, for texts laid out for a reader: the writer puts the
// commas, the colons and the escapes; the caller says what the text holds and where lines
// break. A block container puts each item on a line of its own, two spaces deeper than the
// line it began on, and its closing bracket on a line of its own (empty, it is [] or {}); an
// inline one keeps its items on the line, but for those after Break.
//   JsonWriter w(JsonWriter::kSpaced);
//   w.BeginObject(JsonWriter::kBlock).Key("n").Int(3).Key("names").BeginArray();
//   w.String("a").End().End();  // {\n  "n": 3,\n  "names": ["a"]\n}
class JsonWriter {
 public:
  enum Spacing {
    kTight,   // , and : alone, as in a record of one line
    kSpaced,  // ", " and ": ", for a person to read
  };
  enum Layout { kInline, kBlock };

  explicit JsonWriter(Spacing spacing = kTight) : spacing_(spacing) {}

  JsonWriter &BeginObject(Layout layout = kInline) { return Begin('{', layout); }
  JsonWriter &BeginArray(Layout layout = kInline) { return Begin('[', layout); }
  JsonWriter &End();
  // The key of the object's next member; its value follows.
  JsonWriter &Key(const char *key);
  JsonWriter &Key(const std::string &key);  // a key read from outside, which may hold a NUL
  JsonWriter &String(const std::string &s);
  JsonWriter &Strings(const std::vector<std::string> &items);  // an inline array of them
  JsonWriter &Int(long long n);
  // With `decimals` figures after the point ("%.3f"); a value no JSON number says is null.
  JsonWriter &Fixed(double v, int decimals);
  // The shortest text that reads back as the same double; null when it is not finite.
  JsonWriter &Number(double v);
  JsonWriter &Bool(bool b);
  JsonWriter &Null();
  // A value that is JSON text already (another writer's, or a text made once and kept), put
  // as it is.
  JsonWriter &Json(const std::string &json);
  // The next item of this container, or its closing bracket, begins a line of its own,
  // `indent` spaces in.
  JsonWriter &Break(int indent);

  const std::string &Text() const { return text_; }

 private:
  struct Open {
    char close;
    Layout layout;
    int indent;  // of the line it began on
    bool empty;
  };
  JsonWriter &Begin(char open, Layout layout);
  void BeforeItem();  // the separator and line break an item (a value, or a member's key) takes
  void Value(const std::string &json);
  void NewLine(int indent);

  Spacing spacing_;
  std::string text_;
  std::vector<Open> open_;
  int indent_ = 0;         // of the line being written
  int breakAt_ = -1;       // Break's indent for the next item, or -1
  bool afterKey_ = false;  // a key is written and waits for its value
};

#endif  // PLATFORM_PORTABLE_JSON_TEXT_H
