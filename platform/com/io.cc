#include "platform/com/io.h"

#include "platform/call_bound.h"
#include "platform/portable/clock.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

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

// A blocking call that returned EAGAIN: its socket timeout has run out.
bool TimedOut(ssize_t k) { return k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK); }

bool Past(long long deadline) { return deadline >= 0 && MonotonicMs() >= deadline; }

// The most a receiver adds to its buffer before the bytes are there: a frame's declared length
// is only a claim, so a large frame is taken in steps as it arrives.
const size_t kMaxStep = 1 << 20;

// Under a CallBound, waits in short steps until `fd` has input, so that the bound's stop is
// looked at while the server is silent; false when the bound has run out or stop said so.
// Without one the read itself waits, bounded by the socket's own timeout.
bool WaitForInput(int fd) {
  long long deadline;
  bool (*stop)();
  if (!CurrentCallBound(&deadline, &stop)) return true;
  for (;;) {
    if (stop && stop()) return false;
    long long left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd p = {fd, POLLIN, 0};
    int n = poll(&p, 1, (int)(left < 20 ? left : 20));
    if (n > 0) return true;
  }
}

}  // namespace

void SetSocketTimeouts(int fd, int ms) {
  timeval tv = {ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

SendResult Send(int fd, const std::vector<uint8_t> &data, long long deadline) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t k = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (TimedOut(k)) return SendResult::kTimeout;
    if (k <= 0) return SendResult::kClosed;
    off += static_cast<size_t>(k);
    if (off < data.size() && Past(deadline)) return SendResult::kTimeout;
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
  while (buf.size() < frameLen) {
    size_t have = buf.size();
    buf.resize(have + std::min(frameLen - have, kMaxStep));
    if (!RecvExact(fd, buf.data() + have, buf.size() - have)) return RecvResult::kClosed;
  }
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
    size_t room = s == Status::kOk ? std::min(std::max(frameLen - have, kChunk), kMaxStep) : kChunk;
    size_t old = buf_.size();
    buf_.resize(old + room);
    if (!WaitForInput(fd)) {
      buf_.resize(old);
      return RecvResult::kTimeout;
    }
    ssize_t k;
    do {
      k = recv(fd, buf_.data() + old, room, 0);
    } while (k < 0 && errno == EINTR);
    buf_.resize(old + (k > 0 ? static_cast<size_t>(k) : 0));
    if (TimedOut(k)) return RecvResult::kTimeout;
    if (k <= 0) return RecvResult::kClosed;
    if (Past(deadline)) {
      // Only a whole frame counts; one that came in time is still taken.
      size_t len = 0;
      if (FrameLength(buf_.data(), buf_.size(), &len) != Status::kOk || buf_.size() < len)
        return RecvResult::kTimeout;
    }
  }
}

}  // namespace wire
