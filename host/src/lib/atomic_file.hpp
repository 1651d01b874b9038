#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "os.hpp"

namespace varnel {

// Opens a file that did not exist, for writing: fails (ec set, std::errc::file_exists when the
// name is taken) if anything is already at that name, a link included, so a planted link is
// never followed. The file is never inherited by a started program.
os::File open_new_file(const std::filesystem::path& file, std::error_code& ec);

// Replaces `file` with `contents` as a whole: writes a new temporary file with a random name in
// the same folder (`<name>.<6 letters or digits>.tmp`, locked while written), then renames it
// over `file`. Answers false (leaving `file` as it was) on failure.
bool write_file_atomically(const std::filesystem::path& file, std::string_view contents);
// The same, with the system's reason on failure.
bool write_file_atomically(const std::filesystem::path& file, std::string_view contents, std::error_code& ec);
bool is_atomic_temp_name(std::string_view name);

// In-progress files are held under an exclusive lock (os::lock_new_file) for as long as their
// writer has them open, so a file that nobody holds was left by a program that was killed.
// Removes the regular files in `dir` whose names `matches` and that no running program holds.
// Answers how many were removed.
size_t remove_abandoned_files(const std::filesystem::path& dir, const std::function<bool(std::string_view)>& matches);

}  // namespace varnel
