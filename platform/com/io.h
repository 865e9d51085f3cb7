// Blocking socket helpers shared by the proxy and the stub.
#ifndef PLATFORM_COM_IO_H
#define PLATFORM_COM_IO_H

#include "platform/com/codec.h"

#include <vector>

namespace wire {

// Sends all of data (never raising SIGPIPE). False when the peer is gone.
bool SendAll(int fd, const std::vector<uint8_t> &data);

enum class RecvResult { kOk, kClosed, kMalformed };

// Reads exactly one frame from fd and decodes it into *msg.
RecvResult RecvFrame(int fd, Message *msg);

// Reads the frames of one stream in turn. A read takes whatever the socket holds and keeps
// what lies beyond the frame for the next call, so a frame costs one recv, not two.
class FrameReader {
 public:
  RecvResult Next(int fd, Message *msg);

 private:
  std::vector<uint8_t> buf_;
  size_t start_ = 0;  // where the next frame begins in buf_
};

}  // namespace wire

#endif
