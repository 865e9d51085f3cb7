// The registry file: parsing, lookups, errors, and the locked atomic writers.
#include "platform/files.h"
#include "platform/ole_home.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00\n";

// A private OLE_HOME for each test.
class RegistryTest : public ::testing::Test {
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
LSTATUS QueryString(HKEY root, const char *key, const char *name, std::string *out) {
  HKEY h;
  LSTATUS st = RegOpenKeyExA(root, key, 0, KEY_READ, &h);
  if (st != ERROR_SUCCESS) return st;
  char buf[256];
  DWORD size = sizeof buf, type = 0;
  st = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  RegCloseKey(h);
  if (st == ERROR_SUCCESS && type == REG_SZ) *out = std::string(buf, size - 1);
  return st;
}

TEST_F(RegistryTest, EnsureOleHomeDirMakesPrivateFolders) {
  std::string deep = home_ + "/a/b";
  setenv("OLE_HOME", deep.c_str(), 1);
  std::string err;
  ASSERT_TRUE(EnsureOleHomeDir(&err)) << err;
  struct stat st;
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(EnsureOleHomeDir(&err));  // existing: fine

  std::string file = home_ + "/plain";
  std::ofstream(file) << "x";
  setenv("OLE_HOME", (file + "/sub").c_str(), 1);
  EXPECT_FALSE(EnsureOleHomeDir(&err));
  EXPECT_NE(err.find(file), std::string::npos);
}

TEST_F(RegistryTest, ReadsValuesEscapesAndIgnoresKeyCase) {
  WriteFile(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; written by hand\r\n"
      "[HKEY_CLASSES_ROOT\\QELMA.Application.1\\CLSID]\r\n"
      "@=\"{8E0A1D43-8C3B-4B1E-9F55-2D6A7C1B0E11}\"\r\n"
      "\r\n"
      "[HKEY_CLASSES_ROOT\\CLSID\\{8E0A1D43-8C3B-4B1E-9F55-2D6A7C1B0E11}\\LocalServer32]\r\n"
      "@=\"\\\"/opt/q l/qelma\\\" -x C:\\\\dir\"\r\n"
      "\"ThreadingModel\"=\"Apartment\"\r\n"
      "\"Count\"=dword:0000002a\r\n"
      "[HKEY_CURRENT_USER\\Software\\Q]\r\n"
      "\"Empty\"=\"\"\r\n");
  struct Case {
    HKEY root;
    const char *key, *name, *expected;
  } cases[] = {
      {HKEY_CLASSES_ROOT, "QELMA.Application.1\\CLSID", nullptr,
       "{8E0A1D43-8C3B-4B1E-9F55-2D6A7C1B0E11}"},
      {HKEY_CLASSES_ROOT, "qelma.application.1\\clsid", "",
       "{8E0A1D43-8C3B-4B1E-9F55-2D6A7C1B0E11}"},
      {HKEY_CLASSES_ROOT, "CLSID\\{8e0a1d43-8c3b-4b1e-9f55-2d6a7c1b0e11}\\localserver32", nullptr,
       "\"/opt/q l/qelma\" -x C:\\dir"},
      {HKEY_CLASSES_ROOT, "CLSID\\{8E0A1D43-8C3B-4B1E-9F55-2D6A7C1B0E11}\\LocalServer32",
       "threadingmodel", "Apartment"},
      {HKEY_CURRENT_USER, "Software\\Q", "Empty", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    std::string got;
    EXPECT_EQ(QueryString(c.root, c.key, c.name, &got), ERROR_SUCCESS);
    EXPECT_EQ(got, c.expected);
  }

  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT,
                          "CLSID\\{8E0A1D43-8C3B-4B1E-9F55-2D6A7C1B0E11}\\LocalServer32", 0,
                          KEY_READ, &h),
            ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value, type = 0;
  EXPECT_EQ(RegQueryValueExA(h, "Count", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value, 42u);
  EXPECT_EQ(size, 4u);
  RegCloseKey(h);
}

TEST_F(RegistryTest, MissingKeysAndValues) {
  WriteFile(std::string(kHeader) +
            "[HKEY_CLASSES_ROOT\\A\\B\\C]\n"
            "\"Named\"=\"x\"\n");
  std::string got;
  // Roots are separate trees.
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "A\\B\\C", "Named", &got), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "A\\B\\D", "Named", &got), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "A\\B\\C\\D", nullptr, &got), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "A\\B\\C", "Other", &got), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "A\\B\\C", nullptr, &got), ERROR_FILE_NOT_FOUND);
  // A key with only a subkey section exists, without values.
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "A\\B", nullptr, &got), ERROR_FILE_NOT_FOUND);
  HKEY a, b;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A", 0, KEY_READ, &a), ERROR_SUCCESS);
  // Opening relative to an opened key, and the same key again.
  ASSERT_EQ(RegOpenKeyExA(a, "b\\c", 0, KEY_READ, &b), ERROR_SUCCESS);
  HKEY again;
  ASSERT_EQ(RegOpenKeyExA(b, nullptr, 0, KEY_READ, &again), ERROR_SUCCESS);
  char buf[8];
  DWORD size = sizeof buf;
  EXPECT_EQ(
      RegQueryValueExA(again, "named", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(buf, "x");
  // A prefix of a key name is not its parent.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A\\B\\", 0, KEY_READ, &b), ERROR_INVALID_PARAMETER);
  HKEY none;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A\\", 0, KEY_READ, &none), ERROR_INVALID_PARAMETER);
  WriteFile(std::string(kHeader) + "[HKEY_CLASSES_ROOT\\ABC]\n");
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "AB", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  for (HKEY k : {a, b, again}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistry) {
  std::string got;
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "QELMA.Application.1\\CLSID", nullptr, &got),
            ERROR_FILE_NOT_FOUND);
  setenv("OLE_HOME", (home_ + "/not-made").c_str(), 1);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "QELMA.Application.1\\CLSID", nullptr, &got),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, SizeQueryAndShortBuffer) {
  WriteFile(std::string(kHeader) + "[HKEY_CLASSES_ROOT\\K]\n@=\"0123456789\"\n");
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 11u);  // the NUL counts
  EXPECT_EQ(type, DWORD(REG_SZ));

  char buf[16] = "untouched";
  size = 10;
  type = 0;
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(type, DWORD(REG_SZ));

  size = 11;
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(buf, "0123456789");
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(h);
}

