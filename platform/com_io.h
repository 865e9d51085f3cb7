// Blocking socket helpers shared by the proxy and the stub.
#ifndef PLATFORM_COM_IO_H
#define PLATFORM_COM_IO_H

#include "platform/com_wire.h"

#include <vector>

namespace wire {

// Sends all of data (never raising SIGPIPE). False when the peer is gone.
bool SendAll(int fd, const std::vector<uint8_t> &data);

enum class RecvResult { kOk, kClosed, kMalformed };

// Reads exactly one frame from fd and decodes it into *msg.
RecvResult RecvFrame(int fd, Message *msg);

}  // namespace wire

#endif
