/*
 * Moves whole frames over a blocking stream socket, looping because one send or recv may transfer
 * only part of the bytes. Receiving takes two reads, since the header must arrive before the
 * frame's length is known.
 */
#include "platform/com_io.h"

#include <cerrno>
#include <sys/socket.h>

namespace wire {
namespace {

// False on end of stream or error before n bytes came.
bool RecvExact(int fd, uint8_t *p, size_t n) {
  while (n > 0) {
    ssize_t k = recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

bool SendAll(int fd, const std::vector<uint8_t> &data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t k = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    off += static_cast<size_t>(k);
  }
  return true;
}

RecvResult RecvFrame(int fd, Message *msg) {
  std::vector<uint8_t> buf(kHeaderSize);
  // End of stream or a socket error partway through a frame gives kClosed, just as between frames.
  if (!RecvExact(fd, buf.data(), kHeaderSize)) return RecvResult::kClosed;
  size_t frameLen = 0;
  // Comes before the resize, so a rejected header never sizes the buffer.
  if (FrameLength(buf.data(), buf.size(), &frameLen) != Status::kOk) return RecvResult::kMalformed;
  buf.resize(frameLen);
  if (!RecvExact(fd, buf.data() + kHeaderSize, frameLen - kHeaderSize)) return RecvResult::kClosed;
  size_t used = 0;
  if (DecodeFrame(buf.data(), buf.size(), msg, &used) != Status::kOk) return RecvResult::kMalformed;
  return RecvResult::kOk;
}

}  // namespace wire
