#pragma once
// The updater's checks, free of any event loop: the release manifest, version order, minisign
// signatures and the final replacement of the executable. Nothing downloaded may replace the
// program unless verify_package() accepted it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// The manifest's entry for this platform ("platforms" key, chosen with the release server).
inline constexpr const char* kUpdaterPlatformKey = "linux-x86_64";
inline constexpr size_t kMaxManifestBytes = 256 * 1024;
inline constexpr uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
inline constexpr size_t kMaxSignatureBytes = 4 * 1024;

struct ReleaseManifest {
  std::string version;
  std::string notes;      // handed to the page as `body`
  std::string pub_date;   // handed to the page as `date`; empty when the manifest gives none
  std::string url;        // https address of the signed package
  std::string signature;  // minisign signature text (or its base64)
};

struct ManifestResult {
  std::optional<ReleaseManifest> manifest;
  std::string error;
};

ManifestResult parse_manifest(std::string_view text, std::string_view platform_key = kUpdaterPlatformKey);

// RFC 3339 date-time with a zone ("2026-09-10T12:00:00Z", "...+09:00", fractions allowed).
bool is_rfc3339_date_time(std::string_view text);

// Field-wise numeric order after splitting at "."; a missing or unreadable field counts 0. A
// leading "v" is ignored. Answers <0, 0 or >0.
// Digits joined by dots, after an optional "v" ("2026.9.7", "v2026.10.1"); anything else,
// a pre-release suffix such as "-rc1" included, is not a version this updater offers.
inline constexpr std::size_t kMaxVersionLength = 64;
bool is_plain_version(std::string_view version);

int compare_versions(std::string_view a, std::string_view b);

// Only an absolute https address with a host.
bool is_https_url(std::string_view url);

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

// What kind of program a file's first bytes (a few KiB are enough) say it is.
enum class ExecutableKind { NotExecutable, ElfX86_64, ElfOther, PeX64, PeOther };
ExecutableKind executable_kind(std::string_view head);
std::string_view executable_kind_name(ExecutableKind kind);
#if defined(_WIN32)
inline constexpr ExecutableKind kThisExecutableKind = ExecutableKind::PeX64;
#else
inline constexpr ExecutableKind kThisExecutableKind = ExecutableKind::ElfX86_64;
#endif

// Checks key id, the signature over the content and the global signature over the signature
// and its trusted comment.
Verdict verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view content);
// The same over a file, read in pieces for prehashed signatures (a legacy one maps the file).
Verdict verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig, const std::filesystem::path& file);
// Key and signature texts as configured and served; the signature must also vouch for `claim`.
Verdict verify_package(std::string_view pubkey_text, std::string_view signature_text, const PackageClaim& claim,
                       const std::filesystem::path& file);

// A new file for the download beside the executable (`.<name>.update-XXXXXX`), created
// exclusively with mode 0600, never through a link, and held locked while the descriptor is open
// (see remove_abandoned_files). Answers the open descriptor and its path, or -1 with an error.
struct TempFile {
  int fd = -1;
  std::filesystem::path path;
  std::string error;
};
TempFile create_download_file(const std::filesystem::path& executable);
// Whether `name` is one of create_download_file's names for `executable`.
bool is_download_file_name(std::string_view name, const std::filesystem::path& executable);

// Verifies `download` for `claim`, checks that it is a program for this platform, and only then
// makes it executable and renames it over `executable` (same folder, so the replacement is
// atomic). On any failure the download is removed and the executable is untouched.
Verdict install_package(std::string_view pubkey_text, std::string_view signature_text, const PackageClaim& claim,
                        const std::filesystem::path& download, const std::filesystem::path& executable);

}  // namespace varnel
