// The head of an HTTP/1.1 request as the view's server reads it: a request line and header
// fields, bounded in size, with the fields a request may carry once checked to be there once.
#ifndef SIM_VIEW_HTTP_H
#define SIM_VIEW_HTTP_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sim {
namespace view {

struct HttpRequest {
  std::string method;
  std::string path;  // the target without its query
  std::vector<std::pair<std::string, std::string>> headers;
  long long contentLength = 0;  // 0 when there is no Content-Length
  // The value of header `name` (any letter case), or null when it is not there.
  const char *Header(const char *name) const;
  // Whether header `name` holds `token` in its comma-separated list (any letter case).
  bool HasToken(const char *name, const char *token) const;
};

enum class HeadStatus {
  kIncomplete,  // no blank line yet
  kDone,        // *req filled, *headBytes the length of the head with its blank line
  kBad,         // not a request this server takes (*why says what)
  kTooLarge,    // no blank line within maxBytes
};

HeadStatus ParseHead(const std::string &in, size_t maxBytes, HttpRequest *req, size_t *headBytes,
                     std::string *why);

}  // namespace view
}  // namespace sim

#endif  // SIM_VIEW_HTTP_H
