// The registry's text format and its in-memory form, without files or locks (the storage
// layer reads and writes the file; the fuzz target drives the parser on its own).
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CLASSES_ROOT\Key\SubKey]
//   @="default value"
//   "Name"="text with \\ and \" escaped"
//   "Count"=dword:0000002a
//
// Blank lines and ";" comments may appear anywhere after the header; "[-...]" deletion
// sections and "name"=- deletions are recognised and skipped. Key and value names compare
// ignoring ASCII case. A key exists when it has a section or a subkey section below it.
#ifndef PLATFORM_REGISTRY_PARSE_H
#define PLATFORM_REGISTRY_PARSE_H

#include "platform/win32.h"

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// True when `text` is a registry file the registry can read; then *normal (when given) is
// the text the registry would write back for it.
bool RegistryParseText(const std::string &text, std::string *normal);

namespace registry {

struct Value {
  std::string name;  // empty for the default value
  DWORD type;
  std::string data;  // REG_SZ: the text without its NUL; REG_DWORD: 4 bytes
};

// One key's section and its values, in first-seen order; a section with many values is
// indexed by folded name (a few are faster to scan).
class Section {
 public:
  explicit Section(const std::string &path) : path_(path) {}
  const std::string &path() const { return path_; }
  const std::vector<Value> &values() const { return values_; }
  const Value *Find(const std::string &name) const;
  // Adds the value or replaces the one of the same name.
  void Set(Value v);
  void Clear();

 private:
  std::string path_;
  std::vector<Value> values_;
  std::unordered_map<std::string, size_t> byName_;
};

// The whole file: sections in first-seen order, indexed by folded path, and the folded paths
// of the keys above them, so that a key's existence is a lookup or two.
class Contents {
 public:
  // Room for about this many sections, before a parse.
  void Reserve(size_t sections);
  const std::deque<Section> &sections() const { return sections_; }
  const Section *Find(const std::string &path) const;
  Section *Find(const std::string &path);
  // The section of `path`, added at the end when missing.
  Section *Get(const std::string &path);
  bool KeyExists(const std::string &path) const;
  // Removes the sections at or below `path`, and with keepKey keeps the key's own section
  // emptied of its values. True when anything changed.
  bool DeleteTree(const std::string &path, bool keepKey);

 private:
  void Index(std::string folded, size_t i);
  std::deque<Section> sections_;  // a deque: a section stays put while others are added
  std::unordered_map<std::string, size_t> byPath_;
  std::unordered_set<std::string> above_;  // keys that have a section below them
};

// The predefined keys, by canonical name.
struct RootRow {
  HKEY key;
  const char *name;
};
extern const RootRow kRoots[3];

const char *RootName(HKEY key);
bool IsRootPath(const std::string &path);

// Key and value names compare ignoring ASCII case (AsciiEqualNoCase); Fold lowers them for
// the maps that find them.
std::string Fold(const std::string &s);
bool HasLineBreak(const std::string &s);

// Joins a key path and a subkey ("" or null: the key itself). A subkey with an empty
// component or a line break cannot name a key.
bool JoinPath(const std::string &base, LPCSTR sub, std::string *out);

// Where a section's header line begins in a registry text: its folded path and byte offset.
struct Header {
  std::string folded;
  size_t offset;
};

// Parses the whole text; false on anything that does not follow the format. With headers,
// also says where every section (not the deletions) begins.
bool Parse(const std::string &text, Contents *reg, std::vector<Header> *headers = nullptr);
std::string Format(const Contents &reg, std::vector<Header> *headers = nullptr);

// Parses one section of a text that Parse accepted: the one whose header line begins at
// `offset`, adding its values to *section. False when no header of `folded` begins there.
bool ParseSectionAt(const char *text, size_t len, size_t offset, const std::string &folded,
                    Section *section);

}  // namespace registry

#endif  // PLATFORM_REGISTRY_PARSE_H
