// The registry file on disk: access, re-reading changed files, and concurrent writers.
#include "tests/platform/registry_fixture.h"
#include "tests/wait_until.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace registry_test;
using RegistryStoreTest = RegistryHome;

// Checks the registry calls against a real file under home_: denied access, re-reading after a
// change, and several writers at once. Tests put the file in place with WriteFile or through the
// calls themselves, then look at it again with QueryString. The two concurrency tests share
// WriteValues and ExpectAllValues. They check only after the writers are joined or waited for, so
// a missing value means a lost change and not a late one.
TEST_F(RegistryStoreTest, UnreadableFileIsAccessDenied) {
  WriteFile(std::string(kHeader) + "[HKEY_CLASSES_ROOT\\K]\n@=\"v\"\n");
  std::string got;
  // The forced errno stays set until it is put back to 0, so the create below meets it too: a
  // writer must report the denial and not treat the file as absent.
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

// A reader keeps its last parse only while the file is unchanged: a write of the same size, by
// this process or by another renaming a file into place, is seen by the next read.
TEST_F(RegistryStoreTest, ReadersSeeEveryChangeOfTheSameSize) {
  WriteFile(std::string(kHeader) + "\n[HKEY_CLASSES_ROOT\\K]\n@=\"a\"\n");
  std::string got;
  // This first query matters: it gives the reader a parse that the later queries must notice is
  // out of date.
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
  // The last 'b' in the text is the value's, since the value follows its section line. One byte
  // replaces one byte, so the file's size cannot give the change away.
  text[text.rfind('b')] = 'c';
  std::string tmp = home_ + "/other";
  {
    // The inner scope closes the stream before the rename; otherwise the file moved into place
    // could still lack its text.
    std::ofstream out(tmp, std::ios::binary);
    out << text;
  }
  ASSERT_EQ(rename(tmp.c_str(), FilePath().c_str()), 0);
  ASSERT_EQ(QueryString(HKEY_CLASSES_ROOT, "K", nullptr, &got), ERROR_SUCCESS);
  EXPECT_EQ(got, "c");
}

// Each writer sets its own values; the lock and the re-read keep every change.
void WriteValues(const char *keyName, int count) {
  HKEY key;
  // A failure is not reported here. It shows up later in ExpectAllValues as a value that cannot be
  // found, which works for threads and child processes alike.
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (int i = 0; i < count; i++) {
    std::string name = "v" + std::to_string(i);
    // The data is the key's own name, so a value that landed under another key would be noticed.
    // The added 1 counts the NUL.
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

TEST_F(RegistryStoreTest, ConcurrentThreadsKeepEveryChange) {
  const int kCount = 25;
  std::vector<std::string> keys = {"T1", "T2", "T3", "T4"};
  // Needs no lock: the reader thread alone touches it until it has been joined.
  std::vector<LSTATUS> reads;
  std::atomic<bool> done{false};
  // A reader alongside never sees a half-written file.
  std::thread reader([&] {
    while (!done.load()) {
      HKEY h;
      LSTATUS st = RegOpenKeyExA(HKEY_CLASSES_ROOT, "T1", 0, KEY_READ, &h);
      if (st == ERROR_SUCCESS) RegCloseKey(h);
      // Not found is allowed because the reader may run before the first writer has created T1.
      if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND) reads.push_back(st);
    }
  });
  std::vector<std::thread> writers;
  for (const std::string &k : keys) writers.emplace_back(WriteValues, k.c_str(), kCount);
  // Writers are joined before done is set, so the reader keeps opening the key for as long as they
  // write.
  for (std::thread &t : writers) t.join();
  done.store(true);
  reader.join();
  EXPECT_TRUE(reads.empty()) << reads.size() << " failed reads, first " << reads[0];
  ExpectAllValues(keys, kCount);
}

TEST_F(RegistryStoreTest, ConcurrentProcessesKeepEveryChange) {
  const int kCount = 20;
  std::vector<std::string> keys = {"P1", "P2", "P3"};
  std::vector<pid_t> children;
  for (const std::string &k : keys) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit so that it neither returns into the test runner nor runs the
    // exit handlers and stream flushes it inherited from the parent.
    if (pid == 0) {
      WriteValues(k.c_str(), kCount);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_TRUE(WaitChild(pid, &status)) << "a writer did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ExpectAllValues(keys, kCount);
  // No temporary files are left behind.
  std::string cmd = "test $(ls -A '" + home_ +
                    "' | grep -v -e '^registry.reg$' -e '^registry.lock$' | wc -l) = 0";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