TEST_F(RegistryTest, FilesThatDoNotParseAreCorrupt) {
  const char *bodies[] = {
      "",                                          // no header
      "Windows Registry Editor Version 4.00\n",    // other header
      "REGEDIT4\n[HKEY_CLASSES_ROOT\\K]\n",        // old header
      "\nWindows Registry Editor Version 5.00\n",  // header not first
      "Windows Registry Editor Version 5.00\n@=\"before a section\"\n",
      "Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\K]\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\\\K]\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K\\]\n",
      "Windows Registry Editor Version 5.00\n[]\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n@=\"open\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n@=\"bad \\n escape\"\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n@=\"x\" trailing\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n@=unquoted\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n\"Name=\"x\"\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\nName=\"x\"\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n@\"x\"\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n\"N\"=dword:12345678Z\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n\"N\"=dword:123456789\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\K]\n\"N\"=hex:01,02\n",
  };
  for (const char *body : bodies) {
    SCOPED_TRACE(body);
    WriteFile(body);
    std::string got;
    EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", nullptr, &got), ERROR_BADDB);
    // A writer must not replace a file it could not read.
    HKEY h;
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CLASSES_ROOT, "New", 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
        ERROR_BADDB);
    EXPECT_EQ(ReadFile(), body);
  }
}

TEST_F(RegistryTest, DeletionsAreSkipped) {
  WriteFile(std::string(kHeader) +
            "[-HKEY_CLASSES_ROOT\\Gone]\n"
            "[HKEY_CLASSES_ROOT\\K]\n"
            "@=\"kept\"\n"
            "\"Old\"=-\n");
  std::string got;
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "kept");
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", "Old", &got), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "Gone", nullptr, &got), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, UnreadableFileIsAccessDenied) {
  WriteFile(std::string(kHeader) + "[HKEY_CLASSES_ROOT\\K]\n@=\"v\"\n");
  std::string got;
  PlatformTestSetRegistryOpenErrno(EACCES);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", nullptr, &got), ERROR_ACCESS_DENIED);
  HKEY h;
  EXPECT_EQ(
      RegCreateKeyExA(HKEY_CLASSES_ROOT, "New", 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
      ERROR_ACCESS_DENIED);
  PlatformTestSetRegistryOpenErrno(0);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", nullptr, &got), ERROR_SUCCESS);

  if (geteuid() == 0) return;  // root reads through any mode; the hook above covers it
  ASSERT_EQ(chmod(FilePath().c_str(), 0), 0);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", nullptr, &got), ERROR_ACCESS_DENIED);
  chmod(FilePath().c_str(), 0600);
}

