// A private OLE_HOME for each registry test, and the small readers the tests share.
#ifndef TESTS_PLATFORM_REGISTRY_FIXTURE_H
#define TESTS_PLATFORM_REGISTRY_FIXTURE_H

#include "platform/files.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace registry_test {

inline constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n";

// Points OLE_HOME at a fresh folder, so a test neither reads nor changes the user's own registry.
// Tests may set OLE_HOME again themselves, because TearDown restores the value saved before the
// test, or unsets it if there was none.
class RegistryHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/registry-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    const char *old = getenv("OLE_HOME");
    had_old_ = old != nullptr;
    if (old) old_ = old;
    setenv("OLE_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    // The open error set for tests outlives a single test, so it is cleared here, where even a
    // failed test passes.
    PlatformTestSetRegistryOpenErrno(0);
    if (had_old_) {
      setenv("OLE_HOME", old_.c_str(), 1);
    } else {
      unsetenv("OLE_HOME");
    }
    RemoveTree(home_);
  }
  std::string FilePath() const { return home_ + "/registry.reg"; }
  void WriteFile(const std::string &text) {
    // Binary mode keeps the bytes exact, and the stream closes on return, so the text is in the
    // file before the next registry call.
    std::ofstream out(FilePath(), std::ios::binary);
    out << text;
  }
  std::string ReadFile() const {
    std::ifstream in(FilePath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string home_, old_;
  bool had_old_ = false;
};

// Opens root\key and reads one string value; the status of whichever step failed.
inline LSTATUS QueryString(HKEY root, const char *key, const char *name, std::string *out) {
  HKEY h;
  LSTATUS st = RegOpenKeyExA(root, key, 0, KEY_READ, &h);
  if (st != ERROR_SUCCESS) return st;
  char buf[256];
  DWORD size = sizeof buf, type = 0;
  st = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  RegCloseKey(h);
  // The stored size counts the NUL, which is dropped: "v0" has size 3 and gives two characters.
  // For a value of another type the status is still success but *out keeps its old content.
  if (st == ERROR_SUCCESS && type == REG_SZ) *out = std::string(buf, size - 1);
  return st;
}

}  // namespace registry_test

#endif  // TESTS_PLATFORM_REGISTRY_FIXTURE_H
