#pragma once
#include <filesystem>
#include <string_view>

namespace varnel {

// Opens a file that did not exist, for writing: fails (-1, errno set) if anything is already at
// that name, a link included, so a planted link is never followed. The descriptor is
// close-on-exec.
int open_new_file(const std::filesystem::path& file);

// Replaces `file` with `contents` as a whole: writes a new temporary file with a random name in
// the same folder, then renames it over `file`. Answers false (leaving `file` as it was) on failure.
bool write_file_atomically(const std::filesystem::path& file, std::string_view contents);

}  // namespace varnel
