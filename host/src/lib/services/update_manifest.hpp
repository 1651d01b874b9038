#pragma once
// The release manifest and version order, free of any event loop.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// The manifest's entry for this platform ("platforms" key, chosen with the release server).
#if defined(_WIN32)
inline constexpr const char* kUpdaterPlatformKey = "windows-x86_64";
#else
inline constexpr const char* kUpdaterPlatformKey = "linux-x86_64";
#endif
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

}  // namespace varnel
