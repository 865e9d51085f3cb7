// A small HTTP client on the loopback interface for tests that talk to the view's server. Every
// wait it makes has a bound, so a server that never answers fails the test instead of hanging
// it. Header-only, as the unit and the end-to-end binaries both use it.
#ifndef TESTS_HTTP_CLIENT_H
#define TESTS_HTTP_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace http_client {

// How long one read or write may wait, and a connect: generous, for a loaded machine.
constexpr int kWaitMs = 10000;
// How long a read of a whole answer may take, however the server trickles it.
constexpr int kAnswerMs = 60000;

// A connection to `port` on 127.0.0.1 whose reads and writes give up after `waitMs` (a
// receive buffer of `rcvbuf` bytes when not 0), or -1.
inline int Connect(int port, int rcvbuf = 0, int waitMs = kWaitMs) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  timeval tv = {waitMs / 1000, (waitMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // bounds connect too
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends all of `bytes`; false when the connection took less.
inline bool SendAll(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// What the server sends until it closes, holds `until`, or is silent for `silenceMs`; at most
// kAnswerMs in all.
inline std::string ReadUntil(int fd, const std::string &until, int silenceMs = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
  std::string got;
  char buf[65536];
  while (until.empty() || got.find(until) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd ready = {fd, POLLIN, 0};
    int n = poll(&ready, 1, (int)std::min<long long>(left, silenceMs));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got.append(buf, (size_t)r);
  }
  return got;
}

// Everything the server sends until it closes (or falls silent for `silenceMs`).
inline std::string ReadToEnd(int fd, int silenceMs = kWaitMs) {
  return ReadUntil(fd, "", silenceMs);
}

// The first line of the answer to the raw `request`, or "" when none came.
inline std::string StatusLine(int port, const std::string &request) {
  int fd = Connect(port);
  std::string got;
  if (fd >= 0 && SendAll(fd, request)) got = ReadUntil(fd, "\r\n");
  if (fd >= 0) close(fd);
  return got.substr(0, got.find("\r\n"));
}

// A loopback port nobody listens on now, or 0.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  close(fd);
  return port;
}

}  // namespace http_client

#endif  // TESTS_HTTP_CLIENT_H
