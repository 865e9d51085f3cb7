// Who is at the other end of a loopback TCP connection: any local user can connect to a
// loopback port, so the view asks the kernel which user owns the peer's socket.
#ifndef SIM_VIEW_PEER_H
#define SIM_VIEW_PEER_H

#include <netinet/in.h>

#include <string>

namespace sim {
namespace view {

// The uid that owns the TCP socket whose own address is `peer` and whose remote address is
// `local` (the accepting side's), as /proc/net/tcp (`table`, for tests) lists it; -1 when no
// such socket is listed (it has gone, or the table cannot be read).
long TcpPeerUid(const sockaddr_in &peer, const sockaddr_in &local,
                const char *table = "/proc/net/tcp");

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_PEER_H
