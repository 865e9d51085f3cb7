// The registry's text format: parsing a file into Contents and writing Contents back.
#include "platform/registry_parse.h"

#include "platform/portable/ascii.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace registry {

namespace {

// Reads registry text into sections and values and writes them back as text. Parse goes line by
// line: a section line makes Contents::Get find or add a section, and the value lines after it go
// through ParseValueLine into Section::Set. Format writes just what Contents holds, so comments
// and deletions do not survive a round trip. Both can report where section headers begin, and
// ParseSectionAt uses such an offset to read one section alone. The maps are keyed by Fold, so
// lookups fold their path first.
const char kHeader[] = "Windows Registry Editor Version 5.00";

// True when `path` is `key` itself or lies below it.
bool AtOrBelow(const std::string &path, const std::string &key) {
  if (path.size() < key.size()) return false;
  if (!AsciiEqualNoCase(path.substr(0, key.size()), key)) return false;
  // The byte after the prefix decides: for the key "R\Ab", "R\Ab\C" lies below it but "R\Abc" does
  // not.
  return path.size() == key.size() || path[key.size()] == '\\';
}

void TrimBlanks(std::string *s) {
  size_t b = s->find_first_not_of(" \t");
  if (b == std::string::npos) {
    s->clear();
    return;
  }
  size_t e = s->find_last_not_of(" \t");
  s->erase(e + 1);
  s->erase(0, b);
}

// Reads a quoted string at line[*pos] (which holds the opening quote), undoing \\ and \".
bool ParseQuoted(const std::string &line, size_t *pos, std::string *out) {
  if (*pos >= line.size() || line[*pos] != '"') return false;
  out->clear();
  for (size_t i = *pos + 1; i < line.size(); i++) {
    char c = line[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"')) return false;
      c = line[++i];
    }
    *out += c;
  }
  return false;  // unterminated
}

// Checks a section name (the text between the brackets, from `from` on) and gives its path
// with the root in canonical spelling. Components are separated by one backslash, never
// empty and hold no line break.
bool ParseSectionPath(const std::string &line, size_t from, size_t to, std::string *path) {
  size_t slash = line.find('\\', from);
  if (slash >= to) slash = std::string::npos;
  size_t rootLen = (slash == std::string::npos ? to : slash) - from;
  for (const RootRow &row : kRoots) {
    if (strlen(row.name) != rootLen || !AsciiEqualNoCase(line.data() + from, row.name, rootLen))
      continue;
    if (slash == std::string::npos) {
      *path = row.name;
      return true;
    }
    // Rejects a trailing or doubled backslash, as in "\A\" or "\A\\B". Of the line breaks only
    // '\r' is looked for, because the callers cut lines at '\n'.
    for (size_t i = slash; i < to; i++) {
      if (line[i] == '\r') return false;  // no line break in a key name
      if (line[i] == '\\' && (i + 1 == to || line[i + 1] == '\\')) return false;
    }
    path->assign(row.name);
    path->append(line, slash, to - slash);
    return true;
  }
  return false;
}

// Takes one to eight hex digits, so the shifts cannot lose bits, and stores the number's bytes in
// the machine's own order: "2a" becomes 42, which Format reads back the same way and writes as
// 0000002a.
bool ParseDword(const std::string &text, std::string *data) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    char l = AsciiLower(c);
    int d = c >= '0' && c <= '9' ? c - '0' : l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
    if (d < 0) return false;
    v = (v << 4) | uint32_t(d);
  }
  data->assign(reinterpret_cast<const char *>(&v), sizeof v);
  return true;
}

