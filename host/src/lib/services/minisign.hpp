#pragma once
// minisign signatures: the key and signature texts, and the checks of a package against them.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/update_manifest.hpp"

namespace varnel {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": BLAKE2b-512 of the file is signed; "Ed": the file itself
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The public key as a minisign key line, a two-line .pub file, or the base64 of that file.
std::optional<MinisignKey> parse_minisign_key(std::string_view text, std::string* error = nullptr);
// A four-line .sig file, or the base64 of that file; CRLF line ends are accepted.
std::optional<MinisignSignature> parse_minisign_signature(std::string_view text, std::string* error = nullptr);

struct Verdict {
  bool ok = false;
  std::string error;
};

// What a release's signature must vouch for: the manifest entry it was offered in. The trusted
// comment (covered by the global signature) is fields `name:value` split by spaces or tabs, and
// must hold `version:<version>` and `platform:<platform key>` once each, equal to the entry;
// other fields (minisign's own `timestamp:`, `file:`) are ignored. Without this an older signed
// package could be replayed as a newer one, or another platform's package installed here.
struct PackageClaim {
  std::string version;
  std::string platform = kUpdaterPlatformKey;
};
Verdict check_trusted_comment(std::string_view comment, const PackageClaim& claim);

// Checks key id, the signature over the content and the global signature over the signature
// and its trusted comment.
Verdict verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view content);
// The same over a file, read in pieces for prehashed signatures (a legacy one maps the file).
Verdict verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file);
// Key and signature texts as configured and served; the signature must also vouch for `claim`.
Verdict verify_package(std::string_view pubkey_text, std::string_view signature_text, const PackageClaim& claim,
                       const std::filesystem::path& file);

}  // namespace varnel
