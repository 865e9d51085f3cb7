// The floors the benchmarks hold the program against, linked the way the program is linked.
//   floor_client connect N   starts, connects to the running simulator's endpoint under
//                            $OLE_HOME and makes N request/reply round trips (an activation,
//                            then name lookups): the least a one-shot command of N round trips
//                            can cost.
//   floor_client pingpong N  N round trips of a 64-byte message with an echoing child process
//                            over a Unix socket pair; prints the microseconds of one.
#include "platform/com/codec.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const GUID kSimClsid = {
    0x6A1C3E52, 0x9B0D, 0x4F3A, {0x8E, 0x27, 0x51, 0xC0, 0xD4, 0xA9, 0xB7, 0xE3}};
const char kSimSocket[] = "/run/{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7E3}.sock";

bool RecvExact(int fd, void *p, size_t n) {
  char *c = static_cast<char *>(p);
  while (n > 0) {
    ssize_t k = recv(fd, c, n, 0);
    if (k <= 0) return false;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool RoundTrip(int fd, const std::vector<uint8_t> &frame, std::vector<uint8_t> *reply) {
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
    return false;
  uint8_t head[wire::kHeaderSize];
  if (!RecvExact(fd, head, sizeof head)) return false;
  uint32_t len = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
  if (len > wire::kMaxPayload) return false;
  reply->resize(len);
  return RecvExact(fd, reply->data(), len);
}

int Connect(long trips) {
  const char *home = getenv("OLE_HOME");
  if (!home || !*home) {
    fprintf(stderr, "floor_client: OLE_HOME is not set\n");
    return 2;
  }
  std::string path = std::string(home) + kSimSocket;
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return 2;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    perror("floor_client: connect");
    return 2;
  }
  wire::Message create;
  create.kind = wire::kCreate;
  create.clsid = kSimClsid;
  std::vector<uint8_t> frame, reply;
  wire::EncodeFrame(create, &frame);
  if (!RoundTrip(fd, frame, &reply) || reply.size() < 10) return 2;
  uint32_t object =
      reply[6] | reply[7] << 8 | reply[8] << 16 | static_cast<uint32_t>(reply[9]) << 24;
  wire::Message names;
  names.kind = wire::kNames;
  names.object = object;
  names.names.push_back(u"Signal");
  frame.clear();
  wire::EncodeFrame(names, &frame);
  for (long k = 1; k < trips; k++)
    if (!RoundTrip(fd, frame, &reply)) return 2;
  close(fd);
  return 0;
}

double NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

int PingPong(long trips) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 2;
  pid_t child = fork();
  if (child < 0) return 2;
  char buf[64];
  if (child == 0) {
    close(sv[0]);
    while (RecvExact(sv[1], buf, sizeof buf))
      if (send(sv[1], buf, sizeof buf, MSG_NOSIGNAL) != sizeof buf) break;
    _exit(0);
  }
  close(sv[1]);
  memset(buf, 'q', sizeof buf);
  double start = NowUs();
  for (long k = 0; k < trips; k++) {
    if (send(sv[0], buf, sizeof buf, MSG_NOSIGNAL) != sizeof buf) return 2;
    if (!RecvExact(sv[0], buf, sizeof buf)) return 2;
  }
  double us = (NowUs() - start) / static_cast<double>(trips);
  close(sv[0]);
  waitpid(child, nullptr, 0);
  printf("%.2f\n", us);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  long n = argc == 3 ? atol(argv[2]) : 0;
  if (n >= 1 && strcmp(argv[1], "connect") == 0) return Connect(n);
  if (n >= 1 && strcmp(argv[1], "pingpong") == 0) return PingPong(n);
  fprintf(stderr, "usage: floor_client connect|pingpong N\n");
  return 2;
}
