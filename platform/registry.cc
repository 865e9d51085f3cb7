// The registry, kept in $OLE_HOME/registry.reg in the registry export text format:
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
// Readers hold a shared flock on registry.lock; a change holds it exclusively, re-reads the
// file, and replaces it by renaming a fully written temporary file over it.
#include "platform/win32.h"
#include "platform/errno_map.h"
#include "platform/ole_home.h"
#include "platform/registry_parse.h"
#include "platform/testing.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct HKEY__ {
  std::string path;  // full key path, starting with the root name
};

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

std::atomic<int> g_open_errno{0};

struct Value {
  std::string name;  // empty for the default value
  DWORD type;
  std::string data;  // REG_SZ: the text without its NUL; REG_DWORD: 4 bytes
};

struct Section {
  std::string path;
  std::vector<Value> values;
};

// The whole file, sections in first-seen order.
struct Registry {
  std::vector<Section> sections;
};

struct RootRow {
  HKEY key;
  const char *name;
};
const RootRow kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
};

// ---- Handles ---------------------------------------------------------------------------

// Handles are checked against this set before use, so a stale or made-up handle is refused
// instead of dereferenced.
std::mutex g_handles_mutex;
std::set<HKEY> g_handles;

const char *RootName(HKEY key) {
  for (const RootRow &row : kRoots)
    if (row.key == key) return row.name;
  return nullptr;
}

bool HandlePath(HKEY key, std::string *path) {
  if (const char *root = RootName(key)) {
    *path = root;
    return true;
  }
  std::lock_guard<std::mutex> lock(g_handles_mutex);
  if (!g_handles.count(key)) return false;
  *path = key->path;
  return true;
}

HKEY NewHandle(const std::string &path) {
  HKEY key = new HKEY__{path};
  std::lock_guard<std::mutex> lock(g_handles_mutex);
  g_handles.insert(key);
  return key;
}

// ---- Names -----------------------------------------------------------------------------

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// True when `path` is `key` itself or lies below it.
bool AtOrBelow(const std::string &path, const std::string &key) {
  if (path.size() < key.size()) return false;
  if (!SameName(path.substr(0, key.size()), key)) return false;
  return path.size() == key.size() || path[key.size()] == '\\';
}

bool HasLineBreak(const std::string &s) { return s.find_first_of("\r\n") != std::string::npos; }

// Joins a key path and a subkey ("" or null: the key itself). A subkey with an empty
// component or a line break cannot name a key.
bool JoinPath(const std::string &base, LPCSTR sub, std::string *out) {
  *out = base;
  if (!sub || !*sub) return true;
  std::string s = sub;
  if (HasLineBreak(s)) return false;
  size_t start = 0;
  for (;;) {
    size_t end = s.find('\\', start);
    std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty()) return false;
    *out += "\\" + part;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

Section *FindSection(Registry *reg, const std::string &path) {
  for (Section &s : reg->sections)
    if (SameName(s.path, path)) return &s;
  return nullptr;
}

bool IsRootPath(const std::string &path) {
  for (const RootRow &row : kRoots)
    if (path == row.name) return true;
  return false;
}

bool KeyExists(const Registry &reg, const std::string &path) {
  if (IsRootPath(path)) return true;
  for (const Section &s : reg.sections)
    if (AtOrBelow(s.path, path)) return true;
  return false;
}

Value *FindValue(Section *s, const std::string &name) {
  for (Value &v : s->values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// ---- Parsing ---------------------------------------------------------------------------

void TrimBlanks(std::string *s) {
  size_t b = s->find_first_not_of(" \t");
  if (b == std::string::npos) {
    s->clear();
    return;
  }
  size_t e = s->find_last_not_of(" \t");
  *s = s->substr(b, e - b + 1);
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

// Checks a section name and gives its root in canonical spelling.
bool ParseSectionPath(const std::string &inner, std::string *path) {
  size_t slash = inner.find('\\');
  std::string root = inner.substr(0, slash);
  for (const RootRow &row : kRoots) {
    if (!SameName(root, row.name)) continue;
    if (slash == std::string::npos) {
      *path = row.name;
      return true;
    }
    if (slash + 1 == inner.size()) return false;  // a trailing backslash
    return JoinPath(row.name, inner.c_str() + slash + 1, path);
  }
  return false;
}

bool ParseDword(const std::string &text, std::string *data) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'                 ? c - '0'
            : Lower(c) >= 'a' && Lower(c) <= 'f' ? Lower(c) - 'a' + 10
                                                 : -1;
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
  if (!section) return true;
  if (Value *old = FindValue(section, v.name)) {
    *old = v;
  } else {
    section->values.push_back(v);
  }
  return true;
}

// Parses the whole text; false on anything that does not follow the format.
bool ParseRegistry(const std::string &text, Registry *reg) {
  reg->sections.clear();
  size_t pos = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  bool header_seen = false;
  bool in_section = false;
  size_t current = 0;  // index into sections, valid when in_section
  bool skipping = false;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!header_seen) {
      if (line != kHeader) return false;
      header_seen = true;
      continue;
    }
    TrimBlanks(&line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) return false;
      std::string inner = line.substr(1, line.size() - 2);
      std::string path;
      bool deletion = inner[0] == '-';
      if (!ParseSectionPath(deletion ? inner.substr(1) : inner, &path)) return false;
      in_section = true;
      skipping = deletion;
      if (deletion) continue;
      Section *found = FindSection(reg, path);
      if (found) {
        current = size_t(found - reg->sections.data());
      } else {
        reg->sections.push_back(Section{path, {}});
        current = reg->sections.size() - 1;
      }
      continue;
    }
    if (!in_section) return false;  // a value before any section
    if (!ParseValueLine(line, skipping ? nullptr : &reg->sections[current])) return false;
  }
  return header_seen;
}

