#include "sim/view/http.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace view {

namespace {

bool IsToken(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c <= ' ' || c >= 127 || strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  return true;
}

std::string Trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b + 1 - a);
}

// Fields that a request may carry at most once: two of them could be read two ways.
const char *const kSingle[] = {"Host",    "Content-Length",    "Origin",
                               "Upgrade", "Sec-WebSocket-Key", "Sec-WebSocket-Version"};

}  // namespace

// The pointer leads into this request's own strings, so it lasts only while headers is unchanged.
// The first match wins.
const char *HttpRequest::Header(const char *name) const {
  for (const auto &h : headers)
    if (strcasecmp(h.first.c_str(), name) == 0) return h.second.c_str();
  return nullptr;
}

bool HttpRequest::HasToken(const char *name, const char *token) const {
  for (const auto &h : headers) {
    if (strcasecmp(h.first.c_str(), name) != 0) continue;
    size_t at = 0;
    // For "keep-alive, Upgrade" the comma is at 10, so the second piece starts at 11 and is
    // trimmed. The last piece sets at to size + 1, which ends the loop.
    while (at <= h.second.size()) {
      size_t comma = h.second.find(',', at);
      if (comma == std::string::npos) comma = h.second.size();
      if (strcasecmp(Trim(h.second.substr(at, comma - at)).c_str(), token) == 0) return true;
      at = comma + 1;
    }
  }
  return false;
}

HeadStatus ParseHead(const std::string &in, size_t maxBytes, HttpRequest *req, size_t *headBytes,
                     std::string *why) {
  size_t end = in.find("\r\n\r\n");
  // A line ended by LF alone would never end the head: refused at once, not at the deadline.
  size_t scanned = end == std::string::npos ? std::min(in.size(), maxBytes) : end;
  for (size_t at = in.find('\n'); at < scanned; at = in.find('\n', at + 1))
    if (at == 0 || in[at - 1] != '\r') {
      *why = "a line ended by LF alone";
      return HeadStatus::kBad;
    }
  if (end == std::string::npos || end + 4 > maxBytes)
    return in.size() >= maxBytes ? HeadStatus::kTooLarge : HeadStatus::kIncomplete;
  *headBytes = end + 4;
  *req = HttpRequest();
  std::vector<std::string> lines;
  for (size_t at = 0; at < end + 2;) {
    size_t nl = in.find("\r\n", at);
    lines.push_back(in.substr(at, nl - at));
    at = nl + 2;
  }
  // METHOD SP TARGET SP HTTP/1.x
  const std::string &first = lines[0];
  size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  *why = "a malformed request line";
  if (sp1 == std::string::npos || sp1 == sp2) return HeadStatus::kBad;
  req->method = first.substr(0, sp1);
  std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string version = first.substr(sp2 + 1);
  bool control = false;  // a NUL or another control character, which no check must stop at
  for (char c : target) control = control || (unsigned char)c < 0x21 || c == 0x7F;
  if (!IsToken(req->method) || target.empty() || target[0] != '/' || control ||
      (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return HeadStatus::kBad;
  req->path = target.substr(0, target.find('?'));
  for (size_t i = 1; i < lines.size(); i++) {
    const std::string &line = lines[i];
    size_t colon = line.find(':');
    *why = "a malformed header field";
    if (colon == std::string::npos || !IsToken(line.substr(0, colon))) return HeadStatus::kBad;
    std::string value = Trim(line.substr(colon + 1));
    for (char c : value)
      if ((unsigned char)c < ' ' && c != '\t') return HeadStatus::kBad;
    req->headers.push_back({line.substr(0, colon), value});
  }
  for (const char *name : kSingle) {
    int n = 0;
    for (const auto &h : req->headers) n += strcasecmp(h.first.c_str(), name) == 0;
    *why = std::string("more than one ") + name;
    if (n > 1) return HeadStatus::kBad;
  }
  *why = "a body in chunks; send a Content-Length";
  if (req->Header("Transfer-Encoding")) return HeadStatus::kBad;
  if (const char *cl = req->Header("Content-Length")) {
    *why = "a malformed Content-Length";
    size_t n = strlen(cl);
    if (n == 0 || n > 15 || strspn(cl, "0123456789") != n) return HeadStatus::kBad;
    req->contentLength = atoll(cl);
  }
  why->clear();
  return HeadStatus::kDone;
}

}  // namespace view
}  // namespace sim
