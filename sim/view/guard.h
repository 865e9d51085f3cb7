// The checks every request to the view passes before anything else: the secret in the path,
// a Host header that names the loopback address (a page on another site that rebinds its own
// name to 127.0.0.1 sends its own name), and for a WebSocket, the page's own Origin.
#ifndef SIM_VIEW_GUARD_H
#define SIM_VIEW_GUARD_H

#include <string>

namespace sim {
namespace view {

// 128 random bits as 32 lower-case hex digits; "" when the system has no randomness to give.
std::string NewSecret();

// For a path "/SECRET" or "/SECRET/rest", sets *rest to "" or "rest" and answers true when
// SECRET is the secret. Compares in constant time.
bool StripSecret(const char *path, const std::string &secret, std::string *rest);

// True for "127.0.0.1:PORT", "localhost:PORT" (any case) and "[::1]:PORT".
bool HostAllowed(const char *host, int port);

// True when origin is "http://" followed by the request's own (allowed) host.
bool OriginAllowed(const char *origin, const char *host, int port);

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_GUARD_H