TEST_F(RegistryTest, Handles) {
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  WriteFile(std::string(kHeader) + "[HKEY_CLASSES_ROOT\\K]\n");
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);  // closed twice
  HKEY other;
  EXPECT_EQ(RegOpenKeyExA(h, "X", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, WritersRoundTrip) {
  HKEY key;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\LocalServer32", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  const std::string path = "\"/opt/with \\ back\" -Embedding";
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                           DWORD(path.size() + 1)),
            ERROR_SUCCESS);
  DWORD number = 0xCAFE;
  ASSERT_EQ(RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // Reopening in another case finds the same key, and the file is in the readable format.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "clsid\\{x}\\localserver32", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);
  std::string text = ReadFile();
  EXPECT_EQ(text.rfind(kHeader, 0), 0u);
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID\\{X}\\LocalServer32]\n"), std::string::npos);
  EXPECT_NE(text.find("@=\"\\\"/opt/with \\\\ back\\\" -Embedding\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"N\"=dword:0000cafe\n"), std::string::npos);

  std::string got;
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{X}\\LocalServer32", nullptr, &got),
            ERROR_SUCCESS);
  EXPECT_EQ(got, path);

  // A parent that exists only through its subkey is reported as existing.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}", 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  // Overwriting keeps one value.
  ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE *>("a"), 2),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE *>("b"), 2),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{X}", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "b");
}

// A reader keeps its last parse only while the file is unchanged: a write of the same size, by
// this process or by another renaming a file into place, is seen by the next read.
TEST_F(RegistryTest, ReadersSeeEveryChangeOfTheSameSize) {
  WriteFile(std::string(kHeader) + "\n[HKEY_CLASSES_ROOT\\K]\n@=\"a\"\n");
  std::string got;
  ASSERT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "a");
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_WRITE, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE *>("b"), 2),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "b");

  std::string text = ReadFile();
  text[text.rfind('b')] = 'c';
  std::string tmp = home_ + "/other";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
  }
  ASSERT_EQ(rename(tmp.c_str(), FilePath().c_str()), 0);
  ASSERT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "c");
}

TEST_F(RegistryTest, WritersRefuseWhatTheFileCannotHold) {
  HKEY key;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "N", 0, REG_SZ, reinterpret_cast<const BYTE *>("a\nb"), 4),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(key, "N", 0, REG_BINARY, reinterpret_cast<const BYTE *>("ab"), 2),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE *>("ab"), 2),
            ERROR_INVALID_PARAMETER);
  HKEY bad;
  EXPECT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "A\nB", 0, nullptr, 0, KEY_WRITE, nullptr, &bad, nullptr),
      ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
  std::string got;
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "K", "N", &got), ERROR_FILE_NOT_FOUND);
}

