// Socket helpers of the client side: whole frames out and in, each bounded by a deadline on
// the monotonic clock (MonotonicMs; -1: none). The sends and reads block, so a call costs no
// more system calls than the bytes need; a deadline is kept by the socket's own timeouts
// (SetSocketTimeouts), which wake a send or read that waits, and by a look at the clock after
// each part of a frame.
#ifndef PLATFORM_COM_IO_H
#define PLATFORM_COM_IO_H

#include "platform/com/codec.h"

#include <vector>

namespace wire {

// Every blocking send and read on fd gives up after ms: what Send and Next with a deadline
// rely on to wake. Set it to the longest a call may take.
void SetSocketTimeouts(int fd, int ms);

enum class SendResult { kOk, kClosed, kTimeout };

// Sends all of data (never raising SIGPIPE) by the deadline.
SendResult Send(int fd, const std::vector<uint8_t> &data, long long deadline);
// Sends all of data, waiting as long as it takes. False when the peer is gone.
bool SendAll(int fd, const std::vector<uint8_t> &data);

enum class RecvResult { kOk, kClosed, kMalformed, kTimeout };

// Reads exactly one frame from fd and decodes it into *msg.
RecvResult RecvFrame(int fd, Message *msg);

// Reads the frames of one stream in turn. A read takes whatever the socket holds and keeps
// what lies beyond the frame for the next call, so a frame costs one recv, not two.
class FrameReader {
 public:
  RecvResult Next(int fd, Message *msg, long long deadline = -1);

 private:
  std::vector<uint8_t> buf_;
  size_t start_ = 0;  // where the next frame begins in buf_
};

}  // namespace wire

#endif
