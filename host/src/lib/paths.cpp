/*
 * Joins a system per-user folder with the identifier, converted from UTF-8. The identifier must be
 * relative: joining an absolute path would drop the folder before it.
 */
#include "paths.hpp"

#include "os.hpp"

namespace varnel {

std::filesystem::path config_dir(std::string_view identifier) {
  return os::user_folder(os::UserFolder::Config) / os::path_from_utf8(identifier);
}
std::filesystem::path data_dir(std::string_view identifier) {
  return os::user_folder(os::UserFolder::Data) / os::path_from_utf8(identifier);
}
std::filesystem::path cache_dir(std::string_view identifier) {
  return os::user_folder(os::UserFolder::Cache) / os::path_from_utf8(identifier);
}

}  // namespace varnel