// One call makes the key path and its value; it refuses what RegSetValueExA refuses.
TEST_F(RegistryTest, SetKeyValueCreatesThePathAndTheValueAtOnce) {
  const char text[] = "/opt/q -x";
  ASSERT_EQ(RegSetKeyValueA(HKEY_CLASSES_ROOT, "CLSID\\{Y}\\LocalServer32", nullptr, REG_SZ, text,
                            sizeof text),
            ERROR_SUCCESS);
  DWORD number = 7;
  ASSERT_EQ(RegSetKeyValueA(HKEY_CLASSES_ROOT, "clsid\\{y}", "N", REG_DWORD, &number, 4),
            ERROR_SUCCESS);
  std::string got;
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{Y}\\LocalServer32", nullptr, &got),
            ERROR_SUCCESS);
  EXPECT_EQ(got, text);
  EXPECT_NE(ReadFile().find("[HKEY_CLASSES_ROOT\\clsid\\{y}]\n\"N\"=dword:00000007\n"),
            std::string::npos);

  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_WRITE, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetKeyValueA(key, nullptr, "V", REG_SZ, "v", 2), ERROR_SUCCESS);  // the key itself
  const struct {
    HKEY key;
    const char *sub;
    DWORD type;
    const void *data;
    DWORD size;
    LSTATUS want;
  } kRefused[] = {
      {nullptr, "A", REG_SZ, "a", 2, ERROR_INVALID_HANDLE},
      {key, "A\\\\B", REG_SZ, "a", 2, ERROR_INVALID_PARAMETER},  // empty component
      {key, "A\nB", REG_SZ, "a", 2, ERROR_INVALID_PARAMETER},
      {key, "A", REG_SZ, "a\nb", 4, ERROR_INVALID_PARAMETER},
      {key, "A", REG_BINARY, "ab", 2, ERROR_INVALID_PARAMETER},
      {key, "A", REG_DWORD, "ab", 2, ERROR_INVALID_PARAMETER},
      {key, "A", REG_SZ, nullptr, 2, ERROR_INVALID_PARAMETER},
  };
  for (const auto &c : kRefused)
    EXPECT_EQ(RegSetKeyValueA(c.key, c.sub, "X", c.type, c.data, c.size), c.want) << c.sub;
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\A", "X", &got), ERROR_FILE_NOT_FOUND);
  // A key deleted since its handle was opened takes no new subkeys.
  ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID"), ERROR_SUCCESS);
  EXPECT_EQ(RegSetKeyValueA(key, "A", "X", REG_SZ, "a", 2), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

// Past a few values a key's values are found through an index: the same answers either way,
// names compared ignoring case, a later line for a name replacing the earlier one.
TEST_F(RegistryTest, ManyValuesAndKeysAreFoundIgnoringCase) {
  std::string text = kHeader;
  for (int k = 0; k < 40; k++) text += "[HKEY_CLASSES_ROOT\\Deep\\Key" + std::to_string(k) + "]\n";
  text += "[HKEY_CLASSES_ROOT\\Many]\n";
  for (int k = 0; k < 20; k++)
    text += "\"Name" + std::to_string(k) + "\"=\"v" + std::to_string(k) + "\"\n";
  text += "\"NAME3\"=\"again\"\n";
  WriteFile(text);
  std::string got;
  for (int k = 0; k < 20; k++) {
    std::string name = "nAmE" + std::to_string(k);
    ASSERT_EQ(QueryString(HKEY_CLASSES_ROOT, "many", name.c_str(), &got), ERROR_SUCCESS) << k;
    EXPECT_EQ(got, k == 3 ? "again" : "v" + std::to_string(k));
  }
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "Many", "Name20", &got), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegSetKeyValueA(HKEY_CLASSES_ROOT, "Many", "name7", REG_SZ, "set", 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueA(HKEY_CLASSES_ROOT, "Many", "Name21", REG_SZ, "new", 4), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "MANY", "NAME7", &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "set");
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "MANY", "name21", &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "new");
  HKEY h;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "DEEP", 0, KEY_READ, &h), ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "deep\\key39", 0, KEY_READ, &h), ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Deep\\Key40", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "De", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndItsSubkeysOnly) {
  WriteFile(std::string(kHeader) +
            "[HKEY_CLASSES_ROOT\\CLSID\\{X}]\n@=\"QELMA\"\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{X}\\LocalServer32]\n@=\"/bin/qelma\"\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{X}Y]\n@=\"neighbour\"\n"
            "[HKEY_CURRENT_USER\\CLSID\\{X}]\n@=\"other root\"\n");
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "clsid\\{x}"), ERROR_SUCCESS);
  std::string got;
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{X}\\LocalServer32", nullptr, &got),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{X}", nullptr, &got), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{X}Y", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "CLSID\\{X}", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{X}"), ERROR_FILE_NOT_FOUND);

  // Without a subkey, the key stays but loses its values and subkeys.
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}Y", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  HKEY sub;
  ASSERT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}Y", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{X}Y", nullptr, &got), ERROR_FILE_NOT_FOUND);
  HKEY probe;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}Y", 0, KEY_READ, &probe), ERROR_SUCCESS);
  RegCloseKey(probe);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}Y\\Sub", 0, KEY_READ, &probe),
            ERROR_FILE_NOT_FOUND);
}

