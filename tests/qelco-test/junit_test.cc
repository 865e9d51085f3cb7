/*
 * Checks that any text can go into an XML report: markup is escaped, valid UTF-8 passes unchanged,
 * and what XML cannot hold becomes the replacement character.
 */
#include "tools/qelco-test/junit.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  // EF BF BD is U+FFFD in UTF-8. Each byte of a bad sequence gets its own, so the two bytes of a
  // cut character give two and a surrogate's three give three.
  const struct {
    const char *in, *out;
  } kCases[] = {
      {"plain text\n\ttab", "plain text\n\ttab"},
      {"<a href=\"x\">&</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
      {"cr\r\n", "cr&#13;\n"},
      {"bell\x07 nul-free ctrl-z\x1a", "bell\xEF\xBF\xBD nul-free ctrl-z\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x86", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x86"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"not a character \xEF\xBF\xBF", "not a character \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto &c : kCases) EXPECT_EQ(XmlText(c.in), c.out) << c.in;
}

// In an attribute a parser turns a raw line end or tab into a space, so they are references.
TEST(XmlText, AttributesKeepLineEndsAndTabs) {
  EXPECT_EQ(XmlAttribute("a\nb\tc\r<\"&\x1b[2J"),
            "a&#10;b&#9;c&#13;&lt;&quot;&amp;\xEF\xBF\xBD[2J");
  EXPECT_EQ(XmlText("a\nb\tc"), "a\nb\tc");
}

}  // namespace
