// JSON string literals: what is escaped, and bytes that are not UTF-8; texts written value by
// value, on one line and laid out over several.
#include "platform/portable/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

TEST(JsonText, EscapesAndKeepsValidText) {
  struct {
    std::string in, out;
  } kCases[] = {
      {"", "\"\""},
      {"route 12-14", "\"route 12-14\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"a\nb\tc\x01", "\"a\\u000ab\\u0009c\\u0001\""},
      {"\x7f", "\"\\u007f\""},
      {"caf\xc3\xa9 \xe2\x96\xb6 \xf0\x9f\x9a\x82",
       "\"caf\xc3\xa9 \xe2\x96\xb6 \xf0\x9f\x9a\x82\""},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, past U+10FFFF.
      {"a\x80z", "\"a\\ufffdz\""},
      {"\xe2\x96", "\"\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xf5\x80\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      // Shaped like UTF-8 but not text: an overlong three-byte form, an encoded surrogate and
      // a code point past U+10FFFF, each byte replaced.
      {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(JsonString(c.in), c.out) << c.in;
    std::string appended = "x";
    AppendJsonString(&appended, c.in);
    EXPECT_EQ(appended, "x" + c.out);
  }
}

// Where the writer puts separators and line breaks, layout by layout.
TEST(JsonWriter, SeparatorsAndLines) {
  using W = JsonWriter;
  const struct {
    const char *what;
    W::Spacing spacing;
    std::function<void(W &)> write;
    const char *text;
  } kCases[] = {
      {"a record of one line", W::kTight,
       [](W &w) {
         w.BeginObject().Key("a").Int(-1).Key("b").BeginArray().Bool(true).Null();
         w.String("x\"y").End().Key("c").BeginObject().End().Key("d").Strings({"p", "q"}).End();
       },
       R"({"a":-1,"b":[true,null,"x\"y"],"c":{},"d":["p","q"]})"},
      {"blocks, and inline items in them", W::kSpaced,
       [](W &w) {
         w.BeginObject(W::kBlock).Key("n").Int(3).Key("list").BeginArray(W::kBlock);
         w.BeginObject().Key("a").Int(1).Key("b").BeginArray().Int(1).Int(2).End().End();
         w.BeginArray().End().End();
         w.Key("none").BeginArray(W::kBlock).End().End();
       },
       "{\n  \"n\": 3,\n  \"list\": [\n    {\"a\": 1, \"b\": [1, 2]},\n    []\n  ],\n"
       "  \"none\": []\n}"},
      {"lines broken where the caller says", W::kSpaced,
       [](W &w) {
         w.BeginArray(W::kBlock).BeginObject().Key("p").String("a");
         w.Break(3).Key("items").BeginArray();
         w.Break(5).Int(1).Break(5).Int(2).End().End().End();
       },
       "[\n  {\"p\": \"a\",\n   \"items\": [\n     1,\n     2]}\n]"},
      {"an empty block closed on a line of its own", W::kSpaced,
       [](W &w) { w.BeginObject(W::kBlock).Key("l").BeginArray(W::kBlock).Break(2).End().End(); },
       "{\n  \"l\": [\n  ]\n}"},
      {"numbers", W::kTight,
       [](W &w) {
         w.BeginArray().Fixed(0.5, 3).Fixed(1.0 / 3, 6).Fixed(INFINITY, 3).Number(0.1);
         w.Number(2.25).Number(1e21).Number(NAN).Int(9007199254740993LL).Number(20);
         w.Number(-300).Number(-0.0).Number(9007199254740992.0).End();
       },
       "[0.500,0.333333,null,0.1,2.25,1e+21,null,9007199254740993,20,-300,-0,9007199254740992]"},
      {"keys escaped as strings are", W::kTight,
       [](W &w) { w.BeginObject().Key("a\"b\n").String("\xff").End(); },
       R"({"a\"b\u000a":"\ufffd"})"},
      {"a key read from outside, NUL and all", W::kTight,
       [](W &w) { w.BeginObject().Key(std::string("k\0z", 3)).Int(1).End(); }, R"({"k\u0000z":1})"},
      {"JSON text already written, put as it is", W::kSpaced,
       [](W &w) { w.BeginObject().Key("a").Json(R"({"x":[1]})").Key("b").Json("2").End(); },
       R"({"a": {"x":[1]}, "b": 2})"},
  };
  for (const auto &c : kCases) {
    W w(c.spacing);
    c.write(w);
    EXPECT_EQ(w.Text(), c.text) << c.what;
  }
}

}  // namespace
