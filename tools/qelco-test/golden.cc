#include "tools/qelco-test/golden.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

const size_t kContext = 3;
const size_t kMaxCells = 16 * 1000 * 1000;

// The lines of `text`, each with its line end; a last line without one is marked so.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(at) + "\n\\ No newline at end of file\n");
      break;
    }
    lines.push_back(text.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  return lines;
}

enum class Op { kSame, kDelete, kInsert };

// The edit script of a longest common subsequence of the lines between the common head and
// tail, which are most of a transcript that changed in a few places.
std::vector<std::pair<Op, size_t>> EditScript(const std::vector<std::string> &a,
                                              const std::vector<std::string> &b) {
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) head++;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    tail++;
  size_t n = a.size() - head - tail, m = b.size() - head - tail;
  // Middles too large to compare line by line are shown replaced as a whole.
  if (n * m > kMaxCells) n = m = 0;
  // lcs[i][j]: the longest common subsequence of the middles from i and j on.
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lcs[i][j] = a[head + i] == b[head + j] ? lcs[i + 1][j + 1] + 1
                                             : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::vector<std::pair<Op, size_t>> ops;  // the index is into a for kSame and kDelete
  for (size_t k = 0; k < head; k++) ops.push_back({Op::kSame, k});
  size_t i = 0, j = 0;
  if (lcs.size() == 1) {
    for (; i < a.size() - head - tail; i++) ops.push_back({Op::kDelete, head + i});
    for (; j < b.size() - head - tail; j++) ops.push_back({Op::kInsert, head + j});
  }
  while (i < n || j < m) {
    if (i < n && j < m && a[head + i] == b[head + j]) {
      ops.push_back({Op::kSame, head + i});
      i++, j++;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      ops.push_back({Op::kDelete, head + i++});  // removals before additions, as diff shows
    } else {
      ops.push_back({Op::kInsert, head + j++});
    }
  }
  for (size_t k = a.size() - tail; k < a.size(); k++) ops.push_back({Op::kSame, k});
  return ops;
}

std::string Range(size_t start, size_t count) {
  // A hunk that is empty on one side names the line before it.
  return std::to_string(count ? start + 1 : start) +
         (count == 1 ? "" : "," + std::to_string(count));
}

}  // namespace

std::string GoldenPath(const std::string &path) {
  std::string base = path;
  size_t slash = base.rfind('/');
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
      base.compare(dot, std::string::npos, ".qel") == 0)
    base.erase(dot);
  return base + ".expected";
}

namespace {

// Why a file of this kind is no golden file.
const char *NotRegular(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string Refusing(const std::string &path, const std::string &why) {
  return "refusing " + path + ": " + why;
}

}  // namespace

bool ReadGolden(const std::string &path, bool *exists, std::string *text, std::string *err) {
  *exists = true;
  text->clear();
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) {
      *exists = false;
      return true;
    }
    *err = Refusing(path, errno == ELOOP ? "a symbolic link" : strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0) {
    *err = Refusing(path, strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    *err = Refusing(path, NotRegular(st.st_mode));
  } else if ((unsigned long long)st.st_size > kMaxGoldenBytes) {
    *err = Refusing(path, "larger than " + std::to_string(kMaxGoldenBytes >> 20) + " MiB");
  } else {
    // Read up to one byte past the limit, so a file that grows meanwhile is still caught.
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text->size() <= kMaxGoldenBytes)
      text->append(buf, (size_t)n);
    if (n < 0)
      *err = Refusing(path, strerror(errno));
    else if (text->size() > kMaxGoldenBytes)
      *err = Refusing(path, "larger than " + std::to_string(kMaxGoldenBytes >> 20) + " MiB");
    else
      ok = true;
  }
  close(fd);
  if (!ok) text->clear();
  return ok;
}

bool WriteGolden(const std::string &path, const std::string &text, std::string *err) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *err = Refusing(path, NotRegular(st.st_mode));
    return false;
  }
  // Made with 0666 and the umask, as an editor would make it; on the disk before the rename.
  ReplaceOptions options;
  options.mode = 0666;
  options.durable = true;
  int failure = 0;
  if (ReplaceFileText(path, text, options, &failure)) return true;
  *err = "cannot write " + path + ": " + strerror(failure);
  return false;
}

std::string UnifiedDiff(const std::string &expected, const std::string &actual,
                        const std::string &expectedName, const std::string &actualName) {
  if (expected == actual) return std::string();
  std::vector<std::string> a = Lines(expected), b = Lines(actual);
  std::vector<std::pair<Op, size_t>> ops = EditScript(a, b);
  std::string out = "--- " + expectedName + "\n+++ " + actualName + "\n";
  // Where each op stands in a and in b.
  std::vector<size_t> posA(ops.size() + 1), posB(ops.size() + 1);
  for (size_t k = 0; k < ops.size(); k++) {
    posA[k + 1] = posA[k] + (ops[k].first != Op::kInsert);
    posB[k + 1] = posB[k] + (ops[k].first != Op::kDelete);
  }
  size_t k = 0;
  while (k < ops.size()) {
    while (k < ops.size() && ops[k].first == Op::kSame) k++;
    if (k == ops.size()) break;
    size_t begin = k >= kContext ? k - kContext : 0, end = k;
    // Take changes closer together than twice the context into the same hunk.
    for (size_t same = 0; end < ops.size(); end++) {
      same = ops[end].first == Op::kSame ? same + 1 : 0;
      if (same > 2 * kContext) {
        end = end - same + kContext + 1;
        break;
      }
    }
    if (end == ops.size()) {
      size_t trailing = 0;
      while (trailing < end - k && ops[end - 1 - trailing].first == Op::kSame) trailing++;
      if (trailing > kContext) end -= trailing - kContext;
    }
    out += "@@ -" + Range(posA[begin], posA[end] - posA[begin]) + " +" +
           Range(posB[begin], posB[end] - posB[begin]) + " @@\n";
    for (size_t h = begin; h < end; h++) {
      const std::pair<Op, size_t> &op = ops[h];
      if (op.first == Op::kSame) out += " " + a[op.second];
      if (op.first == Op::kDelete) out += "-" + a[op.second];
      if (op.first == Op::kInsert) out += "+" + b[op.second];
    }
    k = end;
  }
  return out;
}
