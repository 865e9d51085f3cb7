/*
 * Makes a uniquely named directory under /tmp and points OLE_HOME at it; destruction restores the
 * variable and then deletes the tree. Nested homes must end in reverse order to restore correctly.
 */
#include "tests/ole/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

TempHome::TempHome() {
  char pattern[] = "/tmp/qelco-ole-test-XXXXXX";
  path_ = mkdtemp(pattern);
  const char *old = getenv("OLE_HOME");
  if (old) {
    // Tells a variable that was unset from one set to empty text.
    hadPrevious_ = true;
    previous_ = old;
  }
  setenv("OLE_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (hadPrevious_)
    setenv("OLE_HOME", previous_.c_str(), 1);
  else
    unsetenv("OLE_HOME");
  // With an error code remove_all reports failure there instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempHome::Write(const std::string &name, const std::string &text) const {
  std::string file = path_ + "/" + name;
  std::ofstream(file, std::ios::binary) << text;
  return file;
}
