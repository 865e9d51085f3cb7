// The live view of a real qelma under clients that misbehave: connections that trickle, a
// page that never reads, another user on the loopback interface.
#include "tests/e2e/harness.h"
#include "tests/http_client.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using e2e::Result;
using e2e::World;

using http_client::Connect;
using http_client::SendAll;

struct ViewAddress {
  int port = 0;
  std::string secret;
};

// Starts the world's simulator on the junction and reads the view's address.
bool StartWithView(const World &w, ViewAddress *a) {
  if (w.Qelco({"load", e2e::JunctionLayout()}).status != 0) return false;
  Result r = w.Run(World::QelmaPath(), {"/view"});
  char secret[64] = "";
  if (sscanf(r.out.c_str(), "http://127.0.0.1:%d/%32[0-9a-f]/", &a->port, secret) != 2)
    return false;
  a->secret = secret;
  return true;
}

bool HasView(const World &w) {
  return w.Run(World::QelmaPath(), {"/view"}).err.find("built without the live view") ==
         std::string::npos;
}

// Three hundred connections that send a few bytes of a request and then nothing hold no
// worker: `qelma /status`, which asks the view, is answered every time while they stay open.
TEST(ReliabilityView, TricklingConnectionsLeaveTheViewToItsOwner) {
  World w;
  if (!HasView(w)) GTEST_SKIP() << "this qelma has no view";
  ViewAddress a;
  ASSERT_TRUE(StartWithView(w, &a));
  std::vector<int> tricklers;
  for (int i = 0; i < 300; i++) {
    int fd = Connect(a.port);
    ASSERT_GE(fd, 0) << i;
    SendAll(fd, "GET /" + a.secret.substr(0, i % 30));
    tricklers.push_back(fd);
  }
  for (int i = 0; i < 6; i++) {
    Result r = w.Run(World::QelmaPath(), {"/status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 13), "Interlocking ") << i;
  }
  for (int fd : tricklers) close(fd);
  EXPECT_EQ(w.Qelco({"quit"}).status, 0);
  EXPECT_TRUE(w.ServerEnds());
}

// With a page open that never reads and has been sent more than its buffers hold, QUIT ends
// the simulator at once, and the next one binds the same fixed port.
TEST(ReliabilityView, APageThatNeverReadsDelaysNeitherQuitNorTheNextSimulator) {
  World w;
  if (!HasView(w)) GTEST_SKIP() << "this qelma has no view";
  int port = http_client::FreePort();
  ASSERT_NE(port, 0);
  w.SetEnv("QELMA_VIEW_PORT=" + std::to_string(port));
  ViewAddress a;
  ASSERT_TRUE(StartWithView(w, &a));
  ASSERT_EQ(a.port, port);
  int stuck = Connect(a.port, 4096);
  std::string host = "127.0.0.1:" + std::to_string(a.port);
  ASSERT_TRUE(SendAll(stuck, "GET /" + a.secret + "/ws HTTP/1.1\r\nHost: " + host +
                                 "\r\nOrigin: http://" + host +
                                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                                 "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
  std::string line;
  for (int i = 0; i < 20000; i++)
    line += "section " + std::to_string(i + 1) + " 100\n" +
            (i ? "link " + std::to_string(i) + " " + std::to_string(i + 1) + "\n" : "");
  std::string big = w.WriteFile("line.lay", line);
  for (int i = 0; i < 3; i++) ASSERT_EQ(w.Qelco({"load", big}).status, 0);  // 2 MB to each page
  int pid = w.ServerPid();
  EXPECT_EQ(w.Qelco({"quit"}).status, 0);
  EXPECT_TRUE(e2e::WaitGone(pid));
  close(stuck);
  ViewAddress next;
  ASSERT_TRUE(StartWithView(w, &next));
  EXPECT_EQ(next.port, port);
  EXPECT_EQ(w.ReadLog().find("cannot listen"), std::string::npos);
  EXPECT_EQ(w.Qelco({"quit"}).status, 0);
  EXPECT_TRUE(w.ServerEnds());
}

// Any local user can reach a loopback port; the view closes another user's connection
// unanswered, whatever it sends, and goes on serving its own user.
TEST(ReliabilityView, AnotherUsersConnectionIsClosedUnanswered) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  World w;
  if (!HasView(w)) GTEST_SKIP() << "this qelma has no view";
  ViewAddress a;
  ASSERT_TRUE(StartWithView(w, &a));
  std::string script = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(a.port) +
                       " || exit 9; printf 'GET /" + a.secret +
                       "/status.txt HTTP/1.1\\r\\nHost: 127.0.0.1:" + std::to_string(a.port) +
                       "\\r\\n\\r\\n' >&3; cat <&3";
  Result r = w.Run("/usr/bin/setpriv",
                   {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash", "-c", script});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(w.ReadLog().find("view: refusing connections from user 65534"), std::string::npos);
  Result mine = w.Run(World::QelmaPath(), {"/status"});
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_EQ(w.Qelco({"quit"}).status, 0);
  EXPECT_TRUE(w.ServerEnds());
}

}  // namespace
