// The frame decoder on any byte stream, frame after frame: it never reads outside the bytes
// it is given, agrees with the header reader on each frame's length, and whatever it accepts
// encodes to a frame that decodes to the same message.
#include "platform/com/codec.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly the input's length, so a read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  size_t off = 0;
  while (off < bytes.size()) {
    const uint8_t *at = bytes.data() + off;
    size_t left = bytes.size() - off;
    size_t frameLen = 0;
    wire::Status head = wire::FrameLength(at, left, &frameLen);
    wire::Message msg;
    size_t used = 0;
    wire::Status s = wire::DecodeFrame(at, left, &msg, &used);
    if (wire::StatusText(s) == nullptr) __builtin_trap();
    if (s != wire::Status::kOk) {
      // A whole frame the header accepts but the body refuses is malformed; a short one is
      // only incomplete.
      if (head == wire::Status::kOk && frameLen <= left && s == wire::Status::kNeedMore) {
        __builtin_trap();
      }
      break;
    }
    if (head != wire::Status::kOk || used != frameLen || used > left || used < wire::kHeaderSize)
      __builtin_trap();

    std::vector<uint8_t> once, twice;
    wire::EncodeFrame(msg, &once);
    wire::Message again;
    size_t usedAgain = 0;
    if (wire::DecodeFrame(once.data(), once.size(), &again, &usedAgain) != wire::Status::kOk ||
        usedAgain != once.size())
      __builtin_trap();
    wire::EncodeFrame(again, &twice);
    if (once != twice) __builtin_trap();
    off += used;
  }
  return 0;
}
