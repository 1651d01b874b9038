#include "linux_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

namespace varnel {

namespace {
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t g_terminated = 0;
int g_pipe[2] = {-1, -1};

void on_termination_signal(int) {
  const int saved = errno;
  g_terminated = 1;
  if (g_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
  }
  errno = saved;
}
}  // namespace

int watch_termination_signals() {
  if (g_pipe[0] >= 0) return g_pipe[0];
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : kTerminationSignals) sigaction(signal_number, &action, nullptr);
  return g_pipe[0];
}

bool termination_signal_received() { return g_terminated != 0; }

void drain_termination_signals() {
  char buf[64];
  while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

void close_descriptors_on_exec() {
#ifdef CLOSE_RANGE_CLOEXEC
  if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd < 3 || fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

int relaunch_installed(char* const argv[]) {
  // From here a signal ends the program at once; one that came before is seen below.
  for (int signal_number : kTerminationSignals) ::signal(signal_number, SIG_DFL);
  if (termination_signal_received()) return ECANCELED;
  const auto& program = installed_executable();
  if (program.empty()) return ENOENT;
  close_descriptors_on_exec();
  ::execv(program.c_str(), argv);
  return errno;
}

namespace {
struct Child {
  pid_t pid;
  char state;
};

std::vector<Child> children() {
  std::vector<Child> out;
  const pid_t self = ::getpid();
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ppid ...; comm may hold spaces and parentheses, so read after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) {
      out.push_back({pid, state});
    }
  }
  ::closedir(dir);
  return out;
}
}  // namespace

void collect_children(int timeout_ms) {
  using clock = std::chrono::steady_clock;
  const auto begin = clock::now();
  std::set<pid_t> seen_dead;
  int sent = 0;  // 0: none yet, then SIGTERM, then SIGKILL
  for (;;) {
    const auto list = children();
    if (list.empty()) return;
    for (const auto& child : list) {
      // The library that started a child usually collects it at once; one still dead on the
      // next look has no one waiting for it.
      if (child.state == 'Z' && !seen_dead.insert(child.pid).second) ::waitpid(child.pid, nullptr, WNOHANG);
    }
    // A web process may be kept for reuse until its connection closes: ask it to end, then make
    // it. Only the web view's helpers are children here (links open in processes of their own).
    const auto waited = clock::now() - begin;
    const int due = waited > std::chrono::milliseconds(timeout_ms)           ? 3
                    : waited > std::chrono::milliseconds(timeout_ms * 2 / 3) ? 2
                    : waited > std::chrono::milliseconds(timeout_ms / 3)     ? 1
                                                                             : 0;
    if (due == 3) return;
    if (due > sent) {
      sent = due;
      for (const auto& child : list) {
        if (child.state != 'Z') ::kill(child.pid, sent == 1 ? SIGTERM : SIGKILL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int restart_from_installed_path(char* const argv[]) {
  collect_children(3000);
  return relaunch_installed(argv);
}

int lock_instance(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -2;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? -1 : -2;
  }
  return fd;
}

}  // namespace varnel
