#include "platform/portable/std_streams.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#ifndef _WIN32
#include <unistd.h>

#include <csignal>
#endif

namespace {
const char *programName = "qelco";
bool outputLost = false;
}  // namespace

void EnsureStandardStreams(const char *program) {
  programName = program;
#ifndef _WIN32
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, which is `fd` itself as the lower ones are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  // A reader that has gone (`qelco file x.qel | head -1`) makes writes fail, as a full disk
  // does, instead of ending the program by a signal in the middle of a script.
  signal(SIGPIPE, SIG_IGN);
#endif
}

FILE *ErrorStream() {
  FlushStandardOutput();
  return stderr;
}

bool FlushStandardOutput() {
  if (outputLost) return false;
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return true;
  int err = errno;
  outputLost = true;
  fprintf(stderr, "%s: can't write standard output: %s\n", programName,
          err ? strerror(err) : "write error");
  return false;
}

int StandardOutputStatus(int status) { return FlushStandardOutput() ? status : kOutputLostStatus; }
