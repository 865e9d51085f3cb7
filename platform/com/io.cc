#include "platform/com/io.h"
#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <poll.h>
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

// Waits until fd is ready for `events` or the deadline passes (false).
bool WaitReady(int fd, short events, long long deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline >= 0) {
      long long left = deadline - MonotonicMs();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min(left, 1LL << 30));
    }
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    return r != 0;  // ready, or an error the next call reports
  }
}

SendResult Send(int fd, const std::vector<uint8_t> &data, long long deadline) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t k = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLOUT, deadline)) return SendResult::kTimeout;
      continue;
    }
    if (k <= 0) return SendResult::kClosed;
    off += static_cast<size_t>(k);
  }
  return SendResult::kOk;
}

bool SendAll(int fd, const std::vector<uint8_t> &data) {
  return Send(fd, data, -1) == SendResult::kOk;
}

RecvResult RecvFrame(int fd, Message *msg) {
  std::vector<uint8_t> buf(kHeaderSize);
  if (!RecvExact(fd, buf.data(), kHeaderSize)) return RecvResult::kClosed;
  size_t frameLen = 0;
  if (FrameLength(buf.data(), buf.size(), &frameLen) != Status::kOk) return RecvResult::kMalformed;
  buf.resize(frameLen);
  if (!RecvExact(fd, buf.data() + kHeaderSize, frameLen - kHeaderSize)) return RecvResult::kClosed;
  size_t used = 0;
  if (DecodeFrame(buf.data(), buf.size(), msg, &used) != Status::kOk) return RecvResult::kMalformed;
  return RecvResult::kOk;
}

RecvResult FrameReader::Next(int fd, Message *msg, long long deadline) {
  const size_t kChunk = 4096;
  for (;;) {
    size_t have = buf_.size() - start_;
    size_t frameLen = 0;
    Status s = FrameLength(buf_.data() + start_, have, &frameLen);
    if (s != Status::kOk && s != Status::kNeedMore) return RecvResult::kMalformed;
    if (s == Status::kOk && have >= frameLen) {
      size_t used = 0;
      if (DecodeFrame(buf_.data() + start_, frameLen, msg, &used) != Status::kOk)
        return RecvResult::kMalformed;
      start_ += used;
      if (start_ == buf_.size()) {
        buf_.clear();
        start_ = 0;
      }
      return RecvResult::kOk;
    }
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
    size_t room = s == Status::kOk ? std::max(frameLen - have, kChunk) : kChunk;
    size_t old = buf_.size();
    buf_.resize(old + room);
    ssize_t k;
    for (;;) {
      k = recv(fd, buf_.data() + old, room, MSG_DONTWAIT);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (WaitReady(fd, POLLIN, deadline)) continue;
        buf_.resize(old);
        return RecvResult::kTimeout;
      }
      break;
    }
    buf_.resize(old + (k > 0 ? static_cast<size_t>(k) : 0));
    if (k <= 0) return RecvResult::kClosed;
  }
}

}  // namespace wire
