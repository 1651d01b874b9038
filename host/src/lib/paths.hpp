#pragma once
#include <filesystem>
#include <string_view>

namespace varnel {
// Per-user folders named by the identifier, following the XDG variables.
std::filesystem::path config_dir(std::string_view identifier);
std::filesystem::path data_dir(std::string_view identifier);
std::filesystem::path cache_dir(std::string_view identifier);
}  // namespace varnel
