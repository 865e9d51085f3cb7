// The registry calls: opening, reading, writing and deleting keys and values, and their handles.
#include "tests/platform/registry_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace registry_test;
using RegistryTest = RegistryHome;

// Drives the registry calls from both sides: hand-written file text is read through handles, and
// what the calls write is read back as values and, in places, as file text. An open or create
// yields a handle, which goes to the query, set or delete calls and is then closed. Most checks
// compare a call's status code, so the tests tell a bad argument, a bad handle and an absent key
// apart. Tests that create keys without a WriteFile first count on starting with an empty
// registry.
TEST_F(RegistryTest, ReadsValuesEscapesAndIgnoresKeyCase) {
  // The text has a byte order mark, CRLF line ends, a comment line and a section with no blank
  // line before it, all of which the reader must accept.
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
  // A null name and an empty name both ask for the default value, written as @ in the file. Some
  // rows change the case of the key or value name and must still match. In the LocalServer32 row
  // the file's \" becomes a plain quote and its doubled backslash a single one, giving C:\dir. The
  // last row tells an empty string, which is found, from an absent value.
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
  // size goes in as the buffer's capacity and comes out as the bytes used. The file's dword digits
  // are hexadecimal: 2a is 2 * 16 + 10 = 42.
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
  // The next lines miss in different places: an absent sibling, a child below an existing key, an
  // absent named value, and a default value that was not given. All report the same status.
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
  // A null subkey opens the key behind b once more. The query then goes through this second
  // handle, which has to be closed separately from b.
  ASSERT_EQ(RegOpenKeyExA(b, nullptr, 0, KEY_READ, &again), ERROR_SUCCESS);
  char buf[8];
  DWORD size = sizeof buf;
  EXPECT_EQ(
      RegQueryValueExA(again, "named", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(buf, "x");
  // A prefix of a key name is not its parent.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A\\B\\", 0, KEY_READ, &b), ERROR_INVALID_PARAMETER);
  // A trailing backslash leaves an empty last component. That is refused as a bad parameter
  // although A exists, and is not reported as an absent key.
  HKEY none;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A\\", 0, KEY_READ, &none), ERROR_INVALID_PARAMETER);
  // This replaces the whole file, so the A tree is gone. AB shares letters with ABC but does not
  // end at a backslash, so it is not an implied parent in the way A\B was above.
  WriteFile(std::string(kHeader) + "[HKEY_CLASSES_ROOT\\ABC]\n");
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "AB", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  // b was also passed to the refused open above, so closing it with success shows that the failed
  // call left the variable alone. The keys behind these handles are no longer in the file, and
  // closing must work all the same.
  for (HKEY k : {a, b, again}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistry) {
  std::string got;
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "QELMA.Application.1\\CLSID", nullptr, &got),
            ERROR_FILE_NOT_FOUND);
  // Here the directory is absent as well as the file; that too must read as an empty registry and
  // not as an error.
  setenv("OLE_HOME", (home_ + "/not-made").c_str(), 1);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "QELMA.Application.1\\CLSID", nullptr, &got),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, SizeQueryAndShortBuffer) {
  WriteFile(std::string(kHeader) + "[HKEY_CLASSES_ROOT\\K]\n@=\"0123456789\"\n");
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null buffer makes this a size query: it succeeds and reports the type and full byte count,
  // whatever capacity size held before.
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 11u);  // the NUL counts
  EXPECT_EQ(type, DWORD(REG_SZ));

  char buf[16] = "untouched";
  // Ten bytes would hold the digits but not the NUL. The call must fail rather than cut the string
  // short, and still report 11 so that the caller can retry with enough room. Clearing type first
  // shows that it is filled in on this path as well.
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
  // With neither buffer nor size the call still answers the type. A buffer without a size is
  // refused, because its capacity would be unknown.
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(h);
}

