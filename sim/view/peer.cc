#include "sim/view/peer.h"

#include <cstdio>

namespace sim {
namespace view {

long TcpPeerUid(const sockaddr_in &peer, const sockaddr_in &local, const char *table) {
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
