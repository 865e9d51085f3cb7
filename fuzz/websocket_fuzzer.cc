// The view's WebSocket reader on any bytes a page can send, fed in pieces as a socket gives
// them: it never reads outside them, takes only what it reports, and whatever it hands on
// keeps the protocol's rules (a text message within the limit and UTF-8, a control payload
// of at most 125 bytes, a close code a peer may send); the same bytes in one piece give the
// same events.
#include "platform/portable/utf8.h"
#include "sim/view/websocket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const size_t kLimit = 256;

// The events of `bytes` given in pieces of `step` bytes (0: all at once).
std::vector<std::string> Events(const std::string &bytes, size_t step) {
  sim::view::WsReader reader(kLimit);
  std::vector<std::string> events;
  std::string in;
  for (size_t at = 0; at < bytes.size();) {
    size_t n = step ? std::min(step, bytes.size() - at) : bytes.size();
    in.append(bytes, at, n);
    at += n;
    for (;;) {
      size_t before = in.size();
      std::string payload;
      uint16_t code = 0;
      sim::view::WsReader::Event e = reader.Next(&in, &payload, &code);
      if (in.size() > before) __builtin_trap();
      if (e == sim::view::WsReader::kNeedMore) break;
      if (e == sim::view::WsReader::kText && (payload.size() > kLimit || !ValidUtf8(payload)))
        __builtin_trap();
      if (e == sim::view::WsReader::kPing && payload.size() > 125) __builtin_trap();
      if ((e == sim::view::WsReader::kClose || e == sim::view::WsReader::kFail) && code < 1000)
        __builtin_trap();
      events.push_back(std::to_string((int)e) + ":" + std::to_string(code) + ":" + payload);
      if (e == sim::view::WsReader::kClose || e == sim::view::WsReader::kFail) return events;
    }
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  if (Events(bytes, 0) != Events(bytes, 7)) __builtin_trap();
  return 0;
}
