// Frame codec. Every length and count is checked against the bytes that remain before use.
#include "platform/com/codec.h"

#include <cstring>

namespace wire {
namespace {

// Appends fields to a vector it does not own, low byte first whatever the host's byte order: U16
// of 0x1234 adds 34 then 12.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t> *out) : out_(out) {}
  void U8(uint8_t v) { out_->push_back(v); }
  void U16(uint16_t v) {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    for (int s = 0; s < 32; s += 8) U8((v >> s) & 0xFF);
  }
  void U64(uint64_t v) {
    for (int s = 0; s < 64; s += 8) U8((v >> s) & 0xFF);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // The length is in 16-bit units, not bytes, and no terminator follows.
  void Str(const std::u16string &s) {
    U32(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) U16(c);
  }
  void NullableStr(bool isNull, const std::u16string &s) {
    // A null string is the marker alone; an empty one is a length of 0, so the two stay distinct
    // on the wire.
    if (isNull) {
      U32(kNullString);
      return;
    }
    Str(s);
  }

 private:
  std::vector<uint8_t> *out_;
};

// Reads fields from a borrowed buffer with an error that sticks: after the first failure each read
// returns 0 and moves nothing. Callers can therefore read several fields in a row and check ok()
// once, as long as they do not act on the values in between.
class Reader {
 public:
  Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return status_ == Status::kOk; }
  Status status() const { return status_; }
  size_t left() const { return n_ - pos_; }
  void Fail(Status s) {
    // Keeps the first failure, which names the real cause; later ones are only its consequences.
    if (ok()) status_ = s;
  }
  bool Need(size_t k) {
    if (!ok()) return false;
    // Compares with what is left rather than adding k to the position, so a large k cannot wrap
    // around.
    if (left() < k) {
      Fail(Status::kTruncated);
      return false;
    }
    return true;
  }
  uint8_t U8() {
    if (!Need(1)) return 0;
    return p_[pos_++];
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    // Starts at the highest byte, so 78 56 34 12 becomes 0x12345678.
    for (int k = 3; k >= 0; k--) v = (v << 8) | p_[pos_ + k];
    pos_ += 4;
    return v;
  }
  uint64_t U64() {
    if (!Need(8)) return 0;
    uint64_t v = 0;
    for (int k = 7; k >= 0; k--) v = (v << 8) | p_[pos_ + k];
    pos_ += 8;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // A count of items each at least minSize bytes long, refused when they cannot fit.
  uint32_t Count(size_t minSize) {
    uint32_t c = U32();
    // The product is taken in 64 bits: a count of 0x40000000 with minSize 4 would wrap to 0 in 32
    // bits and pass.
    if (ok() && static_cast<uint64_t>(c) * minSize > left()) {
      Fail(Status::kTruncated);
      return 0;
    }
    return c;
  }
  void Str(bool allowNull, bool *isNull, std::u16string *s) {
    uint32_t c = U32();
    if (!ok()) return;
    // The marker must be recognised before the size test, which would reject it as a huge length.
    // isNull is only ever set to true here, so callers pass a flag that starts false.
    if (c == kNullString) {
      if (!allowNull) Fail(Status::kTruncated);
      if (isNull) *isNull = true;
      return;
    }
    // Checked before the resize, so a short frame cannot demand a large allocation.
    if (static_cast<uint64_t>(c) * 2 > left()) {
      Fail(Status::kTruncated);
      return;
    }
    s->resize(c);
    for (uint32_t k = 0; k < c; k++) (*s)[k] = U16();
  }

 private:
  const uint8_t *p_;
  size_t n_;
  size_t pos_ = 0;
  Status status_ = Status::kOk;
};

// The place a value holds in a message, which decides the types it may have: an Invoke argument,
// the result, or the new value of a by-reference argument.
enum class Slot { kArg, kResult, kBack };

// Base types every slot may carry.
bool ScalarType(uint16_t vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_ERROR:
      return true;
    default:
      return false;
  }
}

bool ByrefType(uint16_t vt) {
  return vt == (VT_BYREF | VT_I4) || vt == (VT_BYREF | VT_BOOL) || vt == (VT_BYREF | VT_BSTR);
}

// The types of ByrefType without the VT_BYREF bit, since a value sent back travels plain.
bool BackType(uint16_t vt) { return vt == VT_I4 || vt == VT_BOOL || vt == VT_BSTR; }

bool Allowed(Slot slot, uint16_t vt) {
  switch (slot) {
    case Slot::kArg:
      return ScalarType(vt) || ByrefType(vt);
    case Slot::kResult:
      // Objects may travel only as results; VT_DISPATCH as an argument is refused.
      return ScalarType(vt) || vt == VT_DISPATCH;
    case Slot::kBack:
      return BackType(vt);
  }
  return false;
}

void PutValue(Writer &w, uint8_t version, const Value &v) {
  w.U16(v.vt);
  // A by-reference argument has the same body as the plain type; only the type tag written above
  // keeps the bit. The type is not checked here, so an unlisted one is written with no body.
  switch (v.vt & ~VT_BYREF) {
    case VT_I2:
    case VT_BOOL:
      w.U16(static_cast<uint16_t>(v.i));
      break;
    case VT_I4:
    case VT_ERROR:
      w.I32(v.i);
      break;
    case VT_DISPATCH:
      w.I32(v.i);
      // The type id exists only from kTypedVersion on. GetValue makes the same test, so both sides
      // must go by the version in the frame.
      if (version >= kTypedVersion) w.U32(v.typeId);
      break;
    case VT_R4: {
      uint32_t bits;
      std::memcpy(&bits, &v.r4, 4);
      w.U32(bits);
      break;
    }
    case VT_R8: {
      uint64_t bits;
      std::memcpy(&bits, &v.r8, 8);
      w.U64(bits);
      break;
    }
    case VT_BSTR:
      w.NullableStr(v.nullString, v.str);
      break;
    default:  // VT_EMPTY, VT_NULL: no body
      break;
  }
}

void GetValue(Reader &r, uint8_t version, Slot slot, Value *v) {
  v->vt = r.U16();
  if (!r.ok()) return;
  // Must come before the body is read: the body's length follows from the type, so after an
  // unwelcome type the next field cannot be found.
  if (!Allowed(slot, v->vt)) {
    r.Fail(Status::kBadVarType);
    return;
  }
  switch (v->vt & ~VT_BYREF) {
    case VT_I2:
    case VT_BOOL:
      // The cast restores the sign: a VT_BOOL of -1 travels as 0xFFFF and comes back as -1, not
      // 65535.
      v->i = static_cast<int16_t>(r.U16());
      break;
    case VT_I4:
    case VT_ERROR:
      v->i = r.I32();
      break;
    case VT_DISPATCH:
      v->i = r.I32();
      if (version >= kTypedVersion) v->typeId = r.U32();
      break;
    case VT_R4: {
      uint32_t bits = r.U32();
      std::memcpy(&v->r4, &bits, 4);
      break;
    }
    case VT_R8: {
      uint64_t bits = r.U64();
      std::memcpy(&v->r8, &bits, 8);
      break;
    }
    case VT_BSTR:
      r.Str(true, &v->nullString, &v->str);
      break;
    default:
      break;
  }
}

// Takes 16 bytes: the first three members as little-endian numbers, then the eight bytes of Data4
// in their own order.
void PutGuid(Writer &w, const GUID &g) {
  w.U32(g.Data1);
  w.U16(g.Data2);
  w.U16(g.Data3);
  for (BYTE b : g.Data4) w.U8(b);
}

void GetGuid(Reader &r, GUID *g) {
  g->Data1 = r.U32();
  g->Data2 = r.U16();
  g->Data3 = r.U16();
  for (BYTE &b : g->Data4) b = r.U8();
}

// Field order and widths must match GetBody case by case; a field added to one alone shifts all
// that follow it.
void PutBody(Writer &w, const Message &m) {
  switch (m.kind) {
    case kCreate:
      PutGuid(w, m.clsid);
      break;
    case kNames:
      w.U32(m.object);
      w.U32(m.lcid);
      w.U32(static_cast<uint32_t>(m.names.size()));
      for (const auto &n : m.names) w.Str(n);
      break;
    case kInvoke:
      w.U32(m.object);
      w.I32(m.dispid);
      w.U32(m.lcid);
      w.U16(m.flags);
      // Bit 0 asks for a result and bit 1 says the caller takes argErr, so both together give 3.
      // The reader ignores the other bits.
      w.U8((m.wantResult ? 1 : 0) | (m.hasArgErr ? 2 : 0));
      w.U32(m.argErr);
      w.U32(static_cast<uint32_t>(m.args.size()));
      for (const auto &a : m.args) PutValue(w, m.version, a);
      w.U32(static_cast<uint32_t>(m.dispids.size()));
      for (int32_t d : m.dispids) w.I32(d);
      break;
    case kRelease:
      w.U32(m.object);
      break;
    case kCreated:
      w.I32(m.hr);
      w.U32(m.object);
      if (m.version >= kTypedVersion) w.U32(m.typeId);
      break;
    case kNamesReply:
      w.I32(m.hr);
      w.U32(static_cast<uint32_t>(m.dispids.size()));
      for (int32_t d : m.dispids) w.I32(d);
      break;
    case kInvokeReply:
      w.I32(m.hr);
      w.U32(m.argErr);
      PutValue(w, m.version, m.result);
      w.U32(static_cast<uint32_t>(m.byref.size()));
      for (const auto &b : m.byref) {
        w.U32(b.first);
        PutValue(w, m.version, b.second);
      }
      w.U8(m.hasExcep ? 1 : 0);
      if (m.hasExcep) {
        w.U16(m.excep.wCode);
        w.U32(m.excep.helpContext);
        w.I32(m.excep.scode);
        w.NullableStr(m.excep.source.nullString, m.excep.source.str);
        w.NullableStr(m.excep.description.nullString, m.excep.description.str);
        w.NullableStr(m.excep.helpFile.nullString, m.excep.helpFile.str);
      }
      break;
    default:
      break;
  }
}

void GetExcepString(Reader &r, Value *v) {
  v->vt = VT_BSTR;
  r.Str(true, &v->nullString, &v->str);
}

void GetBody(Reader &r, Message *m) {
  switch (m->kind) {
    case kCreate:
      GetGuid(r, &m->clsid);
      break;
    case kNames: {
      m->object = r.U32();
      m->lcid = r.U32();
      // A name takes at least the 4 bytes of its length, which bounds the count before the loop
      // adds entries.
      uint32_t n = r.Count(4);
      for (uint32_t k = 0; k < n && r.ok(); k++) {
        m->names.emplace_back();
        r.Str(false, nullptr, &m->names.back());
      }
      break;
    }
    case kInvoke: {
      m->object = r.U32();
      m->dispid = r.I32();
      m->lcid = r.U32();
      m->flags = r.U16();
      uint8_t options = r.U8();
      m->wantResult = (options & 1) != 0;
      m->hasArgErr = (options & 2) != 0;
      m->argErr = r.U32();
      // Two bytes is the least an argument can take: VT_EMPTY is a type tag with no body.
      uint32_t n = r.Count(2);
      for (uint32_t k = 0; k < n && r.ok(); k++) {
        m->args.emplace_back();
        GetValue(r, m->version, Slot::kArg, &m->args.back());
      }
      uint32_t named = r.Count(4);
      // Named arguments are part of the arguments, so 2 arguments with 3 names are refused even
      // when the bytes fit.
      if (r.ok() && named > n) r.Fail(Status::kBadCount);
      for (uint32_t k = 0; k < named && r.ok(); k++) m->dispids.push_back(r.I32());
      break;
    }
    case kRelease:
      m->object = r.U32();
      break;
    case kCreated:
      m->hr = r.I32();
      m->object = r.U32();
      if (m->version >= kTypedVersion) m->typeId = r.U32();
      break;
    case kNamesReply: {
      m->hr = r.I32();
      uint32_t n = r.Count(4);
      for (uint32_t k = 0; k < n && r.ok(); k++) m->dispids.push_back(r.I32());
      break;
    }
    case kInvokeReply: {
      m->hr = r.I32();
      m->argErr = r.U32();
      GetValue(r, m->version, Slot::kResult, &m->result);
      // At least 6 bytes each: 4 for the argument index and 2 for the type tag.
      uint32_t n = r.Count(6);
      for (uint32_t k = 0; k < n && r.ok(); k++) {
        std::pair<uint32_t, Value> b;
        b.first = r.U32();
        GetValue(r, m->version, Slot::kBack, &b.second);
        m->byref.push_back(b);
      }
      m->hasExcep = r.U8() != 0;
      if (m->hasExcep) {
        m->excep.wCode = r.U16();
        m->excep.helpContext = r.U32();
        m->excep.scode = r.I32();
        GetExcepString(r, &m->excep.source);
        GetExcepString(r, &m->excep.description);
        GetExcepString(r, &m->excep.helpFile);
      }
      break;
    }
    default:
      r.Fail(Status::kUnknownKind);
      break;
  }
}

}  // namespace

