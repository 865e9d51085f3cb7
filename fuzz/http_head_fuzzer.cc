// The view's request-head reader on any bytes: it never reads outside them, a head it takes
// lies within them and within the limit, and what it reads holds no line break or control
// character a later check could be fooled by; more bytes after a whole head change nothing.
#include "sim/view/http.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const size_t kLimit = 8192;
  std::string in(reinterpret_cast<const char *>(data), size);
  sim::view::HttpRequest req;
  size_t bytes = 0;
  std::string why;
  sim::view::HeadStatus s = sim::view::ParseHead(in, kLimit, &req, &bytes, &why);
  if (s != sim::view::HeadStatus::kDone) return 0;
  if (bytes > in.size() || bytes > kLimit || req.path.empty() || req.path[0] != '/')
    __builtin_trap();
  for (const auto &h : req.headers)
    for (char c : h.first + h.second)
      if (c == '\r' || c == '\n' || c == '\0') __builtin_trap();
  if (req.contentLength < 0) __builtin_trap();
  sim::view::HttpRequest again;
  size_t bytesAgain = 0;
  if (sim::view::ParseHead(in.substr(0, bytes) + "extra", kLimit, &again, &bytesAgain, &why) !=
          sim::view::HeadStatus::kDone ||
      bytesAgain != bytes || again.path != req.path || again.headers != req.headers)
    __builtin_trap();
  return 0;
}
