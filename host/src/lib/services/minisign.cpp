/*
 * Parses minisign keys and signatures and checks a package against them. Both parsers first bring
 * their input to the plain file form, then check the line count, the decoded lengths and the
 * algorithm letters before copying fields at fixed offsets. verify_package() runs the whole chain:
 * key, signature, file, and last the trusted comment against the claim. The low-level checks meet
 * in check_signed(), which gets either the content itself or its hash.
 */
#include "services/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ascii.hpp"
#include "os.hpp"

namespace varnel {

namespace {

// sodium_init() gives 0 the first time, 1 if it was done already and -1 on failure, so both 0 and
// 1 count as ready. The result is kept, so a failure is not tried again.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Callers may pass a null `error` when they do not need the reason.
bool set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Strict base64 (standard alphabet, padded): the whole text must decode.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, size_t max_len) {
  if (!sodium_ready() || text.empty()) return std::nullopt;
  // `max_len` is the size of the output buffer, so a text that decodes to more bytes fails instead
  // of being cut short.
  std::vector<unsigned char> out(max_len);
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first character it does not know and still
  // reports success, so the end must be compared with that of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The lines are views into `text`, which must outlive them. Empty lines at the end are dropped,
// but those in between stay and count towards the expected number of lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// This prefix has no space after the colon, so a line with an empty comment passes too. The
// trusted one includes the space, because its length is what gets cut off to leave the signed
// comment.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// A configured or served text may be the minisign file itself or its base64 (as release tools write it).
std::optional<std::string> unwrap_file_text(std::string_view text, size_t max_len) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  // A text of several lines without the comment prefix is neither form; the base64 form has to be
  // a single line.
  if (text.find('\n') != std::string_view::npos) return std::nullopt;
  auto decoded = decode_base64(text, max_len);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  if (!std::string_view(inner).starts_with(kUntrusted)) return std::nullopt;
  return inner;
}

}  // namespace

std::optional<MinisignKey> parse_minisign_key(std::string_view text, std::string* error) {
  std::string_view line = trim(text);
  std::optional<std::string> file;
  if (line.starts_with(kUntrusted) || line.find('\n') == std::string_view::npos) {
    // A bare key line decodes to 42 bytes; otherwise it may be the base64 of the whole file.
    if (!line.starts_with(kUntrusted)) {
      // The 42 bytes take 56 base64 characters. A whole key file has at least 18 + 1 + 56 = 75
      // bytes, more than the limit of 64, so its base64 cannot be taken for a bare key.
      if (auto raw = decode_base64(line, 64); raw && raw->size() == 42)
        file = std::string("untrusted comment:\n") + std::string(line);
    }
    if (!file) file = unwrap_file_text(line, 512);
  }
  if (!file) {
    set_error(error, "public key is not a minisign key");
    return std::nullopt;
  }
  const auto lines = split_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    set_error(error, "public key file must have a comment and a key line");
    return std::nullopt;
  }
  auto raw = decode_base64(trim(lines[1]), 64);
  // Two algorithm letters, 8 bytes of key id and 32 bytes of key make 42.
  if (!raw || raw->size() != 42) {
    set_error(error, "public key is not valid base64 of 42 bytes");
    return std::nullopt;
  }
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    set_error(error, "public key algorithm is not Ed25519");
    return std::nullopt;
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<MinisignSignature> parse_minisign_signature(std::string_view text, std::string* error) {
  // Checked before trimming and decoding, so the size of the input bounds the work done on it.
  if (text.size() > kMaxSignatureBytes) {
    set_error(error, "signature too long");
    return std::nullopt;
  }
  const auto file = unwrap_file_text(text, kMaxSignatureBytes);
  if (!file) {
    set_error(error, "signature is not a minisign signature");
    return std::nullopt;
  }
  const auto lines = split_lines(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    set_error(error, "signature file must have four lines");
    return std::nullopt;
  }
  auto sig = decode_base64(lines[1], 128);
  // Two algorithm letters, 8 bytes of key id and 64 bytes of signature make 74.
  if (!sig || sig->size() != 74) {
    set_error(error, "signature is not valid base64 of 74 bytes");
    return std::nullopt;
  }
  auto global = decode_base64(lines[3], 128);
  if (!global || global->size() != 64) {
    set_error(error, "global signature is not valid base64 of 64 bytes");
    return std::nullopt;
  }
  MinisignSignature s;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    s.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    s.prehashed = false;
  } else {
    set_error(error, "unsupported signature algorithm");
    return std::nullopt;
  }
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  // Kept byte for byte after the prefix, since the global signature covers exactly this text.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

