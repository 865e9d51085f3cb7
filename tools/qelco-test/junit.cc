#include "tools/qelco-test/junit.h"

#include "platform/portable/utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// U+FFFD in UTF-8.
const char kReplacement[] = "\xEF\xBF\xBD";

// Length of the character at s (of n bytes) that XML may hold, or 0: well-formed UTF-8 and
// neither U+FFFE nor U+FFFF.
size_t Utf8Length(const unsigned char *s, size_t n) {
  Utf8Char c = ReadUtf8(s, n);
  if (!c.valid || c.cp == 0xFFFE || c.cp == 0xFFFF) return 0;
  return c.length;
}

std::string Seconds(double s) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

// The class name of a test: "a/b/c.qel" gives "a.b", and a name without a slash gives ".".
std::string Folder(const std::string &name) {
  size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
  for (char &c : folder)
    if (c == '/') c = '.';
  return folder;
}

// The first line of a failure, without its indent: the attribute GitLab shows in its list.
std::string FirstLine(const std::string &failures) {
  size_t start = failures.find_first_not_of(' ');
  if (start == std::string::npos) return std::string();
  return failures.substr(start, failures.find('\n', start) - start);
}

// Goes through the text by whole UTF-8 sequences. Only in attributes do line feeds and tabs become
// references; a carriage return does in both.
std::string Escaped(const std::string &text, bool attribute) {
  std::string out;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = s[i];
    size_t len = Utf8Length(s + i, text.size() - i);
    if (len == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      out += kReplacement;
      // An invalid byte is skipped alone, so reading resumes at the very next byte and valid text
      // after it survives. A forbidden control character is valid UTF-8 and is skipped by its
      // length.
      i += len ? len : 1;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";  // kept through the parser's line-end normalisation
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        // Copies the whole sequence; the first byte of a longer one is 0xC2 or more and matches
        // none of the cases above.
        out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string XmlText(const std::string &text) { return Escaped(text, false); }

std::string XmlAttribute(const std::string &text) { return Escaped(text, true); }

bool WriteJUnit(const std::string &path, const std::vector<Scenario> &scenarios,
                const std::vector<Verdict> &verdicts, std::string *err) {
  size_t failed = 0;
  double total = 0;
  for (const Verdict &v : verdicts) {
    // Adds 1 for a failed verdict and 0 for a passed one.
    failed += !v.passed;
    total += v.seconds;
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The same counts serve both elements, as the single suite holds all the tests.
  std::string counts = " tests=\"" + std::to_string(verdicts.size()) + "\" failures=\"" +
                       std::to_string(failed) + "\" errors=\"0\" time=\"" + Seconds(total) + "\"";
  xml += "<testsuites name=\"qelco-test\"" + counts + ">\n";
  xml += "  <testsuite name=\"qelco-test\"" + counts + " skipped=\"0\">\n";
  for (size_t i = 0; i < verdicts.size(); i++) {
    const Verdict &v = verdicts[i];
    const std::string &name = scenarios[i].name;
    xml += "    <testcase classname=\"" + XmlAttribute(Folder(name)) + "\" name=\"" +
           XmlAttribute(name) + "\" file=\"" + XmlAttribute(name) + "\" time=\"" +
           Seconds(v.seconds) + "\"";
    if (v.passed) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n      <failure message=\"" + XmlText(FirstLine(v.details)) + "\">" +
           XmlText(v.details) + "</failure>\n";
    xml += "      <system-out>" + XmlText(v.transcript) + "</system-out>\n    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  FILE *f = fopen(path.c_str(), "w");
  bool ok = f && fwrite(xml.data(), 1, xml.size(), f) == xml.size();
  // Closing flushes the buffer, so an error in writing may appear only here.
  if (f && fclose(f) != 0) ok = false;
  if (!ok) *err = "cannot write " + path + ": " + strerror(errno);
  return ok;
}
