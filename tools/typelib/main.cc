// qelma-typelib OUT: writes the simulator's type library source (IDL, for widl) from the
// member descriptions (sim/automation/members.h), so the library qelma.exe carries lists
// exactly the members the objects answer. Run by the build on the machine it builds on; it
// refuses (status 1) descriptions the library cannot hold as written: a type library keeps
// one spelling of a name in any letter case, so two names that differ only in case would
// both come out as whichever came first.
#include "sim/automation/members.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using sim::MemberDescription;
using sim::MemberKind;
using sim::ObjectDescription;

// The automation types the members use, declared here: Debian ships no IDL files for widl to
// import, and widl knows these by name.
const char kPrologue[] =
    "/* The simulator's type library, written by qelma-typelib from sim/automation/members.cc:\n"
    "   edit that, not this. */\n"
    "\n"
    "typedef short VARIANT_BOOL;\n"
    "typedef [string] wchar_t *BSTR;\n"
    "typedef struct tagVARIANT {\n"
    "  unsigned short vt;\n"
    "  unsigned short wReserved1;\n"
    "  unsigned short wReserved2;\n"
    "  unsigned short wReserved3;\n"
    "  double value;\n"
    "} VARIANT;\n"
    "\n";

// Every name the prologue and the library's fixed part declare.
const char *const kFixedNames[] = {"VARIANT_BOOL", "BSTR",       "tagVARIANT", "VARIANT",
                                   "vt",           "wReserved1", "wReserved2", "wReserved3",
                                   "value",        "IUnknown",   "IDispatch"};

std::vector<std::string> Words(const char *text) {
  std::vector<std::string> words;
  std::string word;
  for (const char *c = text ? text : "";; c++) {
    if (*c == ' ' || *c == 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == 0) break;
    } else {
      word += *c;
    }
  }
  return words;
}

// The answer's type as it comes before the member's name.
const char *AnswerType(char answer) {
  switch (answer) {
    case 'B':
      return "VARIANT_BOOL ";
    case 'S':
      return "BSTR ";
    case 'F':
      return "float ";
    case 'I':
      return "long ";
    case 'O':
      return "IDispatch *";
  }
  return "void ";
}

// The IDL of one parameter: a required one by its type letter, an optional one a VARIANT.
std::string Parameter(char type, bool optional, const std::string &name) {
  if (optional) return "[in, optional] VARIANT " + name;
  switch (type) {
    case 'I':
      return "[in] long " + name;
    case 'S':
      return "[in] BSTR " + name;
    case 'B':
      return "[in] VARIANT_BOOL " + name;
    case 'D':
      return "[in] double " + name;
  }
  return "[in, out] VARIANT *" + name;  // R, a by-reference cell
}

class Writer {
 public:
  // Notes a name the library will hold; false when one spelt otherwise in letter case is
  // already there.
  bool Name(const std::string &name, const std::string &where) {
    std::string key;
    for (char c : name) key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    auto it = names_.find(key);
    if (it == names_.end()) {
      names_[key] = name;
    } else if (it->second != name) {
      fprintf(stderr, "qelma-typelib: %s names '%s', which the library holds as '%s'\n",
              where.c_str(), name.c_str(), it->second.c_str());
      return false;
    }
    return true;
  }

  bool Member(const ObjectDescription &o, const MemberDescription &m, std::string *out) {
    std::string where = std::string(o.object) + "." + m.name;
    bool ok = Name(m.name, where);
    std::vector<std::string> names = Words(m.names);
    for (const std::string &n : names) ok = Name(n, where) && ok;
    std::string id = "[id(" + std::to_string(m.id) + ")";
    if (m.kind == MemberKind::kProperty) {
      *out += "    " + id + ", propget] " + AnswerType(m.answer) + m.name + "();\n";
      if (m.putType) {
        if (names.size() != 1) return Refuse(where, "a put names one parameter");
        *out += "    " + id + ", propput] void " + m.name + "(" +
                Parameter(m.putType, false, names[0]) + ");\n";
      }
      return ok;
    }
    std::string types = m.args, list;
    size_t bar = types.find('|');
    size_t required = bar == std::string::npos ? types.size() : bar;
    if (bar != std::string::npos) types.erase(bar, 1);
    if (names.size() > types.size()) return Refuse(where, "more names than arguments");
    for (size_t i = 0; i < names.size(); i++)
      list += (i ? ", " : "") + Parameter(types[i], i >= required, names[i]);
    *out += "    " + id + "] " + AnswerType(m.answer) + m.name + "(" + list + ");\n";
    return ok;
  }

  bool Library(std::string *out) {
    bool ok = true;
    for (const char *n : kFixedNames) ok = Name(n, "the library") && ok;
    ok = Name(sim::kLibraryName, "the library") && ok;
    ok = Name(sim::kClassName, "the class") && ok;
    *out += kPrologue;
    *out += std::string("[uuid(") + sim::kLibraryUuid + "), version(1.0), helpstring(\"" +
            sim::kLibraryHelp + "\")]\nlibrary " + sim::kLibraryName + "\n{\n";
    *out +=
        "  [object, uuid(00000000-0000-0000-C000-000000000046)]\n  interface IUnknown {}\n"
        "  [object, uuid(00020400-0000-0000-C000-000000000046)]\n"
        "  interface IDispatch : IUnknown {}\n";
    for (size_t i = 0; i < sim::kObjectDescriptionCount; i++) {
      const ObjectDescription &o = sim::kObjectDescriptions[i];
      ok = Name(o.typeName, o.object) && ok;
      *out += std::string("\n  [uuid(") + o.uuid + "), helpstring(\"" + o.help +
              "\")]\n  dispinterface " + o.typeName + "\n  {\n  properties:\n  methods:\n";
      for (size_t k = 0; k < o.count; k++) ok = Member(o, o.members[k], out) && ok;
      *out += "  };\n";
    }
    *out += std::string("\n  [uuid(") + sim::kClassUuid + "), helpstring(\"" + sim::kClassHelp +
            "\")]\n  coclass " + sim::kClassName + "\n  {\n    [default] dispinterface " +
            sim::kObjectDescriptions[0].typeName + ";\n  };\n}\n";
    return ok;
  }

 private:
  bool Refuse(const std::string &where, const char *why) {
    fprintf(stderr, "qelma-typelib: %s: %s\n", where.c_str(), why);
    return false;
  }
  std::map<std::string, std::string> names_;  // by the name in lower case
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: qelma-typelib OUT.idl\n");
    return 2;
  }
  std::string text;
  if (!Writer().Library(&text)) return 1;
  FILE *f = fopen(argv[1], "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
    fprintf(stderr, "qelma-typelib: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
