#include "sim/view/peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {
namespace view {

namespace {

const long kNoAnswer = -2;  // the kernel cannot be asked: read the table instead

// One exact look-up by the connection's four ends, which costs the same however many sockets
// the machine has (reading /proc/net/tcp walks all of them: 40 ms with 8,000).
long AskKernel(const sockaddr_in &peer, const sockaddr_in &local) {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return kNoAnswer;
  timeval tv = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } msg;
  memset(&msg, 0, sizeof msg);
  msg.head.nlmsg_len = sizeof msg;
  msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.head.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_sport = peer.sin_port;
  msg.req.id.idiag_dport = local.sin_port;
  msg.req.id.idiag_src[0] = peer.sin_addr.s_addr;
  msg.req.id.idiag_dst[0] = local.sin_addr.s_addr;
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel;
  memset(&kernel, 0, sizeof kernel);
  kernel.nl_family = AF_NETLINK;
  long uid = kNoAnswer;
  alignas(nlmsghdr) char buf[8192];
  if (sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
      (ssize_t)sizeof msg) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    const nlmsghdr *h = reinterpret_cast<const nlmsghdr *>(buf);
    if (n > 0 && NLMSG_OK(h, (unsigned)n)) {
      if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        uid = reinterpret_cast<const inet_diag_msg *>(NLMSG_DATA(h))->idiag_uid;
      } else if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        // No such socket is an answer; a kernel without the look-up is not.
        int e = -reinterpret_cast<const nlmsgerr *>(NLMSG_DATA(h))->error;
        uid = e == ENOENT ? -1 : kNoAnswer;
      }
    }
  }
  close(fd);
  return uid;
}

}  // namespace

long TcpPeerUid(const sockaddr_in &peer, const sockaddr_in &local) {
  long uid = AskKernel(peer, local);
  return uid != kNoAnswer ? uid : TcpPeerUidFromTable(peer, local, "/proc/net/tcp");
}

long TcpPeerUidFromTable(const sockaddr_in &peer, const sockaddr_in &local, const char *table) {
  FILE *f = fopen(table, "re");
  if (!f) return -1;
  // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...": each
  // address is the 32-bit value as it lies in memory, in hex, and the port in host order.
  char line[512];
  long uid = -1;
  if (!fgets(line, sizeof line, f)) line[0] = 0;  // the column titles
  while (uid < 0 && fgets(line, sizeof line, f)) {
    unsigned la, lp, ra, rp;
    long owner;
    if (sscanf(line, " %*u: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %ld", &la, &lp, &ra, &rp,
               &owner) != 5)
      continue;
    if (la == peer.sin_addr.s_addr && lp == ntohs(peer.sin_port) && ra == local.sin_addr.s_addr &&
        rp == ntohs(local.sin_port))
      uid = owner;
  }
  fclose(f);
  return uid;
}

}  // namespace view
}  // namespace sim
