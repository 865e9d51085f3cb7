// Where the platform keeps its state, and which of its files and folders it trusts.
#include "platform/ole_home.h"

#include "platform/win32.h"
#include "tests/platform/registry_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Walks down the order of precedence: OLE_HOME as it stands, then XDG_DATA_HOME with "/ole" added,
// then HOME with "/.local/share/ole" added. An empty variable counts as unset. The environment
// belongs to the whole process, so the three variables are saved first and put back at the end.
TEST(OleHome, ComesFromTheEnvironment) {
  std::string saved[3];
  // Kept apart from the values, because a variable that was set but empty must come back empty and
  // not unset.
  bool had[3];
  const char *names[3] = {"OLE_HOME", "XDG_DATA_HOME", "HOME"};
  for (int i = 0; i < 3; i++) {
    const char *v = getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  setenv("HOME", "/home/u", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("OLE_HOME", "/elsewhere", 1);
  EXPECT_EQ(OleHomeDir(), "/elsewhere");
  setenv("OLE_HOME", "", 1);
  EXPECT_EQ(OleHomeDir(), "/data/ole");
  unsetenv("OLE_HOME");
  setenv("XDG_DATA_HOME", "", 1);
  EXPECT_EQ(OleHomeDir(), "/home/u/.local/share/ole");
  setenv("XDG_DATA_HOME", "data", 1);  // not absolute: ignored
  EXPECT_EQ(OleHomeDir(), "/home/u/.local/share/ole");
  unsetenv("HOME");
  EXPECT_EQ(OleHomeDir(), "");  // nowhere: never the root of the file system
  std::string err;
  EXPECT_FALSE(EnsureOleHomeDir(&err));
  EXPECT_NE(err.find("neither OLE_HOME nor HOME is set"), std::string::npos);
  // With no home folder the registry calls report a missing path, for reading and for writing
  // alike, which differs from the ERROR_FILE_NOT_FOUND of a missing key.
  HKEY h;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "K", 0, KEY_READ, &h), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RegSetKeyValueA(HKEY_CLASSES_ROOT, "K", nullptr, REG_SZ, "v", 2), ERROR_PATH_NOT_FOUND);
  // HOME is still unset here: an absolute XDG_DATA_HOME is enough by itself.
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(OleHomeDir(), "/data/ole");
  // The checks above are EXPECTs, which do not end the test, so this loop is reached even when
  // some of them fail.
  for (int i = 0; i < 3; i++) {
    if (had[i]) {
      setenv(names[i], saved[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

// A state file or folder is trusted when it is the user's or root's and neither its group nor
// others may write to it.
TEST(OleHome, TrustsOnlyFilesOfTheUserOrRootThatOthersCannotWrite) {
  uid_t me = geteuid();
  // Needs a user id that is neither root nor the current user; the second number serves when the
  // tests run as the first.
  uid_t third = me == 65533 ? 65532 : 65533;
  const std::string mine = std::to_string(me);
  const struct {
    uid_t owner;
    mode_t mode;
    std::string problem;
  } cases[] = {
      {me, 0700, ""},
      {me, 0755, ""},
      {me, 0644, ""},
      {0, 0755, ""},
      {me, 0720, "writable by group"},
      {me, 0702, "writable by others"},
      {me, 0777, "writable by group and others"},
      {third, 0700, "owned by user " + std::to_string(third) + ", not by user " + mine},
  };
  for (const auto &c : cases) {
    // The stat is filled in by hand, since giving a real file to another user would need root.
    struct stat st = {};
    st.st_uid = c.owner;
    // Only the write bits of group and others count: 0755 lets them read and passes, while 0720
    // adds 020 and is refused.
    st.st_mode = S_IFDIR | c.mode;
    EXPECT_EQ(Untrusted(st), c.problem) << c.owner << " " << std::oct << c.mode;
  }
  EXPECT_EQ(Refusal("/x/ole", "writable by others"), "refusing /x/ole: writable by others");
}

using OleHomeFolder = registry_test::RegistryHome;

TEST_F(OleHomeFolder, EnsureOleHomeDirMakesPrivateFolders) {
  // Neither "a" nor "b" exists yet, so the call has to make the parent as well.
  std::string deep = home_ + "/a/b";
  setenv("OLE_HOME", deep.c_str(), 1);
  std::string err;
  ASSERT_TRUE(EnsureOleHomeDir(&err)) << err;
  struct stat st;
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(EnsureOleHomeDir(&err));  // existing: fine

  // A plain file stands where a parent folder is needed; the message must name that file.
  std::string file = home_ + "/plain";
  std::ofstream(file) << "x";
  setenv("OLE_HOME", (file + "/sub").c_str(), 1);
  EXPECT_FALSE(EnsureOleHomeDir(&err));
  EXPECT_NE(err.find(file), std::string::npos);
}

}  // namespace