// Damaged files of every shape are refused or read, never crash (the sanitizer build checks).
TEST_F(RegistryTest, DamagedFilesNeverCrash) {
  const std::string good = std::string(kHeader) +
                           "[HKEY_CLASSES_ROOT\\K]\n@=\"a \\\"b\\\" c\"\n"
                           "\"N\"=dword:0000002a\n[-HKEY_CLASSES_ROOT\\Old]\n";
  std::mt19937 rng(12345);  // fixed seed: the same files on every run
  for (int round = 0; round < 400; round++) {
    std::string text = good;
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); e++) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = char(rng() % 256);
          break;
        case 1:
          text.erase(at, 1 + rng() % 4);
          break;
        default:
          text.resize(at);
          break;
      }
    }
    WriteFile(text);
    HKEY h;
    LSTATUS st = RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_READ, &h);
    ASSERT_TRUE(st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND || st == ERROR_BADDB) << st;
    if (st != ERROR_SUCCESS) continue;
    char buf[64];
    DWORD size = sizeof buf;
    st = RegQueryValueExA(h, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size);
    EXPECT_TRUE(st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND || st == ERROR_BADDB) << st;
    RegCloseKey(h);
  }
}

// Each writer sets its own values; the lock and the re-read keep every change.
void WriteValues(const char *keyName, int count) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (int i = 0; i < count; i++) {
    std::string name = "v" + std::to_string(i);
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(keyName),
                   DWORD(strlen(keyName) + 1));
  }
  RegCloseKey(key);
}

void ExpectAllValues(const std::vector<std::string> &keys, int count) {
  for (const std::string &key : keys) {
    for (int i = 0; i < count; i++) {
      std::string got;
      std::string name = "v" + std::to_string(i);
      ASSERT_EQ(QueryString(HKEY_CLASSES_ROOT, key.c_str(), name.c_str(), &got), ERROR_SUCCESS)
          << key << " " << name;
      EXPECT_EQ(got, key);
    }
  }
}

TEST_F(RegistryTest, ConcurrentThreadsKeepEveryChange) {
  const int kCount = 25;
  std::vector<std::string> keys = {"T1", "T2", "T3", "T4"};
  std::vector<LSTATUS> reads;
  std::atomic<bool> done{false};
  // A reader alongside never sees a half-written file.
  std::thread reader([&] {
    while (!done.load()) {
      HKEY h;
      LSTATUS st = RegOpenKeyExA(HKEY_CLASSES_ROOT, "T1", 0, KEY_READ, &h);
      if (st == ERROR_SUCCESS) RegCloseKey(h);
      if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) reads.push_back(st);
    }
  });
  std::vector<std::thread> writers;
  for (const std::string &k : keys) writers.emplace_back(WriteValues, k.c_str(), kCount);
  for (std::thread &t : writers) t.join();
  done.store(true);
  reader.join();
  EXPECT_TRUE(reads.empty()) << reads.size() << " failed reads, first " << reads[0];
  ExpectAllValues(keys, kCount);
}