const char *StatusText(Status s) {
  // Indexed by the numeric value of Status, so the texts must stay in the order of the
  // enumerators, and a new status needs its text at the same place.
  static const char *const kTexts[] = {"ok",
                                       "incomplete frame",
                                       "frame over the size limit",
                                       "unknown protocol version",
                                       "unknown message kind",
                                       "truncated message",
                                       "bad variant type",
                                       "bad count",
                                       "trailing bytes after the message"};
  return kTexts[static_cast<int>(s)];
}

bool ArgTypeAllowed(uint16_t vt) { return Allowed(Slot::kArg, vt); }
bool ResultTypeAllowed(uint16_t vt) { return Allowed(Slot::kResult, vt); }

bool EncodeFrame(const Message &msg, std::vector<uint8_t> *out, size_t limit) {
  size_t start = out->size();
  Writer w(out);
  w.U32(0);  // patched below
  w.U8(msg.version);
  w.U8(msg.kind);
  PutBody(w, msg);
  size_t payload = out->size() - start - kHeaderSize;
  if (payload > limit || payload > kMaxPayload) {
    out->resize(start);
    return false;
  }
  uint32_t n = static_cast<uint32_t>(payload);
  for (int k = 0; k < 4; k++) (*out)[start + k] = (n >> (8 * k)) & 0xFF;
  return true;
}

