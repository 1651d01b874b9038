#pragma once
// How the private origin answers one request, whatever carries it: the window's scheme handler
// and the loopback server of the browser tests both call serve_request().
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.hpp"

namespace varnel {

struct ServedResponse {
  int status = 200;
  std::string reason;  // for an error: what went wrong, in a few words
  std::string media_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type and the security headers
  std::string body;
};

// `raw_path` is the path as the request carries it, still percent-encoded, with any query.
// GET and HEAD only; a HEAD answer keeps its body for the transport to drop.
ServedResponse serve_request(const ConfigRecord& config, std::string_view method, std::string_view raw_path);

}  // namespace varnel
