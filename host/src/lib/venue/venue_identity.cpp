#include "venue_identity.hpp"

#include <sodium.h>

#include <algorithm>

namespace varnel {

std::string fingerprint_text(const CertificateFingerprint& fingerprint) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(fingerprint.size() * 3);
  for (const uint8_t byte : fingerprint) {
    if (!text.empty()) text += ':';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

std::string hex_text(std::span<const uint8_t> bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

std::optional<std::vector<std::uint8_t>> bytes_from_hex(std::string_view text, std::size_t max_bytes) {
  if (text.size() % 2 != 0 || text.size() > 2 * max_bytes) return std::nullopt;
  // Nothing to read: an empty vector has no buffer to hand to libsodium.
  if (text.empty()) return std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> out(text.size() / 2);
  size_t size = 0;
  if (sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, nullptr) != 0 ||
      size != out.size()) {
    return std::nullopt;
  }
  return out;
}

std::optional<CertificateFingerprint> fingerprint_from_hex(std::string_view text) {
  CertificateFingerprint out{};
  const auto bytes = bytes_from_hex(text, out.size());
  if (!bytes || bytes->size() != out.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace varnel
