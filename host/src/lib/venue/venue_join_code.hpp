#pragma once
// The join code: what a laptop scans or types to join a venue session. It names the relay
// (address and port), pins its certificate (the SHA-256 of the certificate's DER bytes) and
// carries a one-time token. The token's expiry is the relay's business: it keeps the token
// and when it issued it.
//
// Two forms, and parse_join_code takes either:
//
// QR text, all in the QR alphanumeric character set (0-9 A-Z $%*+-./: and space) so that a
// QR code holds it in alphanumeric mode:
//
//   VARNEL-VENUE:1/<address>/<port>/<fingerprint>/<token>
//
//   1              the version
//   <address>      IPv4 dotted decimal, or IPv6 in RFC 5952's short form (upper case here),
//                  without brackets, zone or embedded IPv4
//   <port>         decimal, 1 to 65535
//   <fingerprint>  the full 32-byte SHA-256, 64 hexadecimal digits
//   <token>        16 bytes, 32 hexadecimal digits
//
//   Read case-insensitively; spaces around the whole text (a scanner's line end) are ignored.
//
// Typed text, for reading aloud: IPv4 only; 42 characters of Crockford's base 32
// (0-9 and A-Z without I L O U) in 7 groups of 6; 192.168.1.20, port 8443, for example:
//
//   1R2M02-510ZC0-020G30-G2GC1W-84NKH5-4RKZAD-EXWGK0
//
//   symbol 0        the version, 1
//   symbols 1-39    195 bits, most significant first: address (4 bytes), port (2 bytes,
//                   big-endian), token (8 bytes), fingerprint prefix (10 bytes), 3 zero bits
//   symbols 40-41   a check value C (10 bits, below 1021) chosen so that the 42 symbols, read
//                   as one base-32 number, are a multiple of 1021
//
//   1021 is a prime larger than 32: changing one symbol adds d·32^i with 0 < |d| < 32, and
//   swapping two neighbours adds ±d·31·32^i; neither is a multiple of 1021, so every single
//   mistyped character and every swap of two adjacent ones is caught; other mistakes pass
//   with a chance of about 1 in 1021.
//   Typing may use lower case, spaces and hyphens anywhere; O reads as 0, I and L as 1.
//
//   The fingerprint prefix is 10 bytes (80 bits): to pass as the relay, a machine on the venue
//   network would need a certificate whose SHA-256 starts with those 80 bits, a second
//   preimage costing about 2^80 hashes, far beyond the reach of anyone at an event. The 8-byte
//   token (64 bits) is checked online by the relay, which limits tries and lets it expire.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnel::venue {

inline constexpr std::size_t kFingerprintBytes = 32;
inline constexpr std::size_t kTypedFingerprintBytes = 10;
inline constexpr std::size_t kTokenBytes = 16;
inline constexpr std::size_t kTypedTokenBytes = 8;
inline constexpr std::size_t kTypedSymbols = 42;
inline constexpr std::size_t kTypedGroup = 6;
inline constexpr std::string_view kQrScheme = "VARNEL-VENUE:";
inline constexpr unsigned kJoinCodeVersion = 1;

using Fingerprint = std::array<std::uint8_t, kFingerprintBytes>;
using JoinToken = std::array<std::uint8_t, kTokenBytes>;

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4, the rest zero
  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

enum class JoinForm : std::uint8_t { Qr, Typed };

struct JoinCode {
  JoinForm form = JoinForm::Qr;
  IpAddress address;
  std::uint16_t port = 0;
  // The typed form holds only the first kTypedFingerprintBytes and kTypedTokenBytes; the
  // rest stays zero.
  Fingerprint fingerprint{};
  JoinToken token{};
  friend bool operator==(const JoinCode&, const JoinCode&) = default;
};

enum class JoinCodeError : std::uint8_t {
  None,
  Empty,
  UnknownScheme,   // a URI of another scheme
  Malformed,       // the QR text's fields are not as above
  UnknownVersion,  // a version this program does not read
  BadCharacter,    // typed: a character outside the alphabet, spaces and hyphens
  WrongLength,     // typed: not 42 symbols
  BadChecksum,     // typed: a mistyped, missing or swapped character
  BadPadding,      // typed: the 3 spare bits are not zero
  BadAddress,      // not an address, or one no relay has (unspecified, multicast, broadcast)
  BadPort,         // not a number from 0 to 65535
  PortZero,
  BadFingerprint,  // QR: not 64 hexadecimal digits
  BadToken         // QR: not 32 hexadecimal digits
};

struct JoinCodeResult {
  JoinCode code;
  JoinCodeError error = JoinCodeError::None;
  [[nodiscard]] bool ok() const noexcept { return error == JoinCodeError::None; }
};

[[nodiscard]] JoinCodeResult parse_join_code(std::string_view text) noexcept;
[[nodiscard]] const char* join_code_error_name(JoinCodeError error) noexcept;

// The QR text of a code of the QR form; nullopt for a typed-form code (it lacks bytes).
[[nodiscard]] std::optional<std::string> format_qr(const JoinCode& code);
// The typed text of an IPv4 code of either form (the QR form's prefixes); nullopt for IPv6.
[[nodiscard]] std::optional<std::string> format_typed(const JoinCode& code);

// The address as text: dotted decimal, or RFC 5952's short form in upper case.
[[nodiscard]] std::string address_text(const IpAddress& address);
[[nodiscard]] std::optional<IpAddress> parse_address(std::string_view text) noexcept;
// An address a relay can have: not unspecified, multicast, broadcast or IPv4-mapped.
[[nodiscard]] bool relay_address_usable(const IpAddress& address) noexcept;

// The bytes the code pins: all 32 for the QR form, the first 10 for the typed one.
[[nodiscard]] std::size_t pinned_fingerprint_bytes(const JoinCode& code) noexcept;
// Whether a certificate's full fingerprint is the pinned one, in constant time.
[[nodiscard]] bool fingerprint_matches(const JoinCode& code,
                                       std::span<const std::uint8_t, kFingerprintBytes> full) noexcept;
// The SHA-256 of a certificate's DER bytes.
[[nodiscard]] Fingerprint certificate_fingerprint(std::span<const std::uint8_t> der) noexcept;

// For the relay: whether a presented token is the one it issued, in constant time. A QR
// joiner presents all 16 bytes, a typed one the first 8; any other length is refused.
[[nodiscard]] bool token_matches(std::span<const std::uint8_t> presented,
                                 std::span<const std::uint8_t, kTokenBytes> issued) noexcept;
// A fresh random token, for the relay to issue; nullopt if the system gives no randomness.
[[nodiscard]] std::optional<JoinToken> new_join_token() noexcept;

}  // namespace varnel::venue
