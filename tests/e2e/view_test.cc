// The live view of a real qelma, without a browser: its address file, the refusals of requests
// that lack the secret or come from elsewhere, and `qelma /view` and `/status`.
#include "tests/e2e/harness.h"
#include "tests/http_client.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs qelma against a simulator and checks who may reach its live view, what it prints and what
// it leaves on disk. Each test works in the fixture's World: loading the junction starts the
// simulator, `qelma /view` then prints a URL, and Start splits that into the port and secret held
// here. Requests are written out as raw HTTP, so a test can claim a Host or Origin that a browser
// would not let it choose. Environment settings have to come before the load, since the simulator
// takes them up as it starts.
struct Address {
  int port = 0;
  std::string secret;
};

using http_client::StatusLine;

// Connects by port alone; `host` is only what the Host header claims. `extra` goes in among the
// headers, so each header in it must end with its own CRLF.
std::string Get(const Address &a, const std::string &path, const std::string &host,
                const std::string &extra = "") {
  return StatusLine(a.port, "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
                                "Connection: close\r\n\r\n");
}

class View : public ::testing::Test {
 protected:
  void SetUp() override {
    // No simulator runs yet, so a build with the view fails here too, with another message that is
    // ignored. A skip in SetUp keeps the test body from running.
    e2e::Result r = world_.Run(e2e::World::QelmaPath(), {"/view"});
    if (r.err.find("built without the live view") != std::string::npos)
      GTEST_SKIP() << "this qelma has no view";
  }
  // Starts the simulator on the junction and reads its address from `qelma /view`.
  Address Start() {
    // EXPECT rather than ASSERT, as a gtest ASSERT cannot be used in a function that returns a
    // value. After a failure here the test goes on with whatever address was read.
    EXPECT_EQ(world_.Qelco({"load", e2e::World::SourceDir() + "/examples/junction.lay"}).status, 0);
    e2e::Result r = world_.Run(e2e::World::QelmaPath(), {"/view"});
    EXPECT_EQ(r.status, 0) << r.err;
    Address a;
    char secret[64] = "";
    // The width of 32 keeps the secret and its ending null within the buffer. A count of 2 says
    // nothing of the text after the secret: with 33 digits sscanf would still give 2.
    EXPECT_EQ(sscanf(r.out.c_str(), "http://127.0.0.1:%d/%32[0-9a-f]/\n", &a.port, secret), 2)
        << r.out;
    a.secret = secret;
    // Building the line again from the parts catches what sscanf lets through, such as a longer
    // secret, a missing slash or further output.
    EXPECT_EQ(r.out, "http://127.0.0.1:" + std::to_string(a.port) + "/" + a.secret + "/\n");
    return a;
  }
  std::string Host(const Address &a) { return "127.0.0.1:" + std::to_string(a.port); }
  e2e::World world_;
};

