#pragma once
// The final replacement of the executable: nothing downloaded may replace the program unless
// verify_package() accepted it.
#include <filesystem>
#include <string>
#include <string_view>

#include "os.hpp"
#include "services/minisign.hpp"

namespace varnel {

// What kind of program a file's first bytes (a few KiB are enough) say it is.
enum class ExecutableKind { NotExecutable, ElfX86_64, ElfOther, PeX64, PeOther };
ExecutableKind executable_kind(std::string_view head);
std::string_view executable_kind_name(ExecutableKind kind);
#if defined(_WIN32)
inline constexpr ExecutableKind kThisExecutableKind = ExecutableKind::PeX64;
#else
inline constexpr ExecutableKind kThisExecutableKind = ExecutableKind::ElfX86_64;
#endif

// A new file for the download beside the executable (`.<name>.update-XXXXXX`), created
// exclusively with mode 0600, never through a link, and held locked while the descriptor is open
// (see remove_abandoned_files). Answers the open file and its path, or no file and an error.
struct TempFile {
  os::File file;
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
