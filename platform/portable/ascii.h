// Text compared ignoring the case of ASCII letters and of nothing else, the same in every
// locale: verbs and keywords, member names, layout words and registry keys all compare this
// way. Header-only, so the Windows build, which builds none of the stand-in, uses it too.
#ifndef PLATFORM_PORTABLE_ASCII_H
#define PLATFORM_PORTABLE_ASCII_H

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

// 'A'-'Z' as 'a'-'z'; every other char or UTF-16 unit as it is.
template <typename C>
constexpr C AsciiLower(C c) {
  return c >= 'A' && c <= 'Z' ? static_cast<C>(c - 'A' + 'a') : c;
}

namespace ascii_detail {
// A narrow byte stands for the UTF-16 unit of the same value, so "\xC9" matches u"\u00C9".
template <typename C>
constexpr unsigned Unit(C c) {
  return static_cast<std::make_unsigned_t<C>>(AsciiLower(c));
}
}  // namespace ascii_detail

// Whether a and b, n units each, are the same but for ASCII letter case.
template <typename A, typename B>
bool AsciiEqualNoCase(const A *a, const B *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (ascii_detail::Unit(a[i]) != ascii_detail::Unit(b[i])) return false;
  return true;
}

// The same for NUL-terminated texts, which may be of different character types (a wide
// member name against a narrow table entry). A null pointer matches nothing.
template <typename A, typename B>
bool AsciiEqualNoCase(const A *a, const B *b) {
  if (!a || !b) return false;
  for (; *a && *b; a++, b++)
    if (ascii_detail::Unit(*a) != ascii_detail::Unit(*b)) return false;
  return !*a && !*b;
}

inline bool AsciiEqualNoCase(const std::string &a, const char *b) {
  return a.size() == strlen(b) && AsciiEqualNoCase(a.data(), b, a.size());
}

inline bool AsciiEqualNoCase(const std::string &a, const std::string &b) {
  return a.size() == b.size() && AsciiEqualNoCase(a.data(), b.data(), a.size());
}

#endif  // PLATFORM_PORTABLE_ASCII_H
