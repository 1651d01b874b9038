#pragma once
// The program's own lifetime, as far as it is the same everywhere: how a run ends and which file
// it was started from. Signals, relaunching and the instance lock are the back end's
// (platform/linux/linux_process.hpp).
#include <filesystem>
#include <string>

namespace varnel {

// How the run ends. Exit and restart are requests of the page (or the window's close button):
// the first one wins and later ones are refused. A termination signal always ends the program,
// even while a restart is under way.
class EndOfRun {
 public:
  enum class Kind { None, Exit, Restart };
  bool request_exit(int code);
  bool request_restart();
  void terminate();
  Kind kind() const { return kind_; }
  int exit_code() const { return code_; }

 private:
  Kind kind_ = Kind::None;
  int code_ = 0;
};

// "/x/varnel (deleted)", as the Linux kernel names a file replaced since it was started, gives
// "/x/varnel", which is where the new file is.
std::string without_deleted_mark(std::string link_target);

// The file this program was started from, as an installed path: read once, at the first call
// (make it early), so a later update that renames a new file into place does not change it.
const std::filesystem::path& installed_executable();

}  // namespace varnel
