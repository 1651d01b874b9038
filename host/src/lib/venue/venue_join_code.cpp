#include "venue/venue_join_code.hpp"

#include <sodium.h>

#include <algorithm>

namespace varnel::venue {
namespace {
constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr unsigned kCheckModulus = 1021;                                                    // prime, see the header
constexpr std::size_t kTypedDataBytes = 4 + 2 + kTypedTokenBytes + kTypedFingerprintBytes;  // 24
constexpr std::size_t kTypedDataSymbols = 39;                                               // ceil(24 * 8 / 5)

bool sodium_ready() noexcept {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upper(text[i]) != prefix[i]) return false;
  return true;
}

int hex_value(char c) noexcept {
  const auto at = kHexDigits.find(upper(c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A Crockford symbol's value, or -1: case-insensitive, O as 0, I and L as 1.
int crockford_value(char c) noexcept {
  c = upper(c);
  if (c == 'O') return 0;
  if (c == 'I' || c == 'L') return 1;
  const auto at = kCrockford.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Exactly `out.size()` bytes of hexadecimal, either case.
bool parse_hex(std::string_view text, std::span<std::uint8_t> out) noexcept {
  if (text.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
  }
}

// A decimal number of 1 to `max_digits` digits without a leading zero (except "0" itself).
std::optional<unsigned> parse_decimal(std::string_view text, std::size_t max_digits) noexcept {
  if (text.empty() || text.size() > max_digits || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

std::optional<IpAddress> parse_ipv4(std::string_view text) noexcept {
  IpAddress address;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto dot = text.find('.');
    if ((i < 3) == (dot == std::string_view::npos)) return std::nullopt;
    const auto part = parse_decimal(text.substr(0, dot), 3);
    if (!part || *part > 255) return std::nullopt;
    address.bytes[i] = static_cast<std::uint8_t>(*part);
    text = i < 3 ? text.substr(dot + 1) : std::string_view{};
  }
  return address;
}

// Groups of 1 to 4 hexadecimal digits separated by single colons; nullopt if any is bad.
// Appends them to `groups` from `count` on, at most `max` in all.
bool parse_ipv6_groups(std::string_view text, std::array<std::uint16_t, 8>& groups, std::size_t& count) noexcept {
  if (text.empty()) return true;
  while (true) {
    const auto colon = text.find(':');
    const std::string_view group = text.substr(0, colon);
    if (group.empty() || group.size() > 4 || count == groups.size()) return false;
    unsigned value = 0;
    for (const char c : group) {
      const int v = hex_value(c);
      if (v < 0) return false;
      value = value << 4 | static_cast<unsigned>(v);
    }
    groups[count++] = static_cast<std::uint16_t>(value);
    if (colon == std::string_view::npos) return true;
    text = text.substr(colon + 1);
  }
}

std::optional<IpAddress> parse_ipv6(std::string_view text) noexcept {
  std::array<std::uint16_t, 8> head{}, tail{};
  std::size_t head_count = 0, tail_count = 0;
  const auto gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!parse_ipv6_groups(text, head, head_count) || head_count != 8) return std::nullopt;
  } else {
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return std::nullopt;
    if (!parse_ipv6_groups(text.substr(0, gap), head, head_count) || !parse_ipv6_groups(after, tail, tail_count) ||
        head_count + tail_count > 7)
      return std::nullopt;
  }
  IpAddress address;
  address.v6 = true;
  const auto put = [&address](std::size_t index, std::uint16_t value) {
    address.bytes[2 * index] = static_cast<std::uint8_t>(value >> 8);
    address.bytes[2 * index + 1] = static_cast<std::uint8_t>(value);
  };
  for (std::size_t i = 0; i < head_count; ++i) put(i, head[i]);
  for (std::size_t i = 0; i < tail_count; ++i) put(8 - tail_count + i, tail[i]);
  return address;
}

}  // namespace

bool relay_address_usable(const IpAddress& a) noexcept {
  const auto& b = a.bytes;
  if (!a.v6) {
    const bool zero = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
    const bool broadcast = b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255;
    return !zero && !broadcast && (b[0] & 0xF0) != 0xE0;
  }
  const bool zero = std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
  const bool mapped =
      std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) && b[10] == 0xFF && b[11] == 0xFF;
  return !zero && !mapped && b[0] != 0xFF;
}

namespace {

// --- the typed form -------------------------------------------------------------------

// The base-32 number of the symbols, modulo 1021.
unsigned check_remainder(std::span<const std::uint8_t> symbols) noexcept {
  unsigned r = 0;
  for (const std::uint8_t s : symbols) r = (r * 32 + s) % kCheckModulus;
  return r;
}

JoinCodeResult fail(JoinCodeError error) noexcept {
  JoinCodeResult result;
  result.error = error;
  return result;
}

JoinCodeResult parse_typed(std::string_view text) noexcept {
  // More symbols than this are refused for their length; counting on is enough.
  std::array<std::uint8_t, kTypedSymbols> symbols{};
  std::size_t count = 0;
  for (const char c : text) {
    if (c == '-' || is_space(c)) continue;
    const int v = crockford_value(c);
    if (v < 0) return fail(JoinCodeError::BadCharacter);
    if (count < symbols.size()) symbols[count] = static_cast<std::uint8_t>(v);
    ++count;
  }
  if (count == 0) return fail(JoinCodeError::Empty);
  if (count != kTypedSymbols) return fail(JoinCodeError::WrongLength);
  if (check_remainder(symbols) != 0 || (symbols[40] << 5 | symbols[41]) >= static_cast<int>(kCheckModulus))
    return fail(JoinCodeError::BadChecksum);
  if (symbols[0] != kJoinCodeVersion) return fail(JoinCodeError::UnknownVersion);

  std::array<std::uint8_t, kTypedDataBytes> data{};
  unsigned buffer = 0;
  int bits = 0;
  std::size_t written = 0;
  for (std::size_t i = 1; i <= kTypedDataSymbols; ++i) {
    buffer = (buffer << 5 | symbols[i]) & 0xFFF;  // at most 12 bits are waiting
    bits += 5;
    if (bits >= 8 && written < data.size()) {
      bits -= 8;
      data[written++] = static_cast<std::uint8_t>(buffer >> bits);
    }
  }
  if ((buffer & ((1u << bits) - 1)) != 0) return fail(JoinCodeError::BadPadding);

  JoinCodeResult result;
  JoinCode& code = result.code;
  code.form = JoinForm::Typed;
  std::copy_n(data.begin(), 4, code.address.bytes.begin());
  code.port = static_cast<std::uint16_t>(data[4] << 8 | data[5]);
  std::copy_n(data.begin() + 6, kTypedTokenBytes, code.token.begin());
  std::copy_n(data.begin() + 6 + kTypedTokenBytes, kTypedFingerprintBytes, code.fingerprint.begin());
  if (!relay_address_usable(code.address)) return fail(JoinCodeError::BadAddress);
  if (code.port == 0) return fail(JoinCodeError::PortZero);
  return result;
}

// --- the QR form ----------------------------------------------------------------------

JoinCodeResult parse_qr(std::string_view text) noexcept {
  text.remove_prefix(kQrScheme.size());
  std::array<std::string_view, 5> fields;
  std::size_t count = 0;
  while (true) {
    const auto slash = text.find('/');
    if (count == fields.size()) return fail(JoinCodeError::Malformed);
    fields[count++] = text.substr(0, slash);
    if (count == 1) {
      // The version decides what follows, so it is read first.
      const auto version = parse_decimal(fields[0], 3);
      if (!version) return fail(JoinCodeError::Malformed);
      if (*version != kJoinCodeVersion) return fail(JoinCodeError::UnknownVersion);
    }
    if (slash == std::string_view::npos) break;
    text = text.substr(slash + 1);
  }
  if (count != fields.size()) return fail(JoinCodeError::Malformed);

  JoinCodeResult result;
  JoinCode& code = result.code;
  code.form = JoinForm::Qr;
  const auto address = parse_address(fields[1]);
  if (!address || !relay_address_usable(*address)) return fail(JoinCodeError::BadAddress);
  code.address = *address;
  const auto port = parse_decimal(fields[2], 5);
  if (!port || *port > 65535) return fail(JoinCodeError::BadPort);
  if (*port == 0) return fail(JoinCodeError::PortZero);
  code.port = static_cast<std::uint16_t>(*port);
  if (!parse_hex(fields[3], code.fingerprint)) return fail(JoinCodeError::BadFingerprint);
  if (!parse_hex(fields[4], code.token)) return fail(JoinCodeError::BadToken);
  return result;
}
}  // namespace

std::optional<IpAddress> parse_address(std::string_view text) noexcept {
  if (text.find(':') != std::string_view::npos) return parse_ipv6(text);
  return parse_ipv4(text);
}

std::string address_text(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.v6) {
    return std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) + '.' + std::to_string(b[3]);
  }
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]);
  // RFC 5952: the longest run of two or more zero groups (the first of equals) becomes "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (groups[i] >> shift) & 0xF;
      if (leading && digit == 0 && shift > 0) continue;
      leading = false;
      out += kHexDigits[digit];
    }
  }
  return out;
}

