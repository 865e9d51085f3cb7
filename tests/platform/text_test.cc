// Code-page conversions: the Windows length rules and replacement of bad input.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the conversions between UTF-8 and UTF-16 from tables of input and full expected output. For
// each row a loop asks for the size, converts into a buffer of exactly that size, and, where the
// result is longer than one unit, tries again with one unit less. Further tests cover strict mode,
// refused parameters and the last error of separate threads. The last error is set to 0 before a
// conversion whose error code is compared, so that a leftover code cannot pass for a new one.
struct ToWideCase {
  const char *name;
  std::string input;
  bool nulTerminated;  // pass -1 instead of the length
  DWORD flags;
  std::u16string expected;  // includes the NUL when nulTerminated
};

// Explicit lengths keep a NUL that a plain literal would lose. For bad input, a sequence that
// starts well and breaks off becomes one U+FFFD: E2 82 before z gives one. Bytes that cannot go
// together are replaced one by one: C0 AF gives two, ED A0 80 three and F4 90 80 80 four. The
// stray byte literal is split because b would otherwise be read as part of the hex escape.
const ToWideCase kToWide[] = {
    {"ascii terminated", "abc", true, MB_PRECOMPOSED, std::u16string(u"abc\0", 4)},
    {"ascii counted", "abc", false, MB_PRECOMPOSED, u"abc"},
    {"empty terminated", "", true, 0, std::u16string(1, u'\0')},
    {"inner nul counted", std::string("a\0b", 3), false, 0, std::u16string(u"a\0b", 3)},
    {"two-byte", "caf\xC3\xA9", false, 0, u"caf\u00E9"},
    {"three-byte", "\xE2\x82\xAC", false, 0, u"\u20AC"},
    {"four-byte pair", "\xF0\x9F\x98\x80", false, 0, u"\xD83D\xDE00"},
    {"stray byte",
     "a\xFF"
     "b",
     false, 0, u"a\uFFFDb"},
    {"lone continuation", "\x80", false, 0, u"\uFFFD"},
    {"truncated at end", "a\xC3", false, 0, u"a\uFFFD"},
    {"truncated three-byte", "\xE2\x82z", false, 0, u"\uFFFDz"},
    {"overlong", "\xC0\xAF", false, 0, u"\uFFFD\uFFFD"},
    {"overlong three-byte", "\xE0\x80\xAF", false, 0, u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", false, 0, u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, 0, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"highest code point", "\xF4\x8F\xBF\xBF", false, 0, u"\xDBFF\xDFFF"},
};

TEST(MultiByteToWideChar, ConvertsAndAnswersSizeQueries) {
  // CP_ACP must give the same results as CP_UTF8, so both run over the same rows.
  for (UINT cp : {UINT(CP_ACP), UINT(CP_UTF8)}) {
    for (const ToWideCase &c : kToWide) {
      SCOPED_TRACE(c.name);
      // With -1 the call finds the end itself, and converts and counts the NUL: "abc" gives 4 that
      // way but 3 when its length is passed.
      int len = c.nulTerminated ? -1 : int(c.input.size());
      int want = int(c.expected.size());
      EXPECT_EQ(MultiByteToWideChar(cp, c.flags, c.input.data(), len, nullptr, 0), want);

      std::vector<WCHAR> exact(want + 1, u'#');
      ASSERT_EQ(MultiByteToWideChar(cp, c.flags, c.input.data(), len, exact.data(), want), want);
      EXPECT_EQ(std::u16string(exact.data(), want), c.expected);
      EXPECT_EQ(exact[want], u'#');  // nothing written past the given size

      // A size of 0 is a query, so only results longer than one can be cut short.
      if (want > 1) {
        std::vector<WCHAR> small(want);
        SetLastError(0);
        // A short buffer is a failure with result 0, not a partial count. The four-byte row needs
        // 2 units, so a size of 1 must be refused.
        EXPECT_EQ(MultiByteToWideChar(cp, c.flags, c.input.data(), len, small.data(), want - 1), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
      }
    }
  }
}

TEST(MultiByteToWideChar, StrictModeRefusesBadInput) {
  WCHAR buf[8];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, buf, 8), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
  // A size query is held to strict mode as well. The next line shows that the flag leaves good
  // input alone: two bytes, one unit.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", 2, buf, 8), 1);
}

TEST(MultiByteToWideChar, RefusesBadParameters) {
  WCHAR buf[8];
  // Each row spoils one argument. Of the negative lengths -1 has a meaning, so -2 stands for the
  // refused ones.
  struct {
    const char *name;
    UINT cp;
    const char *input;
    int len;
    WCHAR *out;
    int outLen;
  } cases[] = {
      {"unknown code page", 1252, "a", 1, buf, 8},
      {"zero length", CP_ACP, "a", 0, buf, 8},
      {"negative length", CP_ACP, "a", -2, buf, 8},
      {"null input", CP_ACP, nullptr, 1, buf, 8},
      {"null output with size", CP_ACP, "a", 1, nullptr, 8},
      {"negative output size", CP_ACP, "a", 1, buf, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.input, c.len, c.out, c.outLen), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

struct ToNarrowCase {
  const char *name;
  std::u16string input;
  bool nulTerminated;
  std::string expected;
  // Expected value of the flag through which the call reports that it had to replace something.
  bool replaced;
};

// A surrogate without its partner becomes U+FFFD, which is three bytes in UTF-8. A reversed pair
// is two such units and gives six bytes.
const ToNarrowCase kToNarrow[] = {
    {"ascii terminated", u"abc", true, std::string("abc\0", 4), false},
    {"ascii counted", u"abc", false, "abc", false},
    {"empty terminated", u"", true, std::string(1, '\0'), false},
    {"two-byte", u"\u00E9", false, "\xC3\xA9", false},
    {"three-byte", u"\u20AC", false, "\xE2\x82\xAC", false},
    {"pair", u"\xD83D\xDE00", false, "\xF0\x9F\x98\x80", false},
    {"lone high",
     u"a\xD800"
     u"b",
     false,
     "a\xEF\xBF\xBD"
     "b",
     true},
    {"lone low", u"\xDC00", false, "\xEF\xBF\xBD", true},
    {"high at the end", u"a\xD83D", false, "a\xEF\xBF\xBD", true},
    {"reversed pair", u"\xDE00\xD83D", false, "\xEF\xBF\xBD\xEF\xBF\xBD", true},
};

TEST(WideCharToMultiByte, ConvertsAndAnswersSizeQueries) {
  for (const ToNarrowCase &c : kToNarrow) {
    SCOPED_TRACE(c.name);
    int len = c.nulTerminated ? -1 : int(c.input.size());
    int want = int(c.expected.size());
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, c.input.data(), len, nullptr, 0, nullptr, nullptr),
              want);

    std::vector<char> exact(want + 1, '#');
    // Starts as neither TRUE nor FALSE, so the comparison below also proves that the call stored a
    // result.
    BOOL used = -1;
    // Uses CP_ACP because the replacement flag is asked for here; with CP_UTF8 a pointer for it is
    // refused, as RefusesBadParameters checks.
    ASSERT_EQ(
        WideCharToMultiByte(CP_ACP, 0, c.input.data(), len, exact.data(), want, nullptr, &used),
        want);
    EXPECT_EQ(std::string(exact.data(), want), c.expected);
    EXPECT_EQ(exact[want], '#');
    EXPECT_EQ(used, c.replaced ? TRUE : FALSE);

    if (want > 1) {
      std::vector<char> small(want);
      SetLastError(0);
      EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, c.input.data(), len, small.data(), want - 1,
                                    nullptr, nullptr),
                0);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    }
  }
}

TEST(WideCharToMultiByte, RefusesBadParameters) {
  char buf[8];
  BOOL used;
  struct {
    const char *name;
    UINT cp;
    const WCHAR *input;
    int len;
    BOOL *used;
  } cases[] = {
      {"unknown code page", 437, u"a", 1, nullptr},
      {"zero length", CP_ACP, u"a", 0, nullptr},
      {"null input", CP_ACP, nullptr, 1, nullptr},
      {"default-char flag with UTF-8", CP_UTF8, u"a", 1, &used},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(c.cp, 0, c.input, c.len, buf, 8, nullptr, c.used), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_MORE_DATA);
  // Starts at 1 so that the 0 expected below must come from the new thread, whose last error
  // begins clear and does not inherit ERROR_MORE_DATA.
  DWORD seenThere = 1;
  std::thread t([&] {
    seenThere = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  });
  // The join comes before seenThere is read, as the variable is plain memory shared with the
  // thread. The error set over there must not show up here.
  t.join();
  EXPECT_EQ(seenThere, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
}

}  // namespace
