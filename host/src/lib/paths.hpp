#pragma once
#include <filesystem>
#include <string_view>

namespace varnel {
// Per-user folders named by the identifier, under the system's own per-user folders
// (os::user_folder: the XDG ones on Linux, the application data folders on Windows).
std::filesystem::path config_dir(std::string_view identifier);
std::filesystem::path data_dir(std::string_view identifier);
std::filesystem::path cache_dir(std::string_view identifier);
}  // namespace varnel
