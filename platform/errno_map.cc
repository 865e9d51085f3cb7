#include "platform/errno_map.h"

#include <cerrno>

namespace {
struct ErrnoRow {
  int err;
  DWORD code;
};
const ErrnoRow kErrnoRows[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
};
}  // namespace

DWORD Win32ErrorFromErrno(int err) {
  for (const ErrnoRow &row : kErrnoRows)
    if (row.err == err) return row.code;
  // Anything else is a failure of the underlying call that has no closer Win32 name.
  return ERROR_CANTREAD;
}
