#include "sim/view/address.h"

#include "platform/files.h"
#include "platform/ole_home.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace view {

namespace {

const size_t kMaxFile = 4096;

std::string RunDir() { return OleHomeDir() + "/run"; }

// The run folder must be ours alone: anyone else able to write there could plant an address.
bool PrivateRunDir(std::string *err) {
  std::string dir = RunDir();
  if (!EnsureOleHomeDir(err)) return false;
  // A folder that already exists is no error here, but it may have any owner or mode, so the
  // checks below apply to it as well.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *err = dir + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  // lstat does not follow a symbolic link, so a link fails the directory test. The mask 077 covers
  // group and others: 0700 passes, 0755 leaves 055 and is refused.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077)) {
    *err = dir + " is not a private folder of this user";
    return false;
  }
  return true;
}

// Signal 0 only tests for existence, and EPERM means the process exists but belongs to someone
// else. A pid of zero or below would address process groups, so it is ruled out first.
bool Alive(long pid) { return pid > 0 && (kill((pid_t)pid, 0) == 0 || errno == EPERM); }

// Connects and closes at once without sending anything. It backs up the pid test, since a pid can
// be reused after its process ends.
bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

// The fields are split at white space, so the line breaks WriteAddress puts between them serve as
// separators. *a is changed only when everything has passed.
bool ParseAddress(const std::string &text, Address *a) {
  char url[512], secret[64];
  int port = 0;
  long pid = 0;
  // The secret's width of 63 is more than the 32 required, so an overlong one shows up as a wrong
  // length instead of being cut to fit.
  if (sscanf(text.c_str(), "%511s %d %63s %ld", url, &port, secret, &pid) != 4) return false;
  if (port < 1 || port > 65535 || strlen(secret) != 32) return false;
  a->url = url;
  a->port = port;
  a->secret = secret;
  a->pid = pid;
  return true;
}

}  // namespace

std::string AddressFilePath() { return RunDir() + "/qelma-view"; }

bool WriteAddress(const Address &a, std::string *err) {
  if (!PrivateRunDir(err)) return false;
  std::string path = AddressFilePath();
  std::string text =
      a.url + "\n" + std::to_string(a.port) + "\n" + a.secret + "\n" + std::to_string(a.pid) + "\n";
  // The rename replaces whatever has the name, a symbolic link included, without following it.
  int error = 0;
  if (!ReplaceFileText(path, text, ReplaceOptions(), &error)) {
    *err = path + ": " + strerror(error);
    return false;
  }
  return true;
}

// Does nothing when the file is gone, unreadable or malformed, or when it holds another process's
// pid.
void RemoveAddress(const Address &a) {
  Address now;
  std::string why;
  int fd = open(AddressFilePath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  char buf[kMaxFile];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  // Only our own: a newer simulator may have written its address since.
  if (n > 0 && ParseAddress(std::string(buf, (size_t)n), &now) && now.pid == a.pid)
    unlink(AddressFilePath().c_str());
}

bool FindRunning(Address *a, std::string *why) {
  // The default reason is set before the first return, so a missing file, a dead process and a
  // closed port all report it.
  std::string path = AddressFilePath();
  *why = "no simulator is running for OLE_HOME " + OleHomeDir();
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  std::string text;
  // Tests the opened descriptor, not the path, so the file checked is the very one read, even if
  // the name is replaced meanwhile.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && !(st.st_mode & 077) &&
      st.st_size < (off_t)kMaxFile) {
    char buf[kMaxFile];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) text.assign(buf, (size_t)n);
  } else {
    *why = path + " is not a private file of this user; not trusting it";
  }
  close(fd);
  if (text.empty()) return false;
  if (!ParseAddress(text, a)) {
    *why = path + " is not an address file";
    return false;
  }
  return Alive(a->pid) && Listening(a->port);
}

int ViewCommand() {
  Address a;
  std::string why;
  if (!FindRunning(&a, &why)) {
    fprintf(stderr, "qelma: %s\n", why.c_str());
    return 2;
  }
  printf("%s\n", a.url.c_str());
  return 0;
}

}  // namespace view
}  // namespace sim
