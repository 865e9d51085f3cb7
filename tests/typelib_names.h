// The names qelma.exe's type library holds, as docs/qelma.md lists them under "Type library":
// both the unit test of the library the build writes and the wine test of the library the
// system reads compare with this list, byte for byte.
#ifndef TESTS_TYPELIB_NAMES_H
#define TESTS_TYPELIB_NAMES_H

#include <fstream>
#include <sstream>
#include <string>

namespace typelib_names {

// The list from the document in `sourceDir`, or "" when it has none.
inline std::string Documented(const std::string &sourceDir) {
  std::ifstream in(sourceDir + "/docs/qelma.md");
  std::stringstream text;
  text << in.rdbuf();
  std::string doc = text.str();
  size_t section = doc.find("\n## Type library\n");
  size_t begin = doc.find("```text\n", section);
  if (section == std::string::npos || begin == std::string::npos) return "";
  begin += 8;
  size_t end = doc.find("```\n", begin);
  return end == std::string::npos ? "" : doc.substr(begin, end - begin);
}

}  // namespace typelib_names

#endif  // TESTS_TYPELIB_NAMES_H
