// The index beside a large registry file: lookups through it, and indexes that are not believed.
#include "tests/platform/registry_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace {

using namespace registry_test;
using RegistryIndexTest = RegistryHome;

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

TEST_F(RegistryIndexTest, LargeFileIsLookedUpThroughItsIndex) {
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
TEST_F(RegistryIndexTest, IndexThatDoesNotFitTheFileIsNotBelieved) {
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