TEST_F(RegistryTest, ConcurrentProcessesKeepEveryChange) {
  const int kCount = 20;
  std::vector<std::string> keys = {"P1", "P2", "P3"};
  std::vector<pid_t> children;
  for (const std::string &k : keys) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      WriteValues(k.c_str(), kCount);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ExpectAllValues(keys, kCount);
  // No temporary files are left behind.
  std::string cmd = "test $(ls -A '" + home_ +
                    "' | grep -v -e '^registry.reg$' -e '^registry.lock$' | wc -l) = 0";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace

namespace {

// A registry well over the size that gets an index, with the shapes a lookup must get right:
// keys in several sections, keys that exist only above others, names that share a prefix,
// deletions, comments and blanks.
std::string LargeRegistry() {
  std::string text = kHeader;
  text += "\n[HKEY_CLASSES_ROOT\\Dup]\n\"A\"=\"1\"\n";
  for (int k = 0; k < 1600; k++)
    text += "\n[HKEY_CLASSES_ROOT\\Vendor.P" + std::to_string(k) + "\\CLSID]\n@=\"v" +
            std::to_string(k) + "\"\n";
  text += "\n; a comment\n[HKEY_CLASSES_ROOT\\Only\\Below\\Leaf]\n@=\"leaf\"\n";
  text += "[HKEY_CLASSES_ROOT\\Pre!x]\n@=\"bang\"\n[HKEY_CLASSES_ROOT\\Pre\\Sub]\n@=\"sub\"\n";
  text += "[-HKEY_CLASSES_ROOT\\Gone]\n  [HKEY_CLASSES_ROOT\\Indented]  \n  @=\"i\"\n\n";
  text += "[hkey_classes_root\\DUP]\n\"B\"=\"2\"\n\"A\"=\"3\"\n";
  return text;
}

struct Lookup {
  const char *key, *name;
  LSTATUS status;
  const char *data;
};

const Lookup kLargeLookups[] = {
    {"Vendor.P0\\CLSID", nullptr, ERROR_SUCCESS, "v0"},
    {"Vendor.P1599\\CLSID", nullptr, ERROR_SUCCESS, "v1599"},
    {"VENDOR.p700\\clsid", "", ERROR_SUCCESS, "v700"},
    {"Vendor.P70", nullptr, ERROR_FILE_NOT_FOUND, nullptr},  // a key with no values
    {"Vendor.P1600\\CLSID", nullptr, ERROR_FILE_NOT_FOUND, nullptr},
    {"Dup", "A", ERROR_SUCCESS, "3"},
    {"dup", "B", ERROR_SUCCESS, "2"},
    {"Only", nullptr, ERROR_FILE_NOT_FOUND, nullptr},
    {"Only\\Below\\Leaf", nullptr, ERROR_SUCCESS, "leaf"},
    {"Pre!x", nullptr, ERROR_SUCCESS, "bang"},
    {"Pre\\Sub", nullptr, ERROR_SUCCESS, "sub"},
    {"Indented", nullptr, ERROR_SUCCESS, "i"},
    {"Gone", nullptr, ERROR_FILE_NOT_FOUND, nullptr},
};

// The keys that exist (open) and those that do not.
const std::pair<const char *, bool> kLargeKeys[] = {
    {"Only", true},  {"only\\below", true}, {"Pre", true},           {"Pr", false},
    {"Gone", false}, {"Vendor.P9", true},   {"Vendor.P9\\X", false}, {"Vendor.P16000", false},
};

void ExpectLargeLookups() {
  for (const Lookup &c : kLargeLookups) {
    SCOPED_TRACE(c.key);
    std::string got;
    EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, c.key, c.name, &got), c.status);
    if (c.data) {
      EXPECT_EQ(got, c.data);
    }
  }
  for (const auto &k : kLargeKeys) {
    SCOPED_TRACE(k.first);
    HKEY h;
    LSTATUS st = RegOpenKeyExA(HKEY_CLASSES_ROOT, k.first, 0, KEY_READ, &h);
    EXPECT_EQ(st, k.second ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    if (st == ERROR_SUCCESS) RegCloseKey(h);
  }
}

TEST_F(RegistryTest, LargeFileIsLookedUpThroughItsIndex) {
  std::string text = LargeRegistry();
  ASSERT_GT(text.size(), 64u * 1024);
  WriteFile(text);
  PlatformTestForgetRegistry();
  ExpectLargeLookups();  // parses the file once and leaves its index beside it
  std::string index = home_ + "/registry.reg.idx";
  struct stat st;
  ASSERT_EQ(stat(index.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  PlatformTestForgetRegistry();
  ExpectLargeLookups();  // through the index

  // The index is what answers: a key it alone names is found.
  std::string idx;
  {
    std::ifstream in(index, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    idx = ss.str();
  }
  size_t at = idx.find("hkey_classes_root\\vendor.p0\\clsid\t");
  ASSERT_NE(at, std::string::npos);
  std::string offset = idx.substr(idx.find('\t', at), idx.find('\n', at) - idx.find('\t', at));
  std::string planted = idx + "hkey_classes_root\\zzz\\phantom" + offset + "\n";
  {
    std::ofstream out(index, std::ios::binary);
    out << planted;
  }
  PlatformTestForgetRegistry();
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Zzz", 0, KEY_READ, &h), ERROR_SUCCESS);
  RegCloseKey(h);
  std::string got;
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "Vendor.P3\\CLSID", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "v3");
}

// An index made for another version of the file, or one that does not agree with it, or one
// that others could have written, is never believed: the answers stay the file's.
TEST_F(RegistryTest, IndexThatDoesNotFitTheFileIsNotBelieved) {
  std::string text = LargeRegistry();
  WriteFile(text);
  PlatformTestForgetRegistry();
  ExpectLargeLookups();
  std::string index = home_ + "/registry.reg.idx";
  std::string good;
  {
    std::ifstream in(index, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    good = ss.str();
  }
  std::string first = good.substr(0, good.find('\n') + 1);
  std::string shifted = first, untabbed = first;  // every offset 40 / no offsets at all
  for (size_t at = first.size(); at < good.size();) {
    size_t tab = good.find('\t', at), nl = good.find('\n', at);
    shifted += good.substr(at, tab - at) + "\t40\n";
    untabbed += good.substr(at, tab - at) + "\n";
    at = nl + 1;
  }
  struct Case {
    const char *what;
    std::string body;
    mode_t mode;
  } cases[] = {
      {"offsets of other sections", shifted, 0600},
      {"an offset past the end", first + "hkey_classes_root\\vendor.p0\\clsid\t999999999\n", 0600},
      {"lines without offsets", untabbed, 0600},
      {"group-writable", good.substr(0, good.size() / 2), 0620},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(index, std::ios::binary);
      out << c.body;
    }
    ASSERT_EQ(chmod(index.c_str(), c.mode), 0);
    PlatformTestForgetRegistry();
    ExpectLargeLookups();
  }

  // The file changed by hand: its old index is stale and is made again.
  size_t v5 = text.find("@=\"v5\"");
  text.replace(v5, 6, "@=\"V5\"");
  std::string tmp = home_ + "/other";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
  }
  ASSERT_EQ(rename(tmp.c_str(), FilePath().c_str()), 0);
  std::string got;
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "Vendor.P5\\CLSID", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "V5");
  PlatformTestForgetRegistry();
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "Vendor.P5\\CLSID", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "V5");

  // A writer leaves a fresh index for the file it writes.
  ASSERT_EQ(RegSetKeyValueA(HKEY_CLASSES_ROOT, "Vendor.P6\\CLSID", nullptr, REG_SZ, "six", 4),
            ERROR_SUCCESS);
  PlatformTestForgetRegistry();
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "Vendor.P6\\CLSID", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "six");
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "Dup", "A", &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "3");
}

}  // namespace
