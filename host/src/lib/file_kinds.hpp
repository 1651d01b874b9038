#pragma once
// The kinds of file the page may save or open through the system's dialogs, and the name the
// save dialog suggests. The page names a kind and a file name, never a folder or a path.
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

enum class FileKind { Csv, Json, Text };

struct FileKindInfo {
  FileKind kind;
  std::string_view id;         // as the page names it
  std::string_view extension;  // with its dot
  std::string_view mime;
  std::string_view label;  // the dialog's filter
};

std::optional<FileKindInfo> file_kind(std::string_view id);

// What a saved or opened file may hold at most; the page's messages carry a whole file.
inline constexpr size_t kMaxFileBytes = 32 * 1024 * 1024;

// The name the save dialog suggests: the last part of `requested` only, without control
// characters, slashes or leading dots, at most 200 bytes of whole UTF-8 characters, ending in
// the kind's extension. An empty or unusable name becomes "varnel" with the extension.
std::string suggested_file_name(std::string_view requested, const FileKindInfo& kind);

}  // namespace varnel
