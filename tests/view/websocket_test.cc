// The WebSocket frames the view reads and writes, without a network.
#include "sim/view/websocket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using sim::view::WsReader;

// A frame as a client sends it: masked (unless told not to), with the header bits given.
std::string ClientFrame(int first, const std::string &payload, bool masked = true,
                        uint64_t declared = UINT64_MAX) {
  // UINT64_MAX means no length was given, so the header tells the payload's true size. A given
  // length goes into the header as it is, which lets a test announce more bytes than it sends.
  uint64_t n = declared == UINT64_MAX ? payload.size() : declared;
  std::string f(1, (char)first);
  char m = masked ? (char)0x80 : 0;
  // Lengths up to 125 sit in the second byte itself. There 126 announces a 16-bit length and 127 a
  // 64-bit one, high byte first: 126 bytes of payload give 126, 0x00, 0x7E after the mask bit.
  if (n < 126) {
    f += (char)(m | (char)n);
  } else if (n <= 0xFFFF) {
    f += (char)(m | 126);
    f += (char)(n >> 8);
    f += (char)n;
  } else {
    f += (char)(m | 127);
    for (int i = 7; i >= 0; i--) f += (char)(n >> (i * 8));
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  if (masked) f.append(mask, 4);
  // The mask index starts at 0 in each frame, so every fragment of a message is masked on its own.
  for (size_t i = 0; i < payload.size(); i++)
    f += masked ? (char)(payload[i] ^ mask[i % 4]) : payload[i];
  return f;
}

TEST(WebSocket, AcceptKeyIsTheOneTheProtocolGives) {
  // The key and answer are the sample pair from the WebSocket standard, so this checks the hash
  // and the base64 step against a known result.
  EXPECT_EQ(sim::view::WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocket, ServerFramesCarryTheirLengthInTheShortestForm) {
  EXPECT_EQ(sim::view::WsFrame(1, "hi"), std::string("\x81\x02hi", 4));
  // 126 and 65536 are the first sizes that no longer fit the shorter form. The expected strings
  // are given with their length because they hold zero bytes.
  EXPECT_EQ(sim::view::WsFrame(1, std::string(126, 'x')).substr(0, 4),
            std::string("\x81\x7e\x00\x7e", 4));
  EXPECT_EQ(sim::view::WsFrame(1, std::string(65536, 'x')).substr(0, 10),
            std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10));
  // 1009 is 0x03F1, sent high byte first as the two-byte payload.
  EXPECT_EQ(sim::view::WsCloseFrame(1009), std::string("\x88\x02\x03\xf1", 4));
}

// Each stream of client bytes and the first event that is not a fragment, with its code or
// payload. A refusal is decided from the frame header: "1 GiB" sends only the header.
TEST(WebSocket, ClientFramesFollowTheProtocolOrCloseWithItsCode) {
  const std::string ping = ClientFrame(0x89, "are you there");
  const struct {
    const char *what;
    std::string bytes;
    WsReader::Event event;
    // Compared only for kFail and kClose; the 0 in other cases is a filler. Likewise the payload
    // is compared only for kText and kPing.
    uint16_t code;
    std::string payload;
  } kCases[] = {
      {"a text message", ClientFrame(0x81, "1 Signal 12 Initiate"), WsReader::kText, 0,
       "1 Signal 12 Initiate"},
      {"fragments joined", ClientFrame(0x01, "1 Signal ") + ClientFrame(0x80, "12 Initiate"),
       WsReader::kText, 0, "1 Signal 12 Initiate"},
      {"a ping", ping, WsReader::kPing, 0, "are you there"},
      {"a pong", ClientFrame(0x8A, ""), WsReader::kPong, 0, ""},
      {"a close", ClientFrame(0x88, "\x03\xe8"), WsReader::kClose, 1000, ""},
      {"a close without a code", ClientFrame(0x88, ""), WsReader::kClose, 1000, ""},
      {"an unmasked frame", ClientFrame(0x81, "1 x", false), WsReader::kFail, 1002, ""},
      {"a reserved bit", ClientFrame(0xC1, "1 x"), WsReader::kFail, 1002, ""},
      {"an unknown opcode", ClientFrame(0x83, "1 x"), WsReader::kFail, 1002, ""},
      {"a continuation with nothing begun", ClientFrame(0x80, "x"), WsReader::kFail, 1002, ""},
      {"a new message inside a fragmented one", ClientFrame(0x01, "1 ") + ClientFrame(0x81, "x"),
       WsReader::kFail, 1002, ""},
      {"a fragmented ping", ClientFrame(0x09, "x"), WsReader::kFail, 1002, ""},
      {"a ping of 126 bytes", ClientFrame(0x89, std::string(126, 'p')), WsReader::kFail, 1002, ""},
      {"a close of one byte", ClientFrame(0x88, "\x03"), WsReader::kFail, 1002, ""},
      {"a close with a code no peer may send", ClientFrame(0x88, "\x03\xed"), WsReader::kFail, 1002,
       ""},
      {"a binary message", ClientFrame(0x82, "\x01\x02"), WsReader::kFail, 1003, ""},
      {"text that is not UTF-8", ClientFrame(0x81, "1 caf\xe9"), WsReader::kFail, 1007, ""},
      {"text cut inside a character", ClientFrame(0x81, "1 \xe2\x82"), WsReader::kFail, 1007, ""},
      {"a frame over the limit", ClientFrame(0x81, std::string(65, 'x')), WsReader::kFail, 1009,
       ""},
      {"1 GiB declared", ClientFrame(0x81, "", true, 1ull << 30).substr(0, 10), WsReader::kFail,
       1009, ""},
      {"fragments over the limit together",
       ClientFrame(0x01, std::string(40, 'x')) + ClientFrame(0x80, "", true, 30).substr(0, 2),
       WsReader::kFail, 1009, ""},
  };
  for (const auto &c : kCases) {
    // The limit of 64 bytes is what the size cases count against: 65 in one frame is too many, and
    // so is 40 followed by a declared 30, which makes 70. That second frame is cut to its two
    // header bytes, so the refusal must come before the mask or payload arrives.
    WsReader reader(64);
    std::string in = c.bytes, payload;
    uint16_t code = 0;
    WsReader::Event e;
    // A stream that is too short ends the loop with kNeedMore and fails the comparison below
    // instead of spinning.
    while ((e = reader.Next(&in, &payload, &code)) == WsReader::kFragment) {
    }
    EXPECT_EQ(e, c.event) << c.what;
    if (e == WsReader::kFail || e == WsReader::kClose) {
      EXPECT_EQ(code, c.code) << c.what;
    }
    if (e == WsReader::kText || e == WsReader::kPing) {
      EXPECT_EQ(payload, c.payload) << c.what;
    }
  }
}

// A message in fragments, with a ping between them and a character split across two, comes
// out whole; bytes given one at a time make the same message.
TEST(WebSocket, FragmentsAreJoinedWhateverTheyAreCutInto) {
  // The two bytes of the last character, C3 and A9, fall in different text frames, so the first
  // fragment is not valid UTF-8 by itself. The check has to span the joined message.
  std::string stream = ClientFrame(0x01, "7 Train 1 Panel caf\xc3") + ClientFrame(0x89, "p") +
                       ClientFrame(0x80, "\xa9");
  WsReader reader(64);
  std::string in, payload;
  uint16_t code = 0;
  std::vector<WsReader::Event> events;
  for (char ch : stream) {
    in += ch;
    // One byte can complete a frame, so the reader is asked again until it needs more. Fragments
    // are left out of the record.
    for (WsReader::Event e; (e = reader.Next(&in, &payload, &code)) != WsReader::kNeedMore;)
      if (e != WsReader::kFragment) events.push_back(e);
  }
  // The ping is reported as soon as it is complete, ahead of the message that began before it.
  EXPECT_EQ(events, (std::vector<WsReader::Event>{WsReader::kPing, WsReader::kText}));
  EXPECT_EQ(payload, "7 Train 1 Panel caf\xc3\xa9");
  // The reader takes what it has consumed off the front of the input, so nothing may remain.
  EXPECT_TRUE(in.empty());
}

}  // namespace
