#include "sim/view/websocket.h"

#include "platform/portable/utf8.h"

#include <cstring>

namespace sim {
namespace view {

namespace {

// n must be from 1 to 31; a shift by 32 is undefined for a 32-bit value.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// SHA-1 (FIPS 180-4), needed only for the handshake's accept key.
std::string Sha1(const std::string &text) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string m = text;
  // Taken before the padding, as the digest covers the length of the text itself.
  uint64_t bits = (uint64_t)text.size() * 8;
  // Pads to 8 bytes short of a block, leaving room for the length. A 24-character key with the
  // 36-character suffix is 60 bytes; the marker and zeros bring it to 120, the length to 128, two
  // blocks.
  m += '\x80';
  while (m.size() % 64 != 56) m += '\0';
  for (int i = 7; i >= 0; i--) m += (char)(bits >> (i * 8));
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++) {
      const unsigned char *p = reinterpret_cast<const unsigned char *>(&m[block + i * 4]);
      // Big-endian words, read through unsigned char so that bytes of 0x80 and above are not
      // sign-extended.
      w[i] = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    }
    for (int i = 16; i < 80; i++) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      uint32_t t = Rotl(a, 5) + f + e + k + w[i];
      // The commas run left to right, so each variable is copied before it is overwritten.
      e = d, d = c, c = Rotl(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  std::string out;
  for (uint32_t v : h)
    for (int i = 3; i >= 0; i--) out += (char)(v >> (i * 8));
  return out;
}

// The 20-byte digest makes six full groups and one of two bytes: 27 digits and one '=', 28
// characters.
std::string Base64(const std::string &bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = (uint32_t)(unsigned char)bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= (uint32_t)(unsigned char)bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= (unsigned char)bytes[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// Close codes a peer may send (RFC 6455 7.4): the defined ones and those for applications.
bool ValidCloseCode(unsigned code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

}  // namespace

// The key is used as the text of the header, not decoded, so the caller must pass it without
// surrounding spaces.
std::string WebSocketAccept(const std::string &key) {
  return Base64(Sha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
}

// Sends each message as one final, unmasked frame. The length takes the shortest form: 300 bytes
// are written as 126, 1, 44.
std::string WsFrame(int opcode, const std::string &payload) {
  std::string f(1, (char)(0x80 | opcode));
  size_t n = payload.size();
  if (n < 126) {
    f += (char)n;
  } else if (n <= 0xFFFF) {
    f += (char)126;
    f += (char)(n >> 8);
    f += (char)n;
  } else {
    f += (char)127;
    for (int i = 7; i >= 0; i--) f += (char)((uint64_t)n >> (i * 8));
  }
  return f + payload;
}

std::string WsCloseFrame(uint16_t code) {
  return WsFrame(kWsClose, std::string{(char)(code >> 8), (char)(code & 0xFF)});
}

// Header errors and kNeedMore leave the buffer as it was, so calling again after such a failure
// fails the same way.
WsReader::Event WsReader::Next(std::string *in, std::string *payload, uint16_t *code) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(in->data());
  size_t have = in->size();
  if (have < 2) return kNeedMore;
  bool fin = b[0] & 0x80;
  int opcode = b[0] & 0x0F;
  bool control = opcode & 0x08;
  size_t header = 2;
  uint64_t len = b[1] & 0x7F;
  *code = kWsProtocolError;
  if (b[0] & 0x70) return kFail;     // reserved bits
  if (!(b[1] & 0x80)) return kFail;  // a client must mask
  if (opcode > kWsPong || (opcode > kWsBinary && opcode < kWsClose)) return kFail;
  // Control frames may arrive between the fragments of a message; they must be whole and short,
  // and they leave message_ untouched.
  if (control && (!fin || len > 125)) return kFail;
  if (opcode == kWsContinuation && !inMessage_) return kFail;
  if ((opcode == kWsText || opcode == kWsBinary) && inMessage_) return kFail;
  if (opcode == kWsBinary) {
    *code = kWsUnsupported;
    return kFail;
  }
  if (len == 126) {
    if (have < 4) return kNeedMore;
    len = (uint64_t)b[2] << 8 | b[3];
    header = 4;
  } else if (len == 127) {
    if (have < 10) return kNeedMore;
    len = 0;
    for (int i = 0; i < 8; i++) len = len << 8 | b[2 + i];
    header = 10;
    if (len >> 63) return kFail;
  }
  // The limit holds for the message so far plus this frame, before any payload is kept.
  if (!control && len > maxMessage_ - message_.size()) {
    *code = kWsTooBig;
    return kFail;
  }
  // By now len is bounded by the checks above, so the sum cannot wrap. Nothing is consumed until
  // the whole frame is there, and the header is parsed again on the next call.
  if (have < header + 4 + len) return kNeedMore;
  const unsigned char *mask = b + header;
  std::string data(in->data() + header + 4, (size_t)len);
  for (size_t i = 0; i < data.size(); i++) data[i] = (char)(data[i] ^ mask[i % 4]);
  // Only after unmasking, since mask points into this buffer.
  in->erase(0, header + 4 + (size_t)len);
  if (opcode == kWsPing) {
    *payload = data;
    return kPing;
  }
  if (opcode == kWsPong) return kPong;
  if (opcode == kWsClose) {
    if (data.empty()) {
      *code = kWsNormal;
      return kClose;
    }
    // One byte cannot hold a code; *code is still kWsProtocolError here.
    if (data.size() == 1) return kFail;
    unsigned got = (unsigned char)data[0] << 8 | (unsigned char)data[1];
    if (!ValidCloseCode(got)) return kFail;
    if (!ValidUtf8(data.substr(2))) {
      *code = kWsBadText;
      return kFail;
    }
    *code = (uint16_t)got;
    return kClose;
  }
  message_ += data;
  inMessage_ = !fin;
  if (!fin) return kFragment;
  payload->swap(message_);
  // The swap left the caller's old payload in message_, which would otherwise begin the next
  // message.
  message_.clear();
  // Checked on the joined message, as a character may be split between two fragments.
  if (!ValidUtf8(*payload)) {
    *code = kWsBadText;
    return kFail;
  }
  return kText;
}

}  // namespace view
}  // namespace sim
