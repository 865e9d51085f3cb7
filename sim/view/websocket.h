// The WebSocket protocol as the view's server speaks it: the handshake's accept key, frames
// read from a page with every check made from the frame header before its payload is kept,
// and the frames the server sends. docs/view.md lists the close codes.
#ifndef SIM_VIEW_WEBSOCKET_H
#define SIM_VIEW_WEBSOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {
namespace view {

// Sec-WebSocket-Accept for a handshake's Sec-WebSocket-Key.
std::string WebSocketAccept(const std::string &key);

enum WsOpcode : int {
  kWsContinuation = 0,
  kWsText = 1,
  kWsBinary = 2,
  kWsClose = 8,
  kWsPing = 9,
  kWsPong = 10
};

// Close codes the server sends.
enum WsCode : uint16_t {
  kWsNormal = 1000,
  kWsGoingAway = 1001,
  kWsProtocolError = 1002,
  kWsUnsupported = 1003,  // a binary message: the view takes text only
  kWsBadText = 1007,      // text that is not UTF-8
  kWsPolicy = 1008,       // a text message that is not an action line
  kWsTooBig = 1009,
};

// One frame from the server: final, unmasked.
std::string WsFrame(int opcode, const std::string &payload);
// A close frame with `code`.
std::string WsCloseFrame(uint16_t code);

// Reads the frames a client sends. Every frame must be masked; reserved bits must be clear;
// control frames must be whole and at most 125 bytes; a message (its fragments together) may
// hold at most `maxMessage` bytes, which is checked from each frame's header, so an oversized
// frame is refused before any of its payload is kept. Fragments are joined into one message;
// text must be UTF-8 once whole.
class WsReader {
 public:
  enum Event {
    kNeedMore,  // no whole frame yet: read more
    kFragment,  // a fragment of a message taken: call again
    kText,      // a whole text message in *payload
    kPing,      // a ping, its payload to send back in a pong
    kPong,
    kClose,  // the client closes: answer with a close frame of *code, then hang up
    kFail,   // the client broke the protocol: close with *code and hang up
  };
  explicit WsReader(size_t maxMessage) : maxMessage_(maxMessage) {}
  // Takes the next frame from the front of *in, removing the bytes it used.
  Event Next(std::string *in, std::string *payload, uint16_t *code);

 private:
  size_t maxMessage_;
  bool inMessage_ = false;  // fragments of a text message are being joined
  std::string message_;
};

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_WEBSOCKET_H