JoinCodeResult parse_join_code(std::string_view text) noexcept {
  text = trim(text);
  if (text.empty()) return fail(JoinCodeError::Empty);
  if (starts_with_nocase(text, kQrScheme)) return parse_qr(text);
  // Typed codes have no colon; a text with one is a URI of another scheme.
  if (text.find(':') != std::string_view::npos) return fail(JoinCodeError::UnknownScheme);
  return parse_typed(text);
}

std::optional<std::string> format_qr(const JoinCode& code) {
  if (code.form != JoinForm::Qr) return std::nullopt;
  std::string out(kQrScheme);
  out += std::to_string(kJoinCodeVersion) + '/' + address_text(code.address) + '/' + std::to_string(code.port) + '/';
  append_hex(out, code.fingerprint);
  out += '/';
  append_hex(out, code.token);
  return out;
}

std::optional<std::string> format_typed(const JoinCode& code) {
  if (code.address.v6) return std::nullopt;
  std::array<std::uint8_t, kTypedDataBytes> data{};
  std::copy_n(code.address.bytes.begin(), 4, data.begin());
  data[4] = static_cast<std::uint8_t>(code.port >> 8);
  data[5] = static_cast<std::uint8_t>(code.port);
  std::copy_n(code.token.begin(), kTypedTokenBytes, data.begin() + 6);
  std::copy_n(code.fingerprint.begin(), kTypedFingerprintBytes, data.begin() + 6 + kTypedTokenBytes);

  std::array<std::uint8_t, kTypedSymbols> symbols{};
  symbols[0] = static_cast<std::uint8_t>(kJoinCodeVersion);
  unsigned buffer = 0;
  int bits = 0;
  std::size_t at = 1;
  for (const std::uint8_t byte : data) {
    buffer = (buffer << 8 | byte) & 0xFFF;  // at most 12 bits are waiting
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      symbols[at++] = static_cast<std::uint8_t>((buffer >> bits) & 31);
    }
  }
  symbols[at++] = static_cast<std::uint8_t>((buffer << (5 - bits)) & 31);  // 2 bits and 3 zero bits
  // The check value makes the whole number a multiple of 1021: with D the first 40 symbols,
  // D·1024 + C ≡ 0, and 1024 ≡ 3 (mod 1021).
  const unsigned d = check_remainder(std::span(symbols).first(at));
  const unsigned check = (kCheckModulus - (3 * d) % kCheckModulus) % kCheckModulus;
  symbols[at++] = static_cast<std::uint8_t>(check >> 5);
  symbols[at++] = static_cast<std::uint8_t>(check & 31);

  std::string out;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0 && i % kTypedGroup == 0) out += '-';
    out += kCrockford[symbols[i]];
  }
  return out;
}

