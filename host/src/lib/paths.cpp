#include "paths.hpp"

#include <cstdlib>

namespace varnel {

namespace {
std::filesystem::path xdg(const char* var, const char* fallback_under_home) {
  if (const char* v = std::getenv(var); v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / fallback_under_home;
}
}  // namespace

std::filesystem::path config_dir(std::string_view identifier) { return xdg("XDG_CONFIG_HOME", ".config") / identifier; }
std::filesystem::path data_dir(std::string_view identifier) {
  return xdg("XDG_DATA_HOME", ".local/share") / identifier;
}
std::filesystem::path cache_dir(std::string_view identifier) { return xdg("XDG_CACHE_HOME", ".cache") / identifier; }

}  // namespace varnel
