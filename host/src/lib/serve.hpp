#pragma once
// How the private origin answers one request, whatever carries it: the window's scheme handler
// and the loopback server of the browser tests both call serve_request().
#include <optional>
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

namespace varnel {

// The path (with any query) that a full address asks of the private origin, for web views that
// hand over whole addresses (WebView2); nothing for any other origin.
std::optional<std::string_view> private_origin_path(const ConfigRecord& config, std::string_view url);

// Headers as one "Name: value" block with CRLF line ends; a header whose name or value could
// start another line is left out rather than sent.
std::string header_block(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace varnel