TEST_F(View, WithNoSimulatorRunningViewAndStatusSaySo) {
  // Only the first list names its type; the loop deduces the element type from it and the bare
  // braces convert to that.
  for (auto args : {std::vector<std::string>{"/view"}, {"/status"}, {"/status", "--json"}}) {
    e2e::Result r = world_.Run(e2e::World::QelmaPath(), args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qelma: no simulator is running for OLE_HOME " + world_.home() + "\n");
  }
}

TEST_F(View, RequestsWithoutTheSecretOrFromElsewhereAreRefused) {
  Address a = Start();
  const std::string ok = "HTTP/1.1 200 OK", refused = "HTTP/1.1 403 Forbidden";
  const std::string page = "/" + a.secret + "/";
  // Origin is left out here because it is what the three websocket rows vary: the view's own is
  // accepted, a foreign one or none at all is refused.
  const std::string ws =
      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  // The same app.js that is served under the secret gives 403 without it, not 404. The right
  // address with the wrong port in Host is refused as well.
  const struct {
    std::string path, host, extra, status;
  } cases[] = {
      {page, Host(a), "", ok},
      {page + "app.js", "localhost:" + std::to_string(a.port), "", ok},
      {page + "app.js", "[::1]:" + std::to_string(a.port), "", ok},
      {"/", Host(a), "", refused},
      {"/app.js", Host(a), "", refused},
      {"/" + std::string(32, '0') + "/", Host(a), "", refused},
      {page, "evil.example:" + std::to_string(a.port), "", refused},
      {page, "evil.example", "", refused},
      {page, "127.0.0.1:1", "", refused},
      {page, Host(a), "Origin: http://evil.example\r\n", refused},
      {page + "ws", Host(a), ws + "Origin: http://" + Host(a) + "\r\n",
       "HTTP/1.1 101 Switching Protocols"},
      {page + "ws", Host(a), ws + "Origin: http://evil.example\r\n", refused},
      {page + "ws", Host(a), ws, refused},
      {page + "action", Host(a), "", "HTTP/1.1 405 Method Not Allowed"},
      {page + "nothing", Host(a), "", "HTTP/1.1 404 Not Found"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Get(a, c.path, c.host, c.extra), c.status)
        << c.path << " " << c.host << " " << c.extra;
  // An action needs a POST with the secret.
  const std::string line = "Signal 12 Initiate";
  auto post = [&](const std::string &secret) {
    return StatusLine(a.port, "POST /" + secret + "/action HTTP/1.1\r\nHost: " + Host(a) +
                                  "\r\nContent-Length: " + std::to_string(line.size()) +
                                  "\r\nConnection: close\r\n\r\n" + line);
  };
  // The wrong secret has to go first: the relay still being dropped shows that the refused action
  // did nothing, and the later change to picked is then due to the accepted one.
  EXPECT_EQ(post(std::string(32, 'f')), refused);
  EXPECT_EQ(world_.Qelco({"relay", "12INR"}).out, "Relay 12INR is DROPPED\n");
  EXPECT_EQ(post(a.secret), ok);
  EXPECT_EQ(world_.Qelco({"relay", "12INR"}).out, "Relay 12INR is PICKED\n");
  // The log has the port, never the secret.
  std::string log = world_.ReadLog();
  EXPECT_NE(log.find("view on http://127.0.0.1:" + std::to_string(a.port) + "/"),
            std::string::npos);
  EXPECT_EQ(log.find(a.secret), std::string::npos);
}

TEST_F(View, TheAddressFileIsPrivateAndGoesWithTheSimulator) {
  Start();
  std::string path = world_.home() + "/run/qelma-view";
  struct stat st;
  // lstat looks at the path itself, so a symbolic link there would fail the regular file check
  // below.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(world_.Qelco({"quit"}).status, 0);
  EXPECT_TRUE(world_.ServerEnds());
  EXPECT_NE(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(world_.Run(e2e::World::QelmaPath(), {"/view"}).status, 2);
}

TEST_F(View, StatusPrintsTheStateAsTablesOrAsTheSnapshot) {
  Start();
  ASSERT_EQ(world_.Qelco({"route", "12", "14"}).status, 0);
  // Track 105 lies beyond route 12-14, so signal 12 still shows APPROACH while there is an
  // occupied track to list.
  ASSERT_EQ(world_.Qelco({"occupy", "105"}).status, 0);
  e2e::Result r = world_.Run(e2e::World::QelmaPath(), {"/status"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each text ends in its newline, so nothing may follow it on the row; "occupied: 105" must be
  // the end of that list.
  for (const char *line : {"12      APPROACH  12-14     no\n", "3       normal   12-14     -\n",
                           "occupied: 105\n", "(no trains)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in " << r.out;
  r = world_.Run(e2e::World::QelmaPath(), {"/status", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.out.rfind("{\"type\":\"full\",", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"12\":{\"aspect\":\"APPROACH\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"105\":{\"occupied\":true,\"hand\":true"), std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');
}

// A long line of 10,000 sections in blocks of 100, each block a signal at its start with one
// route through the rest of it to an exit at its end: a snapshot of about 1.3 MB, twice that
// as it travels (two bytes a character), past what one frame once carried.
std::string LongLine(int blocks) {
  std::string text = "# A line of " + std::to_string(100 * blocks) + " sections.\n";
  for (int i = 1; i <= 100 * blocks; i++) {
    text += "section " + std::to_string(i) + " 50\n";
    if (i > 1) text += "link " + std::to_string(i - 1) + " " + std::to_string(i) + "\n";
  }
  for (int b = 0; b < blocks; b++) {
    int first = 100 * b + 1, signal = 2 * b + 1, exit = 2 * b + 2;
    text += "signal " + std::to_string(signal) + " at " + std::to_string(first) + " up\n";
    text += "exit " + std::to_string(exit) + " at " + std::to_string(first + 99) + " up\n";
    text += "route " + std::to_string(signal) + " " + std::to_string(exit) + " via";
    for (int i = first + 1; i <= first + 99; i++) text += " " + std::to_string(i);
    text += "\n";
  }
  return text;
}

// How many lines of the layout's text start with `word` and a blank.
int Lines(const std::string &text, const std::string &word) {
  int n = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, word.size() + 1, word + " ") == 0) n++;
    if (text.find('\n', at) == std::string::npos) break;
  }
  return n;
}

TEST_F(View, StatusAsJsonPrintsTheWholeSnapshotOfALargeLayout) {
  std::string text = LongLine(100);
  std::string path = world_.WriteFile("line.lay", text);
  ASSERT_EQ(world_.Qelco({"load", path}).status, 0);
  ASSERT_EQ(world_.Qelco({"route", "101", "102"}).status, 0);
  e2e::Result r = world_.Run(e2e::World::QelmaPath(), {"/status", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_GT(r.out.size(), 1000000u);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  // The counts of the snapshot's parts, read by a JSON parser of its own.
  std::string script = world_.WriteFile(
      "count.py",
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "l, s = d['layout'], d['state']\n"
      "print(len(l['sections']), len(s['sections']), len(l['signals']), len(l['routes']),"
      " s['signals']['101']['route'])\n");
  e2e::Result counted = world_.Run("/usr/bin/env", {"python3", script}, r.out);
  EXPECT_EQ(counted.err, "");
  std::string sections = std::to_string(Lines(text, "section"));
  EXPECT_EQ(counted.out, sections + " " + sections + " " + std::to_string(Lines(text, "signal")) +
                             " " + std::to_string(Lines(text, "route")) + " 101-102\n");
  EXPECT_EQ(world_.Qelco({"quit"}).status, 0);
}

// "off" starts no view at all: no listener, no address file, and /view says none runs.
TEST_F(View, OffStartsNoView) {
  world_.SetEnv("QELMA_VIEW_PORT=off");
  ASSERT_EQ(world_.Qelco({"load", e2e::World::SourceDir() + "/examples/junction.lay"}).status, 0);
  EXPECT_NE(world_.ReadLog().find("view: off (QELMA_VIEW_PORT=off)"), std::string::npos);
  struct stat st;
  EXPECT_NE(lstat((world_.home() + "/run/qelma-view").c_str(), &st), 0);
  EXPECT_EQ(world_.Run(e2e::World::QelmaPath(), {"/view"}).status, 2);
  // /status asks the simulator itself, so it answers without a view.
  ASSERT_EQ(world_.Qelco({"route", "12", "14"}).status, 0);
  e2e::Result r = world_.Run(e2e::World::QelmaPath(), {"/status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 13), "Interlocking ") << r.out;
  EXPECT_NE(r.out.find("12      APPROACH  12-14     no\n"), std::string::npos) << r.out;
  r = world_.Run(e2e::World::QelmaPath(), {"/status", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"type\":\"full\",", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"12\":{\"aspect\":\"APPROACH\""), std::string::npos) << r.out;
  EXPECT_EQ(world_.Qelco({"quit"}).status, 0);
  EXPECT_TRUE(world_.ServerEnds());
}

TEST_F(View, ThePortCanBeChosenAndABadOneLeavesTheSimulatorWithoutAView) {
  world_.SetEnv("QELMA_VIEW_PORT=http");
  ASSERT_EQ(world_.Qelco({"load", e2e::World::SourceDir() + "/examples/junction.lay"}).status, 0);
  EXPECT_NE(world_.ReadLog().find("view: QELMA_VIEW_PORT is not a port number from 1 to 65535; "
                                  "no view"),
            std::string::npos);
  EXPECT_EQ(world_.Run(e2e::World::QelmaPath(), {"/view"}).status, 2);
  EXPECT_EQ(world_.Qelco({"quit"}).status, 0);
  // The first simulator must be gone before the next load, or that load would not start one with
  // the new port.
  ASSERT_TRUE(world_.ServerEnds());

  // A port that was free a moment ago.
  int port = http_client::FreePort();
  ASSERT_NE(port, 0);
  world_.SetEnv("QELMA_VIEW_PORT=" + std::to_string(port));
  Address a = Start();
  EXPECT_EQ(a.port, port);
}

}  // namespace
