/*
 * Keeps the state of how the run ends and works out the path of the program's own file.
 */
#include "process.hpp"

#include <string_view>

#include "os.hpp"

namespace varnel {

bool EndOfRun::request_exit(int code) {
  if (kind_ != Kind::None) return false;
  kind_ = Kind::Exit;
  code_ = code;
  return true;
}

bool EndOfRun::request_restart() {
  if (kind_ != Kind::None) return false;
  kind_ = Kind::Restart;
  return true;
}

void EndOfRun::terminate() {
  // An exit already requested keeps its code; a pending restart or no request at all ends with 0.
  if (kind_ != Kind::Exit) code_ = 0;
  kind_ = Kind::Exit;
}

std::string without_deleted_mark(std::string link_target) {
  constexpr std::string_view mark = " (deleted)";
  // Strictly longer, so a text that is only the mark is kept rather than becoming an empty path.
  if (link_target.size() > mark.size() && std::string_view(link_target).ends_with(mark)) {
    link_target.resize(link_target.size() - mark.size());
  }
  return link_target;
}

const std::filesystem::path& installed_executable() {
  static const std::filesystem::path path = os::running_executable();
  return path;
}

}  // namespace varnel
