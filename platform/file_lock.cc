/*
 * Opens or creates the lock file, vets it, then waits in flock until the shared or exclusive lock
 * is granted. Failure leaves fd_ at -1 and error_ set; otherwise the destructor's close gives up
 * the lock.
 */
#include "platform/file_lock.h"

#include "platform/ole_home.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileLock::FileLock(const std::string &path, bool exclusive) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = errno;
    if (error_ == ELOOP) refusal_ = Refusal(path, "a symbolic link");
    return;
  }
  struct stat st;
  std::string problem;
  // Examines the open descriptor, so replacing path meanwhile cannot change which file gets
  // locked.
  if (fstat(fd_, &st) != 0) {
    problem = strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  } else {
    problem = Untrusted(st);
  }
  if (!problem.empty()) {
    refusal_ = Refusal(path, problem);
    error_ = EACCES;
    close(fd_);
    fd_ = -1;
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

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}
