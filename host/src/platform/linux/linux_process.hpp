#pragma once
// The program's lifetime on Linux: signals that end it, one instance per user, and starting the
// installed program again.
#include <filesystem>

#include "process.hpp"

namespace varnel {

// SIGTERM, SIGINT and SIGHUP are noted by a handler of our own; the returned descriptor becomes
// readable when one arrives, for the event loop to watch. Calling it again returns the same one.
int watch_termination_signals();
bool termination_signal_received();
// Empties the descriptor after a wake-up.
void drain_termination_signals();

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
