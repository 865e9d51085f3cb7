// The frame codec alone: every message survives a round trip, and every kind of malformed
// input is named, never crashes and never allocates what the header only claims.
#include "platform/com/codec.h"

#include <gtest/gtest.h>

namespace {

using wire::Message;
using wire::Status;
using wire::Value;

// Turns messages into bytes and back, and checks that the fields survive and that bad input gives
// the expected status. Small builders make values and two dense sample messages, which the round
// trip, prefix and truncation tests share. Bytes written by hand get a correct length in front, so
// that a test can spoil the payload alone. Other tests compare whole frames with literal bytes,
// which catches a layout change made alike in the encoder and the decoder. The tests share no
// state and need no order.
Value V(uint16_t vt, int32_t i = 0) {
  Value v;
  v.vt = vt;
  v.i = i;
  return v;
}
// A null string and an empty one both have no characters, so only the flag tells them apart, and
// it has to survive the trip.
Value S(const std::u16string &s, bool isNull = false) {
  Value v;
  v.vt = VT_BSTR;
  v.str = s;
  v.nullString = isNull;
  return v;
}

// Compares the members a value does not use as well, so those must come back with their defaults.
// Floats are compared exactly, since their bits should travel unchanged. The type id is not
// compared here; the version test checks it.
void ExpectSameValue(const Value &a, const Value &b) {
  EXPECT_EQ(a.vt, b.vt);
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.r4, b.r4);
  EXPECT_EQ(a.r8, b.r8);
  EXPECT_EQ(a.nullString, b.nullString);
  EXPECT_EQ(a.str, b.str);
}

std::vector<uint8_t> Encode(const Message &m) {
  std::vector<uint8_t> out;
  wire::EncodeFrame(m, &out);
  return out;
}

// Without m the decoded message is thrown away and only the status counts. The number of bytes
// used is dropped too, so this suits input that holds a single frame.
Status Decode(const std::vector<uint8_t> &bytes, Message *m = nullptr) {
  Message scratch;
  size_t used = 0;
  return wire::DecodeFrame(bytes.data(), bytes.size(), m ? m : &scratch, &used);
}

Message SampleInvoke() {
  Message m;
  m.kind = wire::kInvoke;
  m.object = 7;
  // A negative id checks that the sign survives.
  m.dispid = -3;
  m.lcid = 0x409;
  m.flags = DISPATCH_PROPERTYPUT;
  m.wantResult = true;
  m.hasArgErr = true;
  m.argErr = 5;
  Value r4 = V(VT_R4);
  // -1.25 has an exact binary form, so the comparison after the trip needs no tolerance.
  r4.r4 = -1.25f;
  Value r8 = V(VT_R8);
  r8.r8 = 6.02e23;
  // Holds the lowest 16-bit and 32-bit integers, an empty string beside a null one, and
  // by-reference forms of an integer, a boolean and a string.
  m.args = {V(VT_EMPTY),
            V(VT_NULL),
            V(VT_I2, -32768),
            V(VT_I4, INT32_MIN),
            r4,
            r8,
            V(VT_BOOL, VARIANT_TRUE),
            S(u"a\0b\U0001F686", false),
            S(u"", false),
            S(u"", true),
            V(VT_ERROR, DISP_E_PARAMNOTFOUND),
            V(VT_BYREF | VT_I4, 41),
            V(VT_BYREF | VT_BOOL, 0),
            S(u"x")};
  // S always makes a plain VT_BSTR, so the last argument is turned into the by-reference form
  // afterwards.
  m.args.back().vt = VT_BYREF | VT_BSTR;
  // Two named arguments against 14 in all. More names than arguments would be refused with
  // kBadCount.
  m.dispids = {DISPID_PROPERTYPUT, 12};
  return m;
}

Message SampleInvokeReply() {
  Message m;
  m.kind = wire::kInvokeReply;
  m.hr = DISP_E_EXCEPTION;
  m.argErr = 2;
  // An object travels as its id, here 9, in the integer member. This type is allowed in a result
  // but not in an argument.
  m.result = V(VT_DISPATCH, 9);
  // Each entry pairs a number with a value. The values carry plain types, without the VT_BYREF bit
  // that the arguments had.
  m.byref = {{3, V(VT_I4, 42)}, {4, V(VT_BOOL, VARIANT_TRUE)}, {5, S(u"", true)}};
  m.hasExcep = true;
  m.excep.wCode = 1001;
  m.excep.helpContext = 77;
  m.excep.scode = E_FAIL;
  m.excep.source = S(u"Src");
  m.excep.description = S(u"d\u00e9sc");
  m.excep.helpFile = S(u"", true);
  return m;
}