namespace {

// `message` is what was signed: the 64-byte hash for a prehashed signature, otherwise the content.
// It may be null when `len` is 0.
Verdict check_signed(const MinisignKey& key, const MinisignSignature& sig, const unsigned char* message, size_t len) {
  if (!sodium_ready()) return {false, "crypto library unavailable"};
  // The key id only tells which key was meant and proves nothing; comparing it first gives a
  // clearer error than a failed signature.
  if (sodium_memcmp(key.key_id.data(), sig.key_id.data(), 8) != 0)
    return {false, "signature key id does not match the public key"};
  if (crypto_sign_verify_detached(sig.signature.data(), message, len, key.key.data()) != 0) {
    return {false, "signature verification failed"};
  }
  // The global signature covers the 64 signature bytes followed by the comment, so a 20-byte
  // comment gives an 84-byte message. This ties the comment to this one signature: it cannot be
  // moved to another.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0) {
    return {false, "trusted comment signature verification failed"};
  }
  return {true, {}};
}

}  // namespace

Verdict verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view content) {
  if (!sodium_ready()) return {false, "crypto library unavailable"};
  const auto* data = reinterpret_cast<const unsigned char*>(content.data());
  if (!sig.prehashed) return check_signed(key, sig, data, content.size());
  // The maximum is 64 bytes, the BLAKE2b-512 length that prehashed signatures cover. Another
  // length would give a different hash, not a shortened one.
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, data, content.size(), nullptr, 0);
  return check_signed(key, sig, hash, sizeof hash);
}

Verdict verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file) {
  if (!sodium_ready()) return {false, "crypto library unavailable"};
  std::error_code ec;
  const os::File in = os::open_for_reading(file, ec);
  if (!in) return {false, "cannot read the package: " + ec.message()};
  const auto size = os::regular_file_size(in);
  if (!size) return {false, "the package is not a regular file"};
  if (sig.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<unsigned char> buf(64 * 1024);
    std::ptrdiff_t n;
    // 0 is the end of the file and a negative count an error. The error is checked after the loop,
    // so a partly read file is not judged by the hash of its first part.
    while ((n = os::read(in, buf.data(), buf.size())) > 0)
      crypto_generichash_update(&state, buf.data(), static_cast<size_t>(n));
    if (n < 0) return {false, "cannot read the package"};
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    return check_signed(key, sig, hash, sizeof hash);
  }
  // An empty file is handled here because a mapping of zero bytes cannot be made.
  if (*size == 0) return check_signed(key, sig, nullptr, 0);
  // A legacy signature covers the raw bytes: map the file rather than copying it into memory.
  const os::Mapping map(in, *size);
  if (!map) return {false, "cannot map the package"};
  return check_signed(key, sig, map.data(), map.size());
}

// Walks through the fields once. In "file:a version:1.2.0 platform:p" the first is skipped and the
// other two fill their slots. The slots are views into `comment`.
Verdict check_trusted_comment(std::string_view comment, const PackageClaim& claim) {
  std::optional<std::string_view> version, platform;
  size_t pos = 0;
  while (pos < comment.size()) {
    // For the last field find_first_of() gives npos, which min() turns into the end of the text.
    // Two separators in a row give an empty field, which has no colon and is skipped.
    const size_t end = std::min(comment.find_first_of(" \t", pos), comment.size());
    const std::string_view field = comment.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = field.substr(0, colon);
    auto* slot = name == "version" ? &version : name == "platform" ? &platform : nullptr;
    if (!slot) continue;
    // A repeated field is refused even with an equal value, so the result never depends on which
    // of two was read.
    if (*slot) return {false, "the signature names its " + std::string(name) + " twice"};
    *slot = field.substr(colon + 1);
  }
  if (!version) return {false, "the signature names no version"};
  // Compared as text, not as version numbers: "1.2" does not match "1.2.0".
  if (*version != claim.version)
    return {false, "the signature is for version " + std::string(*version) + ", not " + claim.version};
  if (!platform) return {false, "the signature names no platform"};
  if (*platform != claim.platform)
    return {false, "the signature is for platform " + std::string(*platform) + ", not " + claim.platform};
  return {true, {}};
}

Verdict verify_package(std::string_view pubkey_text, std::string_view signature_text, const PackageClaim& claim,
                       const std::filesystem::path& file) {
  std::string error;
  const auto key = parse_minisign_key(pubkey_text, &error);
  if (!key) return {false, error};
  const auto sig = parse_minisign_signature(signature_text, &error);
  if (!sig) return {false, error};
  // Has to come before the comment is read: until the global signature has been checked, the
  // comment is just text that came with the download.
  Verdict v = verify_minisign_file(*key, *sig, file);
  if (!v.ok) return v;
  return check_trusted_comment(sig->trusted_comment, claim);
}

}  // namespace varnel
