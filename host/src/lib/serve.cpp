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
  const AssetRecord* record = config.assets->resolve(raw_path.empty() ? "/" : raw_path);
  if (!record) {
    out.status = 404;
    out.reason = "no such file";
    return out;
  }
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