TEST(WireCodec, InvokeRoundTripCarriesEveryArgumentType) {
  Message in = SampleInvoke(), out;
  ASSERT_EQ(Decode(Encode(in), &out), Status::kOk);
  EXPECT_EQ(out.kind, in.kind);
  EXPECT_EQ(out.object, in.object);
  EXPECT_EQ(out.dispid, in.dispid);
  EXPECT_EQ(out.lcid, in.lcid);
  EXPECT_EQ(out.flags, in.flags);
  EXPECT_EQ(out.wantResult, in.wantResult);
  EXPECT_EQ(out.hasArgErr, in.hasArgErr);
  EXPECT_EQ(out.argErr, in.argErr);
  EXPECT_EQ(out.dispids, in.dispids);
  // Must stop the test on a mismatch, because the loop indexes both lists by the size of one.
  ASSERT_EQ(out.args.size(), in.args.size());
  for (size_t k = 0; k < in.args.size(); k++) {
    SCOPED_TRACE(k);
    ExpectSameValue(out.args[k], in.args[k]);
  }
}

TEST(WireCodec, InvokeReplyRoundTripCarriesResultByrefAndException) {
  Message in = SampleInvokeReply(), out;
  ASSERT_EQ(Decode(Encode(in), &out), Status::kOk);
  EXPECT_EQ(out.hr, in.hr);
  EXPECT_EQ(out.argErr, in.argErr);
  ExpectSameValue(out.result, in.result);
  ASSERT_EQ(out.byref.size(), in.byref.size());
  for (size_t k = 0; k < in.byref.size(); k++) {
    EXPECT_EQ(out.byref[k].first, in.byref[k].first);
    ExpectSameValue(out.byref[k].second, in.byref[k].second);
  }
  ASSERT_TRUE(out.hasExcep);
  EXPECT_EQ(out.excep.wCode, 1001);
  EXPECT_EQ(out.excep.helpContext, 77u);
  EXPECT_EQ(out.excep.scode, E_FAIL);
  ExpectSameValue(out.excep.source, in.excep.source);
  ExpectSameValue(out.excep.description, in.excep.description);
  ExpectSameValue(out.excep.helpFile, in.excep.helpFile);
}

