// The server's side of one connection fed any bytes a peer might send: the stub decodes them,
// calls a lenient fake object and answers, and when the connection ends every object it
// handed out has been released. The first four bytes seed the fake's choices.
#include "fuzz/fake_automation.h"
#include "platform/com/stub.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

HRESULT Create(void *, REFCLSID, IDispatch **out) {
  if (FakeNext() % 16 == 0) return E_OUTOFMEMORY;
  *out = FakeNew(false);
  return S_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  uint32_t seed;
  memcpy(&seed, data, 4);
  FakeSeed(seed);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) __builtin_trap();
  // The peer's end: reads every reply until the stub closes its end.
  std::thread reader([peer = fds[1]] {
    char buf[65536];
    while (read(peer, buf, sizeof buf) > 0) {
    }
  });
  {
    StubConnection conn(fds[0], Create, nullptr);
    // Whole input first, then the end of it, so each OnReadable sees what a peer sent.
    const uint8_t *p = data + 4;
    size_t left = size - 4;
    bool alive = true;
    while (alive && left > 0) {
      ssize_t k = send(fds[1], p, left, MSG_NOSIGNAL);
      if (k <= 0) break;
      // Let the stub consume as we go, so an input larger than the socket buffer still fits.
      alive = conn.OnReadable(nullptr);
      p += k;
      left -= size_t(k);
    }
    shutdown(fds[1], SHUT_WR);
    while (alive) alive = conn.OnReadable(nullptr);
  }  // closes fds[0]: the reader sees the end
  reader.join();
  close(fds[1]);
  if (FakeLiveObjects() != 0) __builtin_trap();  // the stub kept a reference
  return 0;
}
