// Bad input, end to end: binary scripts, huge lines, garbage layouts and LOAD of things that
// are not layout files. Each gets a clear error; the simulator keeps serving with the
// interlocking it had, in the state it had.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::Result;
using e2e::World;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Deterministic bytes: the same garbage on every run.
std::string Bytes(size_t n, uint32_t seed, bool (*keep)(unsigned char)) {
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    unsigned char c = static_cast<unsigned char>(seed >> 11);
    if (keep(c)) out += static_cast<char>(c);
  }
  return out;
}

bool AnyByte(unsigned char) { return true; }

// Binary content that spells no command: control characters, bytes above 127 and the
// separators, but no printable ASCII (so no verb, not even a one-letter one) and no Ctrl-Z
// (which would end the script early).
bool BinaryByte(unsigned char c) {
  if (c == 0x1A) return false;
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
  return c < 0x20 || c >= 0x7F;
}

class ReliabilityInput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(w_.Qelco({"load", e2e::JunctionLayout()}).err, "");
    // Some state worth keeping: a route set, a section occupied, a switch key held.
    ASSERT_EQ(w_.Qelco({"route", "16", "24"}).err, "");
    ASSERT_EQ(w_.Qelco({"occupy", "202"}).err, "");
    ASSERT_EQ(w_.Qelco({"switch", "3", "r", "hold"}).err, "");
    server_ = w_.ServerPid();
    ASSERT_NE(server_, 0);
    probe_ = w_.WriteFile("probe.txt",
                          "relay 16INR\nrelay 16RSR\nrelay 24ESR\nrelay 5LK\nrelay 104RR\n"
                          "relay 202TR\nrelay 3RWK\nrelay 3HK\nrelay 12INR\naspect 16\n"
                          "aspect 12\n");
    before_ = Probe();
    ASSERT_EQ(before_.err, "");
    ASSERT_NE(before_.out.find("Relay 16RSR is PICKED"), std::string::npos) << before_.out;
    ASSERT_NE(before_.out.find("Relay 3HK is PICKED"), std::string::npos) << before_.out;
  }

  Result Probe() const { return w_.Qelco({"file", probe_}); }

  // The same simulator still serves, with the same interlocking in the same state.
  void ExpectUnchanged() const {
    EXPECT_EQ(w_.ServerPid(), server_);
    Result now = Probe();
    EXPECT_EQ(now.err, before_.err);
    EXPECT_EQ(now.out, before_.out);
  }

  // LOAD of path: the simulator's error naming the path, as two lines, and nothing else.
  void ExpectLoadRefused(const std::string &path) const {
    Result r = w_.Qelco({"load", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "QELMA reported an error:");
    EXPECT_EQ(lines[1].compare(0, 3 + path.size() + 1, "   " + path + ":"), 0) << lines[1];
    ExpectUnchanged();
  }

  World w_;
  int server_ = 0;
  std::string probe_;
  Result before_;
};

TEST_F(ReliabilityInput, BinaryFileRunAsScript) {
  std::string script = w_.WriteFile("binary.bin", Bytes(16384, 12345, BinaryByte));
  Result r = w_.Qelco({"file", script});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines = Lines(r.err);
  EXPECT_GT(lines.size(), 10u);
  // Lines with a NUL byte are skipped whole; the others are unknown verbs.
  for (const std::string &line : lines) {
    if (line == "Line skipped: it holds a NUL byte") continue;
    ASSERT_EQ(line.compare(0, 23, "Unknown QELMA command: "), 0) << line;
  }
  ExpectUnchanged();
}

// A line of 1 MiB is too long to run: it is skipped whole with one message, and the line after
// it is read and served as usual. From a script file and from the shell.
TEST_F(ReliabilityInput, OneMegabyteLine) {
  const size_t kSize = 1024 * 1024;
  std::string text = std::string(kSize, 'x') + "\nrelay 202TR\n";
  std::string script = w_.WriteFile("long.txt", text);
  for (bool shell : {false, true}) {
    SCOPED_TRACE(shell ? "shell" : "file");
    Result r = shell ? w_.Qelco({"shell"}, text) : w_.Qelco({"file", script});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Line skipped: longer than 16384 bytes\n");
    EXPECT_NE(r.out.find("Relay 202TR is DROPPED\n"), std::string::npos);
  }
  ExpectUnchanged();
}

// A word of 100 kB on the command line (the most one argument may hold is 128 kB) goes to the
// simulator whole and is refused there.
TEST_F(ReliabilityInput, HugeCommandLineWord) {
  Result r = w_.Qelco({"relay", std::string(100000, '7') + "TR"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.compare(0, 28, "QELMA reported an error:\n   "), 0) << r.err.substr(0, 200);
  ExpectUnchanged();
}

TEST_F(ReliabilityInput, TenMegabytesOfGarbageAsLayout) {
  ExpectLoadRefused(w_.WriteFile("garbage.lay", Bytes(10 * 1024 * 1024, 777, AnyByte)));
}

// A layout that is good for many lines and wrong at the end is refused whole.
TEST_F(ReliabilityInput, LayoutWrongOnItsLastLine) {
  std::string text =
      "section 901 100\nsection 902 100\nlink 901 902\nsignal 903 at 901 up\n"
      "exit 904 at 902 up\nroute 903 904 via 902\nroute 903 904 via 902\n";
  std::string path = w_.WriteFile("late.lay", text);
  ExpectLoadRefused(path);
  Result r = w_.Qelco({"load", path});
  EXPECT_NE(r.err.find(path + ":7:"), std::string::npos) << r.err;
}

TEST_F(ReliabilityInput, LoadOfWhatIsNotALayoutFile) {
  std::string dir = w_.home() + "/a-directory";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string fifo = w_.home() + "/a-fifo";  // nobody writes it: reading it would never end
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string sparse = w_.home() + "/huge.lay";  // 100 MiB of nothing, over the limit
  ASSERT_EQ(truncate(w_.WriteFile("huge.lay", "").c_str(), 100LL * 1024 * 1024), 0);
  const std::string paths[] = {
      dir, "/dev/zero", w_.home() + "/missing.lay", fifo, sparse, "/dev/null", "/proc/self/mem"};
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    ExpectLoadRefused(path);
  }
}

}  // namespace