TEST(WireCodec, SmallMessagesRoundTrip) {
  Message create;
  create.kind = wire::kCreate;
  create.clsid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  // The same message receives each decode in this test, so the fields checked must be replaced and
  // not added to: names left over from before would show up as a longer list.
  Message out;
  ASSERT_EQ(Decode(Encode(create), &out), Status::kOk);
  EXPECT_TRUE(out.clsid == create.clsid);

  Message names;
  names.kind = wire::kNames;
  names.object = 3;
  names.lcid = 0;
  // An empty name in the middle must keep its place, since the list is compared by position.
  names.names = {u"Signal", u"", u"\u00c9tat"};
  ASSERT_EQ(Decode(Encode(names), &out), Status::kOk);
  EXPECT_EQ(out.object, 3u);
  EXPECT_EQ(out.names, names.names);

  Message reply;
  reply.kind = wire::kNamesReply;
  reply.hr = DISP_E_UNKNOWNNAME;
  // A failing reply still carries its whole list, with DISPID_UNKNOWN in the place of the name
  // that was not found.
  reply.dispids = {1, DISPID_UNKNOWN, 3};
  ASSERT_EQ(Decode(Encode(reply), &out), Status::kOk);
  EXPECT_EQ(out.hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(out.dispids, reply.dispids);

  Message created;
  created.kind = wire::kCreated;
  created.hr = S_OK;
  // Close to the top of the range, so an id handled as a signed or shorter number would come back
  // changed.
  created.object = 0xFFFFFFFE;
  ASSERT_EQ(Decode(Encode(created), &out), Status::kOk);
  EXPECT_EQ(out.object, 0xFFFFFFFEu);

  Message release;
  release.kind = wire::kRelease;
  release.object = 11;
  ASSERT_EQ(Decode(Encode(release), &out), Status::kOk);
  EXPECT_EQ(out.object, 11u);
}

// Version 2 adds a u32 type id after the object id of Created and of a VT_DISPATCH value; a
// version 1 frame of the same message has neither, and reads back with no types.
TEST(WireCodec, TypeIdsTravelOnlyInVersionTwo) {
  Message created;
  created.kind = wire::kCreated;
  created.object = 3;
  // Four different bytes, so a wrong byte order shows.
  created.typeId = 0x0A0B0C0D;
  Message reply = SampleInvokeReply();
  reply.result.typeId = 6;
  for (uint8_t version : {wire::kVersion, wire::kTypedVersion}) {
    SCOPED_TRACE(version);
    bool typed = version == wire::kTypedVersion;
    created.version = version;
    reply.version = version;
    std::vector<uint8_t> bytes = Encode(created);
    // Version 1 takes 4 bytes of length, 1 of version, 1 of kind, 4 of hr and 4 of object id, 14
    // in all. The type id adds 4 and makes 18.
    ASSERT_EQ(bytes.size(), typed ? 18u : 14u);
    EXPECT_EQ(bytes[4], version);
    Message out;
    ASSERT_EQ(Decode(bytes, &out), Status::kOk);
    EXPECT_EQ(out.version, version);
    EXPECT_EQ(out.object, 3u);
    // The id is set on the message in both rounds, but version 1 has no room for it, so it reads
    // back as 0.
    EXPECT_EQ(out.typeId, typed ? 0x0A0B0C0Du : 0u);
    if (typed) {
      EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()),
                std::vector<uint8_t>({0x0D, 0x0C, 0x0B, 0x0A}));
    }
    ASSERT_EQ(Decode(Encode(reply), &out), Status::kOk);
    EXPECT_EQ(out.result.vt, VT_DISPATCH);
    EXPECT_EQ(out.result.i, 9);
    EXPECT_EQ(out.result.typeId, typed ? 6u : 0u);
    // The exception follows the result in the frame, so a right description shows that the decoder
    // stepped over exactly the bytes the version adds.
    EXPECT_EQ(out.excep.description.str, reply.excep.description.str);
  }
  // A version 1 reader meets a version 2 frame: refused by its version, never misread.
  created.version = 3;
  // The encoder writes the version it is given, even 3; the refusal comes from the decoder, which
  // knows 1 and 2.
  EXPECT_EQ(Decode(Encode(created)), Status::kBadVersion);
}

