// The registry file's text: what parses, what is refused as corrupt, what is skipped.
#include "tests/platform/registry_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace registry_test;
using RegistryParseTest = RegistryHome;

// One bad line condemns the whole file. Several bodies hold a well-formed section for K before the
// bad line, and asking for K must still give ERROR_BADDB, not the part that was readable or a
// plain "not found".
TEST_F(RegistryParseTest, FilesThatDoNotParseAreCorrupt) {
  // The near misses mark the limits of the format: a dword of nine digits or with a stray letter,
  // a backslash before a letter that is no escape, an empty part in a key's path, text after the
  // closing quote, and a value name without quotes.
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
    // Creating a key means writing the file again. Starting from a failed read, that would replace
    // the user's damaged but perhaps repairable text with a nearly empty registry.
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CLASSES_ROOT, "New", 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
        ERROR_BADDB);
    // Compares the bytes on disk, since the status alone would not show a file that was cut short
    // or rewritten.
    EXPECT_EQ(ReadFile(), body);
  }
}

// A deletion line is valid text, so it must not make the file corrupt, but it creates nothing
// either: neither the key "Gone" nor the value "Old" can be found afterwards.
TEST_F(RegistryParseTest, DeletionsAreSkipped) {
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

// Past a few values a key's values are found through an index: the same answers either way,
// names compared ignoring case, a later line for a name replacing the earlier one.
TEST_F(RegistryParseTest, ManyValuesAndKeysAreFoundIgnoringCase) {
  std::string text = kHeader;
  // "Deep" gets no section of its own; it exists only as the parent of these keys and still has to
  // open below.
  for (int k = 0; k < 40; k++) text += "[HKEY_CLASSES_ROOT\\Deep\\Key" + std::to_string(k) + "]\n";
  text += "[HKEY_CLASSES_ROOT\\Many]\n";
  // Twenty values, enough to go past the point where a key is searched through its index.
  for (int k = 0; k < 20; k++)
    text += "\"Name" + std::to_string(k) + "\"=\"v" + std::to_string(k) + "\"\n";
  // Differs from "Name3" in case alone, so it replaces that value instead of adding a second one.
  text += "\"NAME3\"=\"again\"\n";
  WriteFile(text);
  std::string got;
  for (int k = 0; k < 20; k++) {
    // A spelling that matches neither the file's "Name" nor its "NAME", so a comparison by exact
    // case would fail for all twenty.
    std::string name = "nAmE" + std::to_string(k);
    ASSERT_EQ(QueryString(HKEY_CLASSES_ROOT, "many", name.c_str(), &got), ERROR_SUCCESS) << k;
    EXPECT_EQ(got, k == 3 ? "again" : "v" + std::to_string(k));
  }
  EXPECT_EQ(QueryString(HKEY_CLASSES_ROOT, "Many", "Name20", &got), ERROR_FILE_NOT_FOUND);
  // Replaces a value under another spelling, and the next line adds a new one; both must be found
  // by later lookups, so the index has to follow the writes. The size 4 counts the NUL after three
  // letters.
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
  // The start of a key's name is not a key: "De" must not match "Deep".
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "De", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

// Damaged files of every shape are refused or read, never crash (the sanitizer build checks).
TEST_F(RegistryParseTest, DamagedFilesNeverCrash) {
  // The starting text has an escaped quote, a dword and a deletion, so that the random damage can
  // reach each of these parts of the parser.
  const std::string good = std::string(kHeader) +
                           "[HKEY_CLASSES_ROOT\\K]\n@=\"a \\\"b\\\" c\"\n"
                           "\"N\"=dword:0000002a\n[-HKEY_CLASSES_ROOT\\Old]\n";
  std::mt19937 rng(12345);  // fixed seed: the same files on every run
  for (int round = 0; round < 400; round++) {
    // One to four edits for each file, made one upon another.
    std::string text = good;
    int edits = 1 + int(rng() % 4);
    // Cutting at position 0 empties the text, and a further edit would then take a remainder by
    // zero.
    for (int e = 0; e < edits && !text.empty(); e++) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = char(rng() % 256);
          break;
        case 1:
          // erase stops at the end of the text, so a count that runs past it does no harm.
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
    // Damage can leave the file readable with K, readable without K, or corrupt; a different
    // status would mean that an error got out in the wrong form.
    ASSERT_TRUE(st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND || st == ERROR_BADDB) << st;
    // After a failed open there is no key in h to query or close.
    if (st != ERROR_SUCCESS) continue;
    // The undamaged value, a "b" c, takes 8 bytes with its NUL, and the edits never lengthen the
    // text.
    char buf[64];
    DWORD size = sizeof buf;
    st = RegQueryValueExA(h, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size);
    EXPECT_TRUE(st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND || st == ERROR_BADDB) << st;
    RegCloseKey(h);
  }
}

}  // namespace
