#include "inline_scripts.hpp"

#include <sodium.h>

#include <cctype>

#include "ascii.hpp"

namespace varnel {

namespace {
// True when the attribute list of a start tag names a src attribute.
bool has_src_attribute(std::string_view attrs) {
  const std::string a = ascii_lower(attrs);
  for (size_t pos = a.find("src"); pos != std::string::npos; pos = a.find("src", pos + 1)) {
    const bool start_ok = pos == 0 || std::isspace(static_cast<unsigned char>(a[pos - 1]));
    size_t after = pos + 3;
    while (after < a.size() && std::isspace(static_cast<unsigned char>(a[after]))) ++after;
    const bool end_ok = after >= a.size() || a[after] == '=' || a[after] == '/' || a[after] == '>';
    if (start_ok && end_ok) return true;
  }
  return false;
}
}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  const std::string lowered = ascii_lower(html);
  size_t pos = 0;
  while ((pos = lowered.find("<script", pos)) != std::string::npos) {
    const size_t name_end = pos + 7;
    if (name_end < lowered.size() && !std::isspace(static_cast<unsigned char>(lowered[name_end])) &&
        lowered[name_end] != '>') {
      pos = name_end;
      continue;
    }
    const size_t tag_end = lowered.find('>', name_end);
    if (tag_end == std::string::npos) break;
    const size_t close = lowered.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    if (!has_src_attribute(html.substr(name_end, tag_end - name_end))) {
      out.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    pos = close + 8;
  }
  return out;
}

std::string csp_sha256(std::string_view bytes) {
  if (sodium_init() < 0) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

}  // namespace varnel
