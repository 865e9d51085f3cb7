// Who is at the other end of a loopback TCP connection: any local user can connect to a
// loopback port, so the view asks the kernel which user owns the peer's socket.
#ifndef SIM_VIEW_PEER_H
#define SIM_VIEW_PEER_H

#include <netinet/in.h>

namespace sim {
namespace view {

// The uid that owns the TCP socket whose own address is `peer` and whose remote address is
// `local` (the accepting side's); -1 when no such socket is known (it has gone). Asks the
// kernel for that one socket (sock_diag), or reads /proc/net/tcp where it cannot.
long TcpPeerUid(const sockaddr_in &peer, const sockaddr_in &local);

// The same from a table in the form of /proc/net/tcp.
long TcpPeerUidFromTable(const sockaddr_in &peer, const sockaddr_in &local, const char *table);

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_PEER_H
