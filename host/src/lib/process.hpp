#pragma once
// The program's own lifetime: how a run ends, signals that end it, one instance per user, and
// starting the installed program again.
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

// SIGTERM, SIGINT and SIGHUP are noted by a handler of our own; the returned descriptor becomes
// readable when one arrives, for the event loop to watch. Calling it again returns the same one.
int watch_termination_signals();
bool termination_signal_received();
// Empties the descriptor after a wake-up.
void drain_termination_signals();

// "/x/varnel (deleted)", as the kernel names a file replaced since it was started, gives
// "/x/varnel", which is where the new file is.
std::string without_deleted_mark(std::string link_target);

// The file this program was started from, as an installed path: read once, at the first call
// (make it early), so a later update that renames a new file into place does not change it.
const std::filesystem::path& installed_executable();

// Marks every descriptor above the standard three close-on-exec.
void close_descriptors_on_exec();

// Starts the installed program in place of this one, with the same arguments, and returns only
// when that failed (answering errno) or when a termination signal has come in (ECANCELED): then
// the caller ends the program. Signals that arrive from here on take their default action.
int relaunch_installed(char* const argv[]);

// Waits up to `timeout_ms` for this process's children to end (asking them with SIGTERM after a
// third of it, SIGKILL after two thirds) and collects those no one else will: a restart must
// not hand over helper processes that turn into zombies.
void collect_children(int timeout_ms);

// The whole restart, once the window is gone: collects the web view's helper processes, then
// relaunches the installed program. Returns as relaunch_installed does.
int restart_from_installed_path(char* const argv[]);

// One instance per user where no session bus can say so: an exclusive lock on `file`, held
// until the process ends or execs. Answers the descriptor, -1 when another process holds it,
// or -2 when the file cannot be opened (the caller then runs unguarded).
int lock_instance(const std::filesystem::path& file);

}  // namespace varnel
