/*
 * Makes the view's secret and tests a request's path, Host and Origin against what the server
 * expects. The tests keep no state and answer false for a null path or header.
 */
#include "sim/view/guard.h"

#include "platform/portable/ascii.h"

#include <sys/random.h>

#include <cstring>

namespace sim {
namespace view {

std::string NewSecret() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    // No partial secret is returned: a failed read gives "", which StripSecret refuses to match.
    if (n <= 0) return "";
    got += (size_t)n;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool StripSecret(const char *path, const std::string &secret, std::string *rest) {
  // Without the test for an empty secret, the path "/" would match it.
  if (!path || path[0] != '/' || secret.empty()) return false;
  const char *p = path + 1;
  size_t len = strcspn(p, "/");
  // Constant time over the secret's length, whatever the path holds.
  unsigned diff = len != secret.size();
  for (size_t i = 0; i < secret.size(); i++)
    diff |= (unsigned char)(i < len ? p[i] : 0) ^ (unsigned char)secret[i];
  if (diff) return false;
  *rest = p[len] == '/' ? std::string(p + len + 1) : std::string();
  return true;
}

bool HostAllowed(const char *host, int port) {
  if (!host) return false;
  static const char *const kNames[] = {"127.0.0.1", "localhost", "[::1]"};
  std::string suffix = ":" + std::to_string(port);
  size_t n = strlen(host);
  if (n <= suffix.size() || strcmp(host + n - suffix.size(), suffix.c_str()) != 0) return false;
  size_t name = n - suffix.size();
  for (const char *k : kNames)
    if (strlen(k) == name && AsciiEqualNoCase(host, k, name)) return true;
  return false;
}

bool OriginAllowed(const char *origin, const char *host, int port) {
  if (!origin || !HostAllowed(host, port)) return false;
  // Compares with the Host header itself, so a page from localhost does not match a request to
  // 127.0.0.1.
  return strncmp(origin, "http://", 7) == 0 && AsciiEqualNoCase(origin + 7, host);
}

}  // namespace view
}  // namespace sim
