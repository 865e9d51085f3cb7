// The request heads the view's server reads.
#include "sim/view/http.h"

#include <gtest/gtest.h>

namespace {

using sim::view::HeadStatus;
using sim::view::HttpRequest;

// Runs ParseHead on complete, partial and broken request heads and checks the status it returns,
// the fields it fills in and the reason it gives. The input is whatever has been received so far,
// so it may stop before the blank line or run on into the body. Every call has a limit of 8192
// bytes.
TEST(HttpHead, AWholeHeadIsReadWithItsFields) {
  HttpRequest req;
  size_t bytes = 0;
  std::string why;
  // The declared length of 18 is that of "Signal 12 Initiate": 6 + 1 + 2 + 1 + 8.
  const std::string head =
      "POST /abc/action?x=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\ncontent-length: 18\r\n"
      "Connection: keep-alive, Upgrade\r\n\r\n";
  ASSERT_EQ(sim::view::ParseHead(head + "Signal 12 Initiate", 8192, &req, &bytes, &why),
            HeadStatus::kDone)
      << why;
  // Only the head is counted, blank line included, so the body starts at this offset of the input.
  EXPECT_EQ(bytes, head.size());
  EXPECT_EQ(req.method, "POST");
  // The query "?x=1" is cut off the path.
  EXPECT_EQ(req.path, "/abc/action");
  EXPECT_STREQ(req.Header("HOST"), "127.0.0.1:80");
  EXPECT_EQ(req.contentLength, 18);
  // The field's value is taken as a comma-separated list and matched without regard to case, so
  // "Upgrade" is found behind "keep-alive".
  EXPECT_TRUE(req.HasToken("Connection", "upgrade"));
  EXPECT_FALSE(req.HasToken("Connection", "close"));
  EXPECT_EQ(req.Header("Origin"), nullptr);
}

TEST(HttpHead, WhatIsNotAHeadOrTooMuchIsRefused) {
  const struct {
    std::string in;
    HeadStatus status;
    const char *why;
  } kCases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n", HeadStatus::kIncomplete, ""},
      {"GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'), HeadStatus::kTooLarge, ""},
      {"GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", HeadStatus::kTooLarge, ""},
      {"GET /\r\n\r\n", HeadStatus::kBad, "a malformed request line"},
      {"GET x HTTP/1.1\r\n\r\n", HeadStatus::kBad, "a malformed request line"},
      {"GET / HTTP/2\r\n\r\n", HeadStatus::kBad, "a malformed request line"},
      {"G(T / HTTP/1.1\r\n\r\n", HeadStatus::kBad, "a malformed request line"},
      {std::string("GET /secret") + '\0' + "/x HTTP/1.1\r\n\r\n", HeadStatus::kBad,
       "a malformed request line"},
      {"GET /a\x7f HTTP/1.1\r\n\r\n", HeadStatus::kBad, "a malformed request line"},
      // Lines ended by LF alone: refused as soon as one has come, not when time runs out.
      {"GET / HTTP/1.1\nHost: x\n\n", HeadStatus::kBad, "a line ended by LF alone"},
      {"GET / HTTP/1.1\n", HeadStatus::kBad, "a line ended by LF alone"},
      {"GET / HTTP/1.1\r\nHost: x\n\r\n", HeadStatus::kBad, "a line ended by LF alone"},
      {"GET / HTTP/1.1\r\nno colon\r\n\r\n", HeadStatus::kBad, "a malformed header field"},
      {"GET / HTTP/1.1\r\n folded: x\r\n\r\n", HeadStatus::kBad, "a malformed header field"},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", HeadStatus::kBad, "more than one Host"},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 18\r\n\r\n", HeadStatus::kBad,
       "more than one Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HeadStatus::kBad,
       "a malformed Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", HeadStatus::kBad,
       "a malformed Content-Length"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HeadStatus::kBad,
       "a body in chunks; send a Content-Length"},
  };
  for (const auto &c : kCases) {
    HttpRequest req;
    size_t bytes = 0;
    std::string why;
    EXPECT_EQ(sim::view::ParseHead(c.in, 8192, &req, &bytes, &why), c.status) << c.in;
    if (c.status == HeadStatus::kBad) {
      EXPECT_EQ(why, c.why) << c.in;
    }
  }
}

}  // namespace