// ---- Writing ---------------------------------------------------------------------------

std::string Quote(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string FormatRegistry(const Registry &reg) {
  std::string out = std::string(kHeader) + "\n";
  for (const Section &s : reg.sections) {
    out += "\n[" + s.path + "]\n";
    for (const Value &v : s.values) {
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

// ---- Files and locks -------------------------------------------------------------------

std::string RegistryPath() { return OleHomeDir() + "/registry.reg"; }

// Holds a flock on registry.lock for its lifetime.
class RegistryLock {
 public:
  explicit RegistryLock(bool exclusive) {
    fd_ = open((OleHomeDir() + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~RegistryLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  RegistryLock(const RegistryLock &) = delete;
  RegistryLock &operator=(const RegistryLock &) = delete;
  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Reads the open file whole.
LSTATUS ReadText(int fd, std::string *text) {
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EISDIR ? ERROR_BADDB : LSTATUS(Win32ErrorFromErrno(errno));
    if (n == 0) return ERROR_SUCCESS;
    text->append(buf, size_t(n));
  }
}

// The last file a reader parsed, known by its identity and times. Writers never change a file
// in place (they rename a new one over it), so a file whose fstat still matches holds the same
// text; any change gives a new inode or new times and is read afresh.
struct ParsedFile {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtim = {};
  timespec ctim = {};
  Registry reg;
};
std::mutex g_parsed_mutex;
ParsedFile *g_parsed = nullptr;  // never freed: it lives as long as the process

bool SameTime(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const ParsedFile &p, const std::string &path, const struct stat &st) {
  return p.path == path && p.dev == st.st_dev && p.ino == st.st_ino && p.size == st.st_size &&
         SameTime(p.mtim, st.st_mtim) && SameTime(p.ctim, st.st_ctim);
}

// Reads and parses the file. A missing file is an empty registry. With `reuse`, a file
// unchanged since this process last parsed it is not read again.
LSTATUS LoadRegistry(Registry *reg, bool reuse = false) {
  reg->sections.clear();
  int fd = -1;
  int seam = g_open_errno.load();
  std::string path = RegistryPath();
  if (seam != 0) {
    errno = seam;
  } else {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOENT) return ERROR_SUCCESS;
    return LSTATUS(Win32ErrorFromErrno(errno));
  }
  struct stat st;
  bool known = reuse && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (known) {
    std::lock_guard<std::mutex> lock(g_parsed_mutex);
    if (g_parsed && SameFile(*g_parsed, path, st)) {
      *reg = g_parsed->reg;
      close(fd);
      return ERROR_SUCCESS;
    }
  }
  std::string text;
  LSTATUS status = ReadText(fd, &text);
  close(fd);
  if (status != ERROR_SUCCESS) return status;
  if (!ParseRegistry(text, reg)) return ERROR_BADDB;
  if (known) {
    std::lock_guard<std::mutex> lock(g_parsed_mutex);
    if (!g_parsed) g_parsed = new ParsedFile;
    g_parsed->path = path;
    g_parsed->dev = st.st_dev;
    g_parsed->ino = st.st_ino;
    g_parsed->size = st.st_size;
    g_parsed->mtim = st.st_mtim;
    g_parsed->ctim = st.st_ctim;
    g_parsed->reg = *reg;
  }
  return ERROR_SUCCESS;
}

// A reader's view: the shared lock is taken when it can be. Without it the read is still
// whole, because writers only ever rename a complete file into place.
LSTATUS ReadRegistry(Registry *reg) {
  RegistryLock lock(false);
  return LoadRegistry(reg, true);
}

bool WriteAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

LSTATUS StoreRegistry(const Registry &reg) {
  std::string dir = OleHomeDir();
  std::string tmp = dir + "/registry.reg.XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return LSTATUS(Win32ErrorFromErrno(errno));
  bool ok = WriteAll(fd, FormatRegistry(reg)) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(name.data(), RegistryPath().c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(name.data());
    return err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
  }
  // Make the rename itself durable.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return ERROR_SUCCESS;
}

// Runs one change under the exclusive lock: re-read, apply, write back when `change` says
// it altered something. `change` returns a status and sets *changed.
template <typename Change>
LSTATUS ChangeRegistry(Change change) {
  std::string err;
  if (!EnsureOleHomeDir(&err)) return ERROR_ACCESS_DENIED;
  RegistryLock lock(true);
  if (!lock.held()) return LSTATUS(Win32ErrorFromErrno(lock.error()));
  Registry reg;
  LSTATUS status = LoadRegistry(&reg);
  if (status != ERROR_SUCCESS) return status;  // never overwrite a file we could not read
  bool changed = false;
  status = change(&reg, &changed);
  if (status != ERROR_SUCCESS || !changed) return status;
  return StoreRegistry(reg);
}

}  // namespace

void PlatformTestSetRegistryOpenErrno(int err) { g_open_errno.store(err); }

// ---- Readers ---------------------------------------------------------------------------

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult) {
  (void)ulOptions;
  (void)samDesired;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::string base, path;
  if (!HandlePath(hKey, &base)) return ERROR_INVALID_HANDLE;
  if (!JoinPath(base, lpSubKey, &path)) return ERROR_INVALID_PARAMETER;
  Registry reg;
  LSTATUS status = ReadRegistry(&reg);
  if (status != ERROR_SUCCESS) return status;
  if (!KeyExists(reg, path)) return ERROR_FILE_NOT_FOUND;
  if (IsRootPath(path) && RootName(hKey)) {
    *phkResult = hKey;  // a predefined key opens as itself
    return ERROR_SUCCESS;
  }
  *phkResult = NewHandle(path);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  std::string path;
  if (!HandlePath(hKey, &path)) return ERROR_INVALID_HANDLE;
  Registry reg;
  LSTATUS status = ReadRegistry(&reg);
  if (status != ERROR_SUCCESS) return status;
  Section *section = FindSection(&reg, path);
  Value *value = section ? FindValue(section, lpValueName ? lpValueName : "") : nullptr;
  if (!value) return ERROR_FILE_NOT_FOUND;
  // A string's size counts its terminating NUL.
  DWORD needed = DWORD(value->data.size() + (value->type == REG_SZ ? 1 : 0));
  if (lpType) *lpType = value->type;
  if (!lpcbData) return ERROR_SUCCESS;
  if (!lpData) {
    *lpcbData = needed;
    return ERROR_SUCCESS;
  }
  if (*lpcbData < needed) {
    *lpcbData = needed;
    return ERROR_MORE_DATA;
  }
  memcpy(lpData, value->data.data(), value->data.size());
  if (value->type == REG_SZ) lpData[value->data.size()] = 0;
  *lpcbData = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  if (RootName(hKey)) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    if (!g_handles.erase(hKey)) return ERROR_INVALID_HANDLE;
  }
  delete hKey;
  return ERROR_SUCCESS;
}

// ---- Writers ---------------------------------------------------------------------------

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const void *lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  (void)Reserved;
  (void)lpClass;
  (void)dwOptions;
  (void)samDesired;
  (void)lpSecurityAttributes;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::string base, path;
  if (!HandlePath(hKey, &base)) return ERROR_INVALID_HANDLE;
  if (!JoinPath(base, lpSubKey, &path)) return ERROR_INVALID_PARAMETER;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  if (!IsRootPath(path)) {
    LSTATUS status = ChangeRegistry([&](Registry *reg, bool *changed) {
      if (FindSection(reg, path)) return LSTATUS(ERROR_SUCCESS);
      if (!KeyExists(*reg, path)) disposition = REG_CREATED_NEW_KEY;
      reg->sections.push_back(Section{path, {}});
      *changed = true;
      return LSTATUS(ERROR_SUCCESS);
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (lpdwDisposition) *lpdwDisposition = disposition;
  *phkResult = IsRootPath(path) && RootName(hKey) ? hKey : NewHandle(path);
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE *lpData, DWORD cbData) {
  (void)Reserved;
  std::string path;
  if (!HandlePath(hKey, &path)) return ERROR_INVALID_HANDLE;
  if (cbData > 0 && !lpData) return ERROR_INVALID_PARAMETER;
  Value v;
  v.name = lpValueName ? lpValueName : "";
  v.type = dwType;
  if (dwType == REG_SZ) {
    // The text ends at its NUL or at cbData, whichever comes first.
    const char *text = reinterpret_cast<const char *>(lpData);
    size_t len = 0;
    while (len < cbData && text[len]) len++;
    v.data.assign(text ? text : "", len);
  } else if (dwType == REG_DWORD) {
    if (cbData != 4) return ERROR_INVALID_PARAMETER;
    v.data.assign(reinterpret_cast<const char *>(lpData), 4);
  } else {
    return ERROR_INVALID_PARAMETER;  // the file holds strings and dwords only
  }
  // The file is line based and has no escape for a line break.
  if (HasLineBreak(v.name) || HasLineBreak(v.data)) return ERROR_INVALID_PARAMETER;
  return ChangeRegistry([&](Registry *reg, bool *changed) {
    if (!KeyExists(*reg, path)) return LSTATUS(ERROR_FILE_NOT_FOUND);  // deleted meanwhile
    Section *section = FindSection(reg, path);
    if (!section) {
      reg->sections.push_back(Section{path, {}});
      section = &reg->sections.back();
    }
    if (Value *old = FindValue(section, v.name)) {
      old->type = v.type;
      old->data = v.data;
    } else {
      section->values.push_back(v);
    }
    *changed = true;
    return LSTATUS(ERROR_SUCCESS);
  });
}

LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  std::string base, path;
  if (!HandlePath(hKey, &base)) return ERROR_INVALID_HANDLE;
  if (!JoinPath(base, lpSubKey, &path)) return ERROR_INVALID_PARAMETER;
  // Without a subkey the key itself stays and loses its values and subkeys.
  bool keep_key = !lpSubKey || !*lpSubKey;
  return ChangeRegistry([&](Registry *reg, bool *changed) {
    if (!KeyExists(*reg, path)) return LSTATUS(ERROR_FILE_NOT_FOUND);
    std::vector<Section> kept;
    for (Section &s : reg->sections) {
      bool is_key = SameName(s.path, path);
      if (!AtOrBelow(s.path, path) || (keep_key && is_key)) {
        if (keep_key && is_key && !s.values.empty()) {
          s.values.clear();
          *changed = true;
        }
        kept.push_back(s);
      } else {
        *changed = true;
      }
    }
    reg->sections.swap(kept);
    return LSTATUS(ERROR_SUCCESS);
  });
}

// ---- The parser alone ------------------------------------------------------------------

bool RegistryParseText(const std::string &text, std::string *normal) {
  Registry reg;
  if (!ParseRegistry(text, &reg)) return false;
  if (normal) *normal = FormatRegistry(reg);
  return true;
}
