/*
 * Checks where a script's golden transcript lives, how a difference from it is shown, and how the
 * file is read and replaced on disk. The path and diff tests compare strings alone. The file tests
 * build links, FIFOs and oversized files in a private folder, because a golden file's place may
 * hold something that must be neither read nor overwritten.
 */
#include "tools/qelco-test/golden.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

TEST(GoldenPath, ReplacesTheScriptSuffix) {
  EXPECT_EQ(GoldenPath("examples/demo.qel"), "examples/demo.expected");
  // The dot in the folder name is not taken for a suffix; one other than .qel, as below, is kept
  // and added to.
  EXPECT_EQ(GoldenPath("a.b/route"), "a.b/route.expected");
  EXPECT_EQ(GoldenPath("notes.txt"), "notes.txt.expected");
}

struct DiffCase {
  const char *what;
  const char *expected;
  const char *actual;
  const char *diff;  // without the two header lines
};

// A null diff stands for equal texts, which give an empty string without header lines. Hunks keep
// three lines of context and join when those meet: with seven unchanged lines between two changes,
// three go to each side and the line "4" is left out, so there are two hunks; with six none is
// left out and there is one. A count of 1 is dropped from the header, and an empty side is written
// 0,0.
const DiffCase kDiffs[] = {
    {"equal", "a\nb\n", "a\nb\n", nullptr},
    {"one line changed in the middle", "1\n2\n3\n4\n5\n6\n7\n", "1\n2\n3\nX\n5\n6\n7\n",
     "@@ -1,7 +1,7 @@\n 1\n 2\n 3\n-4\n+X\n 5\n 6\n 7\n"},
    {"context cut to three lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nX\n6\n7\n8\n9\n",
     "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n"},
    {"changes far apart are two hunks", "a\n1\n2\n3\n4\n5\n6\n7\nb\n",
     "A\n1\n2\n3\n4\n5\n6\n7\nB\n",
     "@@ -1,4 +1,4 @@\n-a\n+A\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-b\n+B\n"},
    {"changes close together are one hunk", "a\n1\n2\n3\n4\n5\n6\nb\n", "A\n1\n2\n3\n4\n5\n6\nB\n",
     "@@ -1,8 +1,8 @@\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B\n"},
    {"lines added at the end", "a\n", "a\nb\nc\n", "@@ -1 +1,3 @@\n a\n+b\n+c\n"},
    {"everything removed", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
    {"from nothing", "", "a\n", "@@ -0,0 +1 @@\n+a\n"},
    {"a last line without its line end", "a\nb\n", "a\nb",
     "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
};

TEST(UnifiedDiff, Cases) {
  for (const DiffCase &c : kDiffs) {
    std::string diff = UnifiedDiff(c.expected, c.actual, "old", "new");
    EXPECT_EQ(diff, c.diff ? std::string("--- old\n+++ new\n") + c.diff : "") << c.what;
  }
}

}  // namespace

namespace {

// A private folder, removed with what it holds.
class Folder {
 public:
  Folder() {
    // mkdtemp writes the name it made into this array, so it cannot be a constant string.
    char tmpl[] = "/tmp/qelco-golden-XXXXXX";
    dir_ = mkdtemp(tmpl) ? tmpl : "";
  }
  // Runs also when an ASSERT leaves the test early, so the links and FIFOs do not stay behind.
  ~Folder() { RemoveTree(dir_); }
  std::string At(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Opens whatever is there, following links, and gives an empty string when the file cannot be
// opened; the tests call it on regular files only.
std::string Read(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Whatever stands at the golden file's place, reading it neither blocks nor follows a link nor
// reads without bound: each kind is refused with a line that names it.
TEST(GoldenFile, ReadsOnlyARegularFileOfBoundedSize) {
  Folder f;
  std::ofstream(f.At("victim")) << "secret\n";
  std::ofstream(f.At("good.expected")) << "> RELAY 1TR\n";
  ASSERT_EQ(symlink(f.At("victim").c_str(), f.At("link.expected").c_str()), 0);
  // Read through, this link would never come to an end, while opening the FIFO below for reading
  // would wait for a writer.
  ASSERT_EQ(symlink("/dev/zero", f.At("zero.expected").c_str()), 0);
  ASSERT_EQ(mkfifo(f.At("fifo.expected").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(f.At("dir.expected").c_str(), 0700), 0);
  std::ofstream(f.At("big.expected")) << "x";
  // One byte past the limit, the smallest size that has to be refused.
  ASSERT_EQ(truncate(f.At("big.expected").c_str(), (off_t)kMaxGoldenBytes + 1), 0);  // sparse
  // A missing golden file is no error: ok with exists false and no text. A refused one does exist,
  // so the caller can tell the two apart.
  const struct {
    const char *name;
    bool ok, exists;
    const char *text, *why;
  } kCases[] = {
      {"good.expected", true, true, "> RELAY 1TR\n", ""},
      {"none.expected", true, false, "", ""},
      {"link.expected", false, true, "", "a symbolic link"},
      {"zero.expected", false, true, "", "a symbolic link"},
      {"fifo.expected", false, true, "", "a FIFO"},
      {"dir.expected", false, true, "", "a directory"},
      {"big.expected", false, true, "", "larger than 64 MiB"},
  };
  for (const auto &c : kCases) {
    bool exists = false;
    // The old text must be gone after a refusal too, so that nothing stale is compared as if it
    // came from the file.
    std::string text = "stale", err;
    EXPECT_EQ(ReadGolden(f.At(c.name), &exists, &text, &err), c.ok) << c.name;
    EXPECT_EQ(exists, c.exists) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(err, c.ok ? "" : "refusing " + f.At(c.name) + ": " + c.why) << c.name;
  }
}

// An update writes a new file renamed into place: never through a link or into a FIFO, and a
// golden file that is not a regular file is refused and left as it was.
TEST(GoldenFile, WritesANewFileAndRefusesWhatIsNotOne) {
  Folder f;
  std::ofstream(f.At("victim")) << "secret\n";
  ASSERT_EQ(symlink(f.At("victim").c_str(), f.At("link.expected").c_str()), 0);
  ASSERT_EQ(mkfifo(f.At("fifo.expected").c_str(), 0600), 0);
  std::ofstream(f.At("old.expected")) << "old\n";
  struct stat before;
  // Taken before the write: the old file holds its inode until the rename, so a new file made
  // beside it must have another number.
  ASSERT_EQ(stat(f.At("old.expected").c_str(), &before), 0);

  std::string err;
  EXPECT_TRUE(WriteGolden(f.At("old.expected"), "new\n", &err)) << err;
  EXPECT_EQ(Read(f.At("old.expected")), "new\n");
  struct stat after;
  ASSERT_EQ(stat(f.At("old.expected").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file, not the old one rewritten
  // An empty transcript still makes a file, which is one of the five entries counted at the end,
  // with victim, link, fifo and old.
  EXPECT_TRUE(WriteGolden(f.At("new.expected"), "", &err)) << err;
  EXPECT_EQ(Read(f.At("new.expected")), "");

  EXPECT_FALSE(WriteGolden(f.At("link.expected"), "overwritten\n", &err));
  EXPECT_EQ(err, "refusing " + f.At("link.expected") + ": a symbolic link");
  // Had the write gone through the link, the change would show here, in the file it points to.
  EXPECT_EQ(Read(f.At("victim")), "secret\n");
  EXPECT_FALSE(WriteGolden(f.At("fifo.expected"), "x\n", &err));
  EXPECT_EQ(err, "refusing " + f.At("fifo.expected") + ": a FIFO");

  // No temporary file is left beside them.
  EXPECT_EQ(system(("test $(ls -A " + f.At("") + " | wc -l) -eq 5").c_str()), 0);
}

}  // namespace
