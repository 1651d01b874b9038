#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "url_text.hpp"

namespace varnel {

AssetTable::AssetTable(std::span<const AssetRecord> records, const unsigned char* blob)
    : records_(records), blob_(blob) {}

const AssetTable& AssetTable::builtin() {
  static const AssetTable table({generated::kAssets, generated::kAssetCount}, generated::kBlob);
  return table;
}

const AssetRecord* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(records_.begin(), records_.end(), path,
                             [](const AssetRecord& r, std::string_view p) { return std::string_view(r.path) < p; });
  if (it != records_.end() && std::string_view(it->path) == path) return &*it;
  return nullptr;
}

std::optional<std::string> normalize_request_path(std::string_view raw) {
  const auto read = percent_decode_strict(raw.substr(0, raw.find_first_of("?#")));
  if (!read) return std::nullopt;
  std::string decoded = read->starts_with('/') ? *read : "/" + *read;
  while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return std::nullopt;
  // Any "." or ".." segment is refused rather than folded: the table has none.
  size_t start = 1;
  while (start <= decoded.size()) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    const std::string_view seg(decoded.data() + start, end - start);
    if (seg == "." || seg == "..") return std::nullopt;
    if (seg.empty() && end != decoded.size()) return std::nullopt;  // "//"
    start = end + 1;
  }
  if (decoded == "/") decoded = "/index.html";
  return decoded;
}

const AssetRecord* AssetTable::resolve(std::string_view request_path) const {
  if (auto path = normalize_request_path(request_path)) {
    if (auto* r = find(*path)) return r;
    if (auto* r = find(*path + ".html")) return r;
    if (auto* r = find(*path + "/index.html")) return r;
  }
  return find("/index.html");
}

std::optional<std::string> AssetTable::contents(const AssetRecord& record) const {
  std::string out(record.raw_size, '\0');
  size_t out_size = out.size();
  if (record.raw_size == 0) return out;
  const auto result =
      BrotliDecoderDecompress(record.size, blob_ + record.offset, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != record.raw_size) return std::nullopt;
  return out;
}

}  // namespace varnel
