// The frame codec of the local-server transport: plain values in, bytes out, and back. It
// knows nothing of sockets, BSTRs or objects, so it can be tested and fuzzed on its own.
// docs/wire-protocol.md describes every byte.
#ifndef PLATFORM_COM_CODEC_H
#define PLATFORM_COM_CODEC_H

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wire {

const uint8_t kVersion = 1;       // the base version every peer speaks
const uint8_t kTypedVersion = 2;  // adds the type id of every object handed out
const size_t kHeaderSize = 4;     // the little-endian payload length
// The largest payload, in both directions: it covers the largest answer a simulator gives for
// a layout at its size limit (its snapshot, about 270 MB as UTF-16 at worst). A receiver checks
// a frame's declared length against it before it allocates, and grows its buffer only as bytes
// arrive, so a peer that declares a huge frame holds little more than it has sent.
const uint32_t kMaxPayload = 512u << 20;
const uint32_t kNullString = 0xFFFFFFFFu;  // string length of a null BSTR

enum Kind : uint8_t {
  kCreate = 0x01,       // client: make an instance of a class
  kNames = 0x02,        // client: GetIDsOfNames
  kInvoke = 0x03,       // client: Invoke
  kRelease = 0x04,      // client: drop an object id (no reply)
  kCreated = 0x81,      // server: answer to kCreate
  kNamesReply = 0x82,   // server: answer to kNames
  kInvokeReply = 0x83,  // server: answer to kInvoke
};

// A marshalled VARIANT: a value, never a resource. Objects travel as ids (0: no object).
struct Value {
  uint16_t vt = VT_EMPTY;
  int32_t i = 0;            // VT_I2, VT_I4, VT_BOOL, VT_ERROR, the object id of VT_DISPATCH
  uint32_t typeId = 0;      // VT_DISPATCH in a version 2 frame: the object's type (0: none)
  float r4 = 0;             // VT_R4
  double r8 = 0;            // VT_R8
  bool nullString = false;  // VT_BSTR: a null BSTR, distinct from an empty one
  std::u16string str;       // VT_BSTR
};

struct Excep {
  uint16_t wCode = 0;
  uint32_t helpContext = 0;
  int32_t scode = 0;
  Value source, description, helpFile;  // each VT_BSTR
};

// One message of any kind; each kind uses the fields its comment in the document names.
struct Message {
  uint8_t version = kVersion;  // of the frame: decides the bodies of kCreated and VT_DISPATCH
  uint8_t kind = 0;
  GUID clsid = {};                    // kCreate
  uint32_t object = 0;                // kNames, kInvoke, kRelease, kCreated
  uint32_t typeId = 0;                // kCreated, version 2: the object's type (0: none)
  HRESULT hr = S_OK;                  // replies
  uint32_t lcid = 0;                  // kNames, kInvoke
  std::vector<std::u16string> names;  // kNames
  std::vector<int32_t> dispids;       // kNamesReply; kInvoke: the named argument ids
  int32_t dispid = 0;                 // kInvoke
  uint16_t flags = 0;                 // kInvoke
  bool wantResult = false;            // kInvoke
  bool hasArgErr = false;             // kInvoke
  uint32_t argErr = 0;                // kInvoke, kInvokeReply
  std::vector<Value> args;            // kInvoke, in DISPPARAMS order (last argument first)
  Value result;                       // kInvokeReply
  std::vector<std::pair<uint32_t, Value>> byref;  // kInvokeReply: argument index, new value
  bool hasExcep = false;                          // kInvokeReply
  Excep excep;                                    // kInvokeReply
};

enum class Status {
  kOk,
  kNeedMore,  // not a whole frame yet
  kOversize,  // declared payload over kMaxPayload
  kBadVersion,
  kUnknownKind,
  kTruncated,   // the payload ends inside a field
  kBadVarType,  // a VARIANT type the message may not carry
  kBadCount,    // a count that cannot fit, or named arguments beyond the arguments
  kTrailing,    // bytes left over after the last field
};

const char *StatusText(Status s);

// Whether a VARIANT type may travel as an argument / as a result.
bool ArgTypeAllowed(uint16_t vt);
bool ResultTypeAllowed(uint16_t vt);

// Appends one whole frame (header and payload) for msg to out. False, with out as it was, when
// the payload would be over `limit`: no peer would take the frame.
bool EncodeFrame(const Message &msg, std::vector<uint8_t> *out, size_t limit = kMaxPayload);

// Decodes the frame at the front of data. kOk: *msg filled, *used = bytes of the frame.
// kNeedMore: the bytes so far are a valid beginning (the length, once present, is within the
// limit). Anything else: the stream is malformed. Pure: no state, no allocation beyond msg.
Status DecodeFrame(const uint8_t *data, size_t len, Message *msg, size_t *used);

// Reads only the header: kNeedMore, kOversize, kTruncated (payload too short for the version
// and kind) or kOk with *frameLen = header + payload.
Status FrameLength(const uint8_t *data, size_t len, size_t *frameLen);

}  // namespace wire

#endif