Status FrameLength(const uint8_t *data, size_t len, size_t *frameLen) {
  if (len < kHeaderSize) return Status::kNeedMore;
  // The top byte is widened to unsigned first, because shifting a value of 0x80 or more by 24
  // would overflow an int.
  uint32_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
  // Needs only the header, so an oversized frame is refused without waiting for its payload.
  if (n > kMaxPayload) return Status::kOversize;
  if (n < 2) return Status::kTruncated;
  *frameLen = kHeaderSize + n;
  return Status::kOk;
}

Status DecodeFrame(const uint8_t *data, size_t len, Message *msg, size_t *used) {
  size_t frameLen = 0;
  Status s = FrameLength(data, len, &frameLen);
  if (s != Status::kOk) return s;
  // Nothing past the header is looked at until the whole frame is there. msg and used are still
  // untouched, so the caller can add bytes and try again.
  if (len < frameLen) return Status::kNeedMore;
  const uint8_t *p = data + kHeaderSize;
  if (p[0] != kVersion && p[0] != kTypedVersion) return Status::kBadVersion;
  *msg = Message();
  msg->version = p[0];
  msg->kind = p[1];
  // The reader sees this frame's body only: for a payload of 6 it gets 4 bytes, and it cannot run
  // into a following frame.
  Reader r(p + 2, frameLen - kHeaderSize - 2);
  GetBody(r, msg);
  // Tested before the trailing bytes, since a failed read usually leaves some over and would be
  // misreported. On either error msg may be partly filled, while used is left alone.
  if (!r.ok()) return r.status();
  if (r.left() != 0) return Status::kTrailing;
  *used = frameLen;
  return Status::kOk;
}

}  // namespace wire
