// Who owns the other end of a loopback connection, as the view looks it up.
#include "sim/view/peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

sockaddr_in At(const char *ip, int port) {
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  inet_pton(AF_INET, ip, &sa.sin_addr);
  return sa;
}

// The table's addresses are the 32-bit value as it lies in memory and ports in host order;
// the line that matches has the peer as its own address and the server as its remote one.
TEST(TcpPeerUid, FindsTheSocketWhoseEndsAreSwapped) {
  char path[] = "/tmp/qelco-tcp-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path)
      << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
         "timeout inode\n"
         "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
         "       0 11 1 0000000000000000 100 0 0 10 0\n"
         "   1: 0100007F:1F90 0100007F:A000 01 00000000:00000000 00:00000000 00000000  1000 "
         "       0 12 1 0000000000000000 20 4 30 10 -1\n"
         "   2: 0100007F:A000 0100007F:1F90 01 00000000:00000000 00:00000000 00000000 65534 "
         "       0 13 1 0000000000000000 20 4 30 10 -1\n";
  sockaddr_in server = At("127.0.0.1", 0x1F90), peer = At("127.0.0.1", 0xA000);
  EXPECT_EQ(sim::view::TcpPeerUidFromTable(peer, server, path), 65534);
  EXPECT_EQ(sim::view::TcpPeerUidFromTable(At("127.0.0.1", 0xA001), server, path), -1);
  EXPECT_EQ(sim::view::TcpPeerUidFromTable(peer, server, "/nonexistent/tcp"), -1);
  unlink(path);
}

// A real connection of this process: its peer is this user.
TEST(TcpPeerUid, ARealLoopbackPeerIsThisUser) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = At("127.0.0.1", 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len), 0);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  sockaddr_in peer, local;
  len = sizeof peer;
  int conn = accept(listener, reinterpret_cast<sockaddr *>(&peer), &len);
  ASSERT_GE(conn, 0);
  len = sizeof local;
  ASSERT_EQ(getsockname(conn, reinterpret_cast<sockaddr *>(&local), &len), 0);
  EXPECT_EQ(sim::view::TcpPeerUid(peer, local), (long)getuid());
  EXPECT_EQ(sim::view::TcpPeerUidFromTable(peer, local, "/proc/net/tcp"), (long)getuid());
  sockaddr_in gone = peer;
  gone.sin_port = htons((uint16_t)(ntohs(peer.sin_port) ^ 1));
  EXPECT_EQ(sim::view::TcpPeerUid(gone, local), -1);
  close(conn);
  close(client);
  close(listener);
}

}  // namespace