std::size_t pinned_fingerprint_bytes(const JoinCode& code) noexcept {
  return code.form == JoinForm::Qr ? kFingerprintBytes : kTypedFingerprintBytes;
}

bool fingerprint_matches(const JoinCode& code, std::span<const std::uint8_t, kFingerprintBytes> full) noexcept {
  if (!sodium_ready()) return false;
  return sodium_memcmp(code.fingerprint.data(), full.data(), pinned_fingerprint_bytes(code)) == 0;
}

Fingerprint certificate_fingerprint(std::span<const std::uint8_t> der) noexcept {
  Fingerprint out{};
  // Plain C code in libsodium, which needs no initialisation and cannot fail.
  if (crypto_hash_sha256(out.data(), der.data(), der.size()) != 0) out.fill(0);
  return out;
}

bool token_matches(std::span<const std::uint8_t> presented,
                   std::span<const std::uint8_t, kTokenBytes> issued) noexcept {
  if (presented.size() != kTokenBytes && presented.size() != kTypedTokenBytes) return false;
  if (!sodium_ready()) return false;
  return sodium_memcmp(presented.data(), issued.data(), presented.size()) == 0;
}

std::optional<JoinToken> new_join_token() noexcept {
  if (!sodium_ready()) return std::nullopt;
  JoinToken token{};
  randombytes_buf(token.data(), token.size());
  return token;
}

const char* join_code_error_name(JoinCodeError error) noexcept {
  switch (error) {
    case JoinCodeError::None:
      return "none";
    case JoinCodeError::Empty:
      return "empty";
    case JoinCodeError::UnknownScheme:
      return "unknown-scheme";
    case JoinCodeError::Malformed:
      return "malformed";
    case JoinCodeError::UnknownVersion:
      return "unknown-version";
    case JoinCodeError::BadCharacter:
      return "bad-character";
    case JoinCodeError::WrongLength:
      return "wrong-length";
    case JoinCodeError::BadChecksum:
      return "bad-checksum";
    case JoinCodeError::BadPadding:
      return "bad-padding";
    case JoinCodeError::BadAddress:
      return "bad-address";
    case JoinCodeError::BadPort:
      return "bad-port";
    case JoinCodeError::PortZero:
      return "port-zero";
    case JoinCodeError::BadFingerprint:
      return "bad-fingerprint";
    case JoinCodeError::BadToken:
      return "bad-token";
  }
  return "unknown";
}

}  // namespace varnel::venue