TEST(WireCodec, FramesAreLittleEndianAndLengthPrefixed) {
  Message release;
  release.kind = wire::kRelease;
  release.object = 0x11223344;
  // The length is 6: version, kind and the 4 bytes of the object id. It does not count its own 4
  // bytes.
  std::vector<uint8_t> expect = {6,    0,    0,    0,   wire::kVersion, wire::kRelease,
                                 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(Encode(release), expect);
}

TEST(WireCodec, EveryPrefixOfAFrameNeedsMore) {
  std::vector<uint8_t> frame = Encode(SampleInvoke());
  // Starts at 0, so empty input must ask for more as well. A reader can therefore try again after
  // each piece that arrives.
  for (size_t n = 0; n < frame.size(); n++) {
    std::vector<uint8_t> prefix(frame.begin(), frame.begin() + n);
    EXPECT_EQ(Decode(prefix), Status::kNeedMore) << n;
  }
}

// A payload cut anywhere inside its fields, with a header that agrees with the cut.
TEST(WireCodec, EveryTruncatedPayloadIsRefused) {
  for (const Message &m : {SampleInvoke(), SampleInvokeReply()}) {
    std::vector<uint8_t> frame = Encode(m);
    // Stops while one payload byte is left; the empty payload has its own case among the malformed
    // frames.
    for (size_t cut = 1; cut + wire::kHeaderSize < frame.size(); cut++) {
      std::vector<uint8_t> bytes(frame.begin(), frame.end() - cut);
      uint32_t n = static_cast<uint32_t>(bytes.size() - wire::kHeaderSize);
      // Writes the shortened length back, lowest byte first. With the old length every cut would
      // only read as an unfinished frame.
      for (int k = 0; k < 4; k++) bytes[k] = (n >> (8 * k)) & 0xFF;
      Status s = Decode(bytes);
      EXPECT_NE(s, Status::kOk) << cut;
      // The header says the frame is complete, so asking for more would leave a reader waiting for
      // bytes that never come. Which error is given may depend on where the cut falls, so none is
      // named.
      EXPECT_NE(s, Status::kNeedMore) << cut;
    }
  }
}

// Puts the true length before the payload, lowest byte first: 6 bytes of payload get 06 00 00 00.
std::vector<uint8_t> Frame(std::vector<uint8_t> payload) {
  std::vector<uint8_t> f;
  uint32_t n = static_cast<uint32_t>(payload.size());
  for (int k = 0; k < 4; k++) f.push_back((n >> (8 * k)) & 0xFF);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

TEST(WireCodec, MalformedFramesAreNamed) {
  const uint8_t v = wire::kVersion;
  // An invoke of object 1, dispid 0, lcid 0, flags 1, options 0, argErr 0, then args.
  std::vector<uint8_t> invokeHead = {
      v, wire::kInvoke, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  // The fixed head is 21 bytes long, so rest begins with the argument count. The head is copied
  // for each case and stays as it was.
  auto invokeWith = [&](std::vector<uint8_t> rest) {
    std::vector<uint8_t> p = invokeHead;
    p.insert(p.end(), rest.begin(), rest.end());
    return Frame(p);
  };
  // Each frame has a right length, so the fault lies in the payload. The VT_DATE case, for
  // instance, goes on with 8 bytes of value and 4 for the named count, so only the type is wrong.
  // The argument count case claims 0x7FFFFFFF arguments with nothing behind it, and the string
  // case a length of 0x0FFFFFF0. The bytes 3 and 0x40 in the last case make 0x4003, VT_BYREF with
  // VT_I4.
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    Status status;
  } cases[] = {
      {"unknown kind", Frame({v, 0x55}), Status::kUnknownKind},
      {"unknown version", Frame({9, wire::kRelease, 1, 0, 0, 0}), Status::kBadVersion},
      {"no kind", Frame({v}), Status::kTruncated},
      {"empty payload", Frame({}), Status::kTruncated},
      {"release cut short", Frame({v, wire::kRelease, 1, 0}), Status::kTruncated},
      {"trailing byte", Frame({v, wire::kRelease, 1, 0, 0, 0, 0}), Status::kTrailing},
      {"VT_DATE argument", invokeWith({1, 0, 0, 0, VT_DATE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       Status::kBadVarType},
      {"VT_DISPATCH argument", invokeWith({1, 0, 0, 0, VT_DISPATCH, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
       Status::kBadVarType},
      {"named beyond arguments", invokeWith({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
       Status::kBadCount},
      {"argument count past the end", invokeWith({0xFF, 0xFF, 0xFF, 0x7F}), Status::kTruncated},
      {"string length past the end", invokeWith({1, 0, 0, 0, VT_BSTR, 0, 0xF0, 0xFF, 0xFF, 0x0F}),
       Status::kTruncated},
      {"null name",
       Frame({v, wire::kNames, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
       Status::kTruncated},
      {"VT_BYREF result",
       Frame({v, wire::kInvokeReply, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       Status::kBadVarType},
  };
  for (const Case &c : cases) EXPECT_EQ(Decode(c.bytes), c.status) << c.what;
}

TEST(WireCodec, OversizeIsRefusedFromTheHeaderAlone) {
  uint32_t n = wire::kMaxPayload + 1;
  std::vector<uint8_t> header = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                 static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  EXPECT_EQ(Decode(header), Status::kOversize);
  EXPECT_EQ(Decode({0xFF, 0xFF, 0xFF, 0xFF}), Status::kOversize);
  size_t frameLen = 0;
  std::vector<uint8_t> atLimit = {0, 0, 0, 0x20};  // exactly the limit, 512 MiB, is allowed
  EXPECT_EQ(wire::FrameLength(atLimit.data(), atLimit.size(), &frameLen), Status::kOk);
  EXPECT_EQ(frameLen, wire::kHeaderSize + wire::kMaxPayload);
}

// A frame whose payload would pass the limit is never made: nothing is appended, so what the
// buffer held before (other frames) stays whole.
TEST(WireCodec, EncodingRefusesAPayloadOverTheLimit) {
  wire::Message m;
  m.kind = wire::kInvokeReply;
  m.result.vt = VT_BSTR;
  m.result.str.assign(100, u'x');
  const size_t payload = 2 + 4 + 4 + (2 + 4 + 200) + 4 + 1;  // docs/wire-protocol.md
  struct Case {
    size_t limit;
    bool made;
  } cases[] = {{payload, true}, {payload - 1, false}, {payload + 1, true}};
  for (const Case &c : cases) {
    std::vector<uint8_t> out = {7, 7};
    EXPECT_EQ(wire::EncodeFrame(m, &out, c.limit), c.made) << c.limit;
    if (!c.made) {
      EXPECT_EQ(out, (std::vector<uint8_t>{7, 7})) << c.limit;
      continue;
    }
    ASSERT_EQ(out.size(), 2 + wire::kHeaderSize + payload) << c.limit;
    wire::Message back;
    size_t used = 0;
    EXPECT_EQ(wire::DecodeFrame(out.data() + 2, out.size() - 2, &back, &used), Status::kOk);
    EXPECT_EQ(back.result.str, m.result.str);
  }
}

TEST(WireCodec, TypesAllowedByPosition) {
  EXPECT_TRUE(wire::ArgTypeAllowed(VT_BYREF | VT_I4));
  EXPECT_FALSE(wire::ArgTypeAllowed(VT_DISPATCH));
  EXPECT_FALSE(wire::ArgTypeAllowed(VT_UNKNOWN));
  // By reference is not open to every type: the integer above is allowed and the double is not.
  EXPECT_FALSE(wire::ArgTypeAllowed(VT_BYREF | VT_R8));
  EXPECT_TRUE(wire::ResultTypeAllowed(VT_DISPATCH));
  EXPECT_FALSE(wire::ResultTypeAllowed(VT_BYREF | VT_I4));
  EXPECT_FALSE(wire::ResultTypeAllowed(VT_DATE));
}

}  // namespace

namespace {

// The example in docs/wire-protocol.md, byte for byte.
TEST(WireCodec, DocumentedExample) {
  Message call;
  call.kind = wire::kInvoke;
  call.object = 1;
  call.dispid = 1;
  call.flags = DISPATCH_METHOD;
  call.wantResult = true;
  // COM lists arguments last first, so this is a call with 40 and then 2.
  call.args = {V(VT_I4, 2), V(VT_I4, 40)};
  // Length 41 is the 21-byte head, 4 for the count, 6 for each of the two arguments and 4 for the
  // named count.
  std::vector<uint8_t> request = {
      0x29, 0,
      0,    0,              // length 41
      1,    wire::kInvoke,  //
      1,    0,
      0,    0,  // object 1
      1,    0,
      0,    0,  // dispid 1
      0,    0,
      0,    0,  // lcid 0
      1,    0,  // DISPATCH_METHOD
      1,        // wants a result
      0,    0,
      0,    0,  // argErr 0
      2,    0,
      0,    0,  // two arguments
      3,    0,
      2,    0,
      0,    0,  // rgvarg[0] VT_I4 2
      3,    0,
      0x28, 0,
      0,    0,  // rgvarg[1] VT_I4 40
      0,    0,
      0,    0,  // no named arguments
  };
  EXPECT_EQ(Encode(call), request);

  Message reply;
  reply.kind = wire::kInvokeReply;
  reply.result = V(VT_I4, 42);
  // Length 21 is version and kind, 4 for hr, 4 for argErr, 6 for the result, 4 for the
  // by-reference count and 1 for the exception flag.
  std::vector<uint8_t> answer = {
      0x15, 0,
      0,    0,                   // length 21
      1,    wire::kInvokeReply,  //
      0,    0,
      0,    0,  // S_OK
      0,    0,
      0,    0,  // argErr 0
      3,    0,
      0x2A, 0,
      0,    0,  // VT_I4 42
      0,    0,
      0,    0,  // no by-reference values
      0,        // no exception
  };
  EXPECT_EQ(Encode(reply), answer);
}

}  // namespace