TEST_F(RegistryTest, Handles) {
  // Closing a predefined root succeeds but does not use it up: the same root is opened from again
  // below. Null, in contrast, is not a handle at all.
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  WriteFile(std::string(kHeader) + "[HKEY_CLASSES_ROOT\\K]\n");
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);  // closed twice
  HKEY other;
  // h keeps its old value after the close. No open has succeeded since, so the value cannot belong
  // to a newer key, and opening and querying through it must both be refused.
  EXPECT_EQ(RegOpenKeyExA(h, "X", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(h, nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  // The key exists, so the refusal comes from having nowhere to store the new handle.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, WritersRoundTrip) {
  HKEY key;
  DWORD disposition = 0;
  // One call makes the whole path, including the parents CLSID and {X}, which get no call of their
  // own here.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\LocalServer32", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  // The quotes and the backslash are there to force escaping in the file; the query further down
  // must give back exactly this text.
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
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // file begins with the header.
  EXPECT_EQ(text.rfind(kHeader, 0), 0u);
  // The section keeps the spelling it was created with, although it was reopened in lower case
  // since.
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID\\{X}\\LocalServer32]\n"), std::string::npos);
  EXPECT_NE(text.find("@=\"\\\"/opt/with \\\\ back\\\" -Embedding\"\n"), std::string::npos);
  // A number is written as eight lower-case hexadecimal digits, so 0xCAFE becomes 0000cafe.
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
  // The value was written under an empty name and is read with a null one; both must reach the
  // same default value.
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{X}", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "b");
}

TEST_F(RegistryTest, WritersRefuseWhatTheFileCannotHold) {
  HKEY key;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // A line break inside the string would split the entry over two lines of the file. The size of 4
  // rightly counts the NUL, so the text alone is the reason for the refusal.
  EXPECT_EQ(RegSetValueExA(key, "N", 0, REG_SZ, reinterpret_cast<const BYTE *>("a\nb"), 4),
            ERROR_INVALID_PARAMETER);
  // This fails on its type and the next on its size: a REG_DWORD needs 4 bytes, not 2.
  EXPECT_EQ(RegSetValueExA(key, "N", 0, REG_BINARY, reinterpret_cast<const BYTE *>("ab"), 2),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(key, "N", 0, REG_DWORD, reinterpret_cast<const BYTE *>("ab"), 2),
            ERROR_INVALID_PARAMETER);
  HKEY bad;
  // A key name stands on its section line, so a line break is refused there for the same reason as
  // in a value.
  EXPECT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "A\nB", 0, nullptr, 0, KEY_WRITE, nullptr, &bad, nullptr),
      ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
  std::string got;
  // All three refused calls used the name N, so one query shows that none of them left a value
  // behind.
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, "K", "N", &got), ERROR_FILE_NOT_FOUND);
}

// One call makes the key path and its value; it refuses what RegSetValueExA refuses.
TEST_F(RegistryTest, SetKeyValueCreatesThePathAndTheValueAtOnce) {
  // Being an array, its sizeof includes the NUL: 9 characters give 10 bytes, the count REG_SZ data
  // is passed with.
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
  // Until now {Y} existed only as the parent of LocalServer32, without a section of its own, so
  // the new section takes the lower-case spelling of the call that made it.
  EXPECT_NE(ReadFile().find("[HKEY_CLASSES_ROOT\\clsid\\{y}]\n\"N\"=dword:00000007\n"),
            std::string::npos);

  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_WRITE, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetKeyValueA(key, nullptr, "V", REG_SZ, "v", 2), ERROR_SUCCESS);  // the key itself
  // Each row breaks one rule and keeps the rest valid, so its status can be laid to that rule. A
  // null root is a bad handle; the others are bad parameters, including null data with a size that
  // is not zero.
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
  // The rows that name A with bad data must not have stored X on the way to being refused.
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\A", "X", &got), ERROR_FILE_NOT_FOUND);
  // A key deleted since its handle was opened takes no new subkeys.
  ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID"), ERROR_SUCCESS);
  // The handle itself is still open, so the answer is that the key was not found, not that the
  // handle is invalid, and it still has to be closed.
  EXPECT_EQ(RegSetKeyValueA(key, "A", "X", REG_SZ, "a", 2), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndItsSubkeysOnly) {
  // {X}Y starts with the same characters as {X} but is a sibling, and the last section repeats the
  // path under another root. Deleting by plain text prefix would take the sibling along with the
  // subkeys.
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
  // The first delete left nothing at this path, so a repeat reports an absent key instead of
  // succeeding quietly.
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{X}"), ERROR_FILE_NOT_FOUND);

  // Without a subkey, the key stays but loses its values and subkeys.
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}Y", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  HKEY sub;
  // Gives the key a subkey, so that the delete below has both a value and a subkey to remove.
  ASSERT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}Y", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "CLSID\\{X}Y", nullptr, &got), ERROR_FILE_NOT_FOUND);
  // The query above gives the same status for an absent key and an absent value. Opening the key
  // settles which it is: the key must still be there.
  HKEY probe;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}Y", 0, KEY_READ, &probe), ERROR_SUCCESS);
  RegCloseKey(probe);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}Y\\Sub", 0, KEY_READ, &probe),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