// Parses one value line into `section` (null inside a skipped deletion section).
bool ParseValueLine(const std::string &line, Section *section) {
  Value v;
  size_t pos = 0;
  if (line[0] == '@') {
    pos = 1;
  } else if (!ParseQuoted(line, &pos, &v.name)) {
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  pos++;
  std::string rest = line.substr(pos);
  if (rest == "-") return true;  // a value deletion: nothing to keep
  if (!rest.empty() && rest[0] == '"') {
    size_t end = 0;
    if (!ParseQuoted(rest, &end, &v.data) || end != rest.size()) return false;
    v.type = REG_SZ;
  } else if (rest.compare(0, 6, "dword:") == 0) {
    if (!ParseDword(rest.substr(6), &v.data)) return false;
    v.type = REG_DWORD;
  } else {
    return false;
  }
  if (section) section->Set(std::move(v));
  return true;
}

// ParseQuoted undoes this. A line break has no escape, so MakeValue has to refuse it before a
// value gets here.
std::string Quote(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

const RootRow kRoots[3] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
};

const char *RootName(HKEY key) {
  for (const RootRow &row : kRoots)
    if (row.key == key) return row.name;
  return nullptr;
}

// Compares exactly, case included: paths take their root's spelling from kRoots, through
// ParseSectionPath or RootName.
bool IsRootPath(const std::string &path) {
  for (const RootRow &row : kRoots)
    if (path == row.name) return true;
  return false;
}

std::string Fold(const std::string &s) {
  std::string out = s;
  for (char &c : out) c = AsciiLower(c);
  return out;
}

bool HasLineBreak(const std::string &s) { return s.find_first_of("\r\n") != std::string::npos; }

bool JoinPath(const std::string &base, LPCSTR sub, std::string *out) {
  *out = base;
  if (!sub || !*sub) return true;
  std::string s = sub;
  if (HasLineBreak(s)) return false;
  size_t start = 0;
  for (;;) {
    size_t end = s.find('\\', start);
    std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Catches a leading, doubled or trailing backslash: "A\" yields the parts "A" and "". *out may
    // then hold part of the path.
    if (part.empty()) return false;
    *out += "\\" + part;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// ---- Sections and contents -------------------------------------------------------------

// Up to this many values a section is scanned; past it, indexed.
const size_t kScanValues = 8;

// byName_ stays empty until the section passes kScanValues, so empty means scan. The pointer holds
// only until another value is added, which may move the vector.
const Value *Section::Find(const std::string &name) const {
  if (byName_.empty()) {
    for (const Value &v : values_)
      if (AsciiEqualNoCase(v.name, name)) return &v;
    return nullptr;
  }
  auto it = byName_.find(Fold(name));
  return it == byName_.end() ? nullptr : &values_[it->second];
}

void Section::Set(Value v) {
  // A replaced value keeps its place and the spelling of its first name; just type and data
  // change, so byName_ stays right.
  if (Value *old = const_cast<Value *>(Find(v.name))) {
    old->type = v.type;
    old->data = std::move(v.data);
    return;
  }
  values_.push_back(std::move(v));
  if (!byName_.empty()) {
    byName_.emplace(Fold(values_.back().name), values_.size() - 1);
  } else if (values_.size() > kScanValues) {
    // The ninth value gets here and indexes all nine; later ones are added singly above. Positions
    // are stored, not pointers, so a copied Section or a grown vector needs no rebuild.
    for (size_t i = 0; i < values_.size(); i++) byName_.emplace(Fold(values_[i].name), i);
  }
}

void Section::Clear() {
  values_.clear();
  byName_.clear();
}

const Section *Contents::Find(const std::string &path) const {
  auto it = byPath_.find(Fold(path));
  return it == byPath_.end() ? nullptr : &sections_[it->second];
}

Section *Contents::Find(const std::string &path) {
  auto it = byPath_.find(Fold(path));
  return it == byPath_.end() ? nullptr : &sections_[it->second];
}

// A new section keeps the spelling of `path` as given. The pointer survives later Get calls, but
// not DeleteTree, which moves the sections to another deque.
Section *Contents::Get(const std::string &path) {
  std::string folded = Fold(path);
  auto it = byPath_.find(folded);
  if (it != byPath_.end()) return &sections_[it->second];
  sections_.emplace_back(path);
  Index(std::move(folded), sections_.size() - 1);
  return &sections_.back();
}

void Contents::Reserve(size_t sections) {
  byPath_.reserve(sections);
  above_.reserve(sections);
}

void Contents::Index(std::string folded, size_t i) {
  // The keys above this one exist; once one of them is known, so are all above it.
  for (size_t slash = folded.rfind('\\'); slash != std::string::npos;
       slash = folded.rfind('\\', slash - 1)) {
    if (!above_.insert(folded.substr(0, slash)).second || slash == 0) break;
  }
  byPath_.emplace(std::move(folded), i);
}

bool Contents::KeyExists(const std::string &path) const {
  if (IsRootPath(path)) return true;
  std::string folded = Fold(path);
  // above_ covers keys without a section of their own: a lone [HKEY_CURRENT_USER\A\B] makes
  // HKEY_CURRENT_USER\A exist too.
  return byPath_.count(folded) != 0 || above_.count(folded) != 0;
}

bool Contents::DeleteTree(const std::string &path, bool keepKey) {
  bool changed = false;
  std::deque<Section> kept;
  for (Section &s : sections_) {
    bool isKey = AsciiEqualNoCase(s.path(), path);
    if (!AtOrBelow(s.path(), path) || (keepKey && isKey)) {
      // Emptying an already empty key counts as no change, so Change can skip rewriting the file.
      if (keepKey && isKey && !s.values().empty()) {
        s.Clear();
        changed = true;
      }
      kept.push_back(std::move(s));
    } else {
      changed = true;
    }
  }
  sections_.swap(kept);
  // Removal shifts the positions byPath_ holds and may leave keys in above_ with nothing below
  // them, so both are built anew from the sections left.
  byPath_.clear();
  above_.clear();
  for (size_t i = 0; i < sections_.size(); i++) Index(Fold(sections_[i].path()), i);
  return changed;
}

// ---- The text --------------------------------------------------------------------------

bool Parse(const std::string &text, Contents *reg, std::vector<Header> *headers) {
  *reg = Contents();
  reg->Reserve(text.size() / 64);
  size_t pos = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  bool headerSeen = false;
  Section *current = nullptr;
  bool inSection = false;
  bool skipping = false;
  std::string line, path;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    // Taken before blanks are trimmed and counted from the start of the text, byte order mark
    // included, so ParseSectionAt can use it as it stands.
    size_t start = pos;
    line.assign(text, pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!headerSeen) {
      if (line != kHeader) return false;
      headerSeen = true;
      continue;
    }
    TrimBlanks(&line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) return false;
      bool deletion = line[1] == '-';
      if (!ParseSectionPath(line, deletion ? 2 : 1, line.size() - 1, &path)) return false;
      inSection = true;
      skipping = deletion;
      // A repeated section gives back the same Section, so its values merge and later ones win,
      // while headers gets an entry for each occurrence.
      if (!deletion) current = reg->Get(path);
      if (!deletion && headers) headers->push_back({Fold(path), start});
      continue;
    }
    if (!inSection) return false;  // a value before any section
    if (!ParseValueLine(line, skipping ? nullptr : current)) return false;
  }
  return headerSeen;
}

bool ParseSectionAt(const char *text, size_t len, size_t offset, const std::string &folded,
                    Section *section) {
  std::string line, path;
  bool first = true;
  for (size_t pos = offset; pos < len;) {
    const char *nl = static_cast<const char *>(memchr(text + pos, '\n', len - pos));
    size_t end = nl ? size_t(nl - text) : len;
    line.assign(text + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TrimBlanks(&line);
    if (first) {
      first = false;
      if (line.size() < 3 || line[0] != '[' || line[1] == '-' || line.back() != ']') return false;
      // Guards against an offset that points at another key's header; without the comparison that
      // key's values would be given for `folded`.
      if (!ParseSectionPath(line, 1, line.size() - 1, &path) || Fold(path) != folded) return false;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') break;
    // Values go in through Section::Set, so reading a key's sections in file order into one
    // Section merges them as Parse does.
    if (!ParseValueLine(line, section)) return false;
  }
  return !first;
}

std::string Format(const Contents &reg, std::vector<Header> *headers) {
  std::string out = std::string(kHeader) + "\n";
  for (const Section &s : reg.sections()) {
    out += "\n";
    // Recorded after the blank line, so it points at the '['. The first section lands at 38: 36
    // header characters, their newline and the blank line's.
    if (headers) headers->push_back({Fold(s.path()), out.size()});
    out += "[" + s.path() + "]\n";
    for (const Value &v : s.values()) {
      out += v.name.empty() ? "@" : Quote(v.name);
      if (v.type == REG_DWORD) {
        uint32_t d;
        memcpy(&d, v.data.data(), sizeof d);
        char buf[32];
        snprintf(buf, sizeof buf, "=dword:%08x\n", d);
        out += buf;
      } else {
        out += "=" + Quote(v.data) + "\n";
      }
    }
  }
  return out;
}

}  // namespace registry

bool RegistryParseText(const std::string &text, std::string *normal) {
  registry::Contents reg;
  // Parsing fills a local Contents, so a refused text leaves *normal untouched.
  if (!registry::Parse(text, &reg)) return false;
  if (normal) *normal = registry::Format(reg);
  return true;
}
