/*
 * Turns a request into a complete response value and offers two helpers for web views that deal in
 * full addresses and raw header text. An address first goes through private_origin_path(), whose
 * result can serve as the raw path of serve_request(); the resulting headers can then be joined by
 * header_block().
 */
#include "serve.hpp"

#include "assets.hpp"

namespace varnel {

ServedResponse serve_request(const ConfigRecord& config, std::string_view method, std::string_view raw_path) {
  ServedResponse out;
  if (method != "GET" && method != "HEAD") {
    out.status = 405;
    out.reason = "method not allowed";
    return out;
  }
  // An empty path asks for the root, the same as "/".
  const AssetRecord* record = config.assets->resolve(raw_path.empty() ? "/" : raw_path);
  if (!record) {
    out.status = 404;
    out.reason = "no such file";
    return out;
  }
  // A record can exist while its contents cannot be had, which is answered with 500 and not 404.
  // Error answers carry no headers, media type or body.
  auto bytes = config.assets->contents(*record);
  if (!bytes) {
    out.status = 500;
    out.reason = "damaged file";
    return out;
  }
  out.media_type = record->media_type;
  out.headers = response_headers(config, *record);
  out.body = std::move(*bytes);
  return out;
}

}  // namespace varnel

namespace varnel {

// The result points into `url`, so it must not outlive that text.
std::optional<std::string_view> private_origin_path(const ConfigRecord& config, std::string_view url) {
  const std::string origin = config.origin();
  if (url.size() < origin.size()) return std::nullopt;
  for (size_t i = 0; i < origin.size(); ++i) {
    const char c = url[i];
    // Only the address is folded to lower case, so the configured origin must be lower case
    // already to match.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != origin[i]) return std::nullopt;
  }
  const std::string_view rest = url.substr(origin.size());
  if (rest.empty()) return std::string_view("/");
  // "varnel://localhost:8080/" or "varnel://localhost.example/" is another origin.
  if (rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  // The fragment is cut off and the query kept: "/a?b#c" gives "/a?b". Without a "#", find() gives
  // npos and the whole rest is returned.
  if (rest.front() == '/') return rest.substr(0, rest.find('#'));
  return std::nullopt;
}

std::string header_block(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string block;
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      continue;
    }
    block += name;
    block += ": ";
    block += value;
    block += "\r\n";
  }
  return block;
}

}  // namespace varnel
