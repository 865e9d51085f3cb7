// TempHome on Windows: a private folder under %TEMP% for the files one test writes. OLE_HOME
// means nothing to the real platform; it is set only so tests read the same on both systems.
#include "tests/ole/temp_home.h"

#include "platform/win32.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

TempHome::TempHome() {
  static unsigned serial = 0;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path p = base / ("qelco-ole-test-" + std::to_string(GetCurrentProcessId()) +
                                      "-" + std::to_string(++serial));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p.string();
      break;
    }
  }
  const char *old = getenv("OLE_HOME");
  if (old) {
    hadPrevious_ = true;
    previous_ = old;
  }
  _putenv_s("OLE_HOME", path_.c_str());
}

TempHome::~TempHome() {
  _putenv_s("OLE_HOME", hadPrevious_ ? previous_.c_str() : "");
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempHome::Write(const std::string &name, const std::string &text) const {
  std::string file = path_ + "\\" + name;
  std::ofstream(file, std::ios::binary) << text;
  return file;
}
