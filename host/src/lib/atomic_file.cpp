#include "atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

namespace varnel {

int open_new_file(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

namespace {
std::string random_suffix() {
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Uniqueness still comes from O_EXCL; the name only has to differ between tries.
    static unsigned counter = 0;
    const unsigned v = static_cast<unsigned>(getpid()) * 2654435761u + ++counter;
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(v >> (i * 5));
  }
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (unsigned char b : bytes) out += digits[b % 36];
  return out;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}
}  // namespace

bool write_file_atomically(const std::filesystem::path& file, std::string_view contents) {
  const auto dir = file.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto tmp = dir / (file.filename().string() + "." + random_suffix() + ".tmp");
    const int fd = open_new_file(tmp);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // someone else's name: try another
      return false;
    }
    if (!lock_new_file(fd)) continue;
    const bool written = write_all(fd, contents) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && std::rename(tmp.c_str(), file.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
  }
  return false;
}

bool is_atomic_temp_name(std::string_view name) {
  constexpr std::string_view tail = ".tmp";
  constexpr size_t suffix = 1 + 6 + tail.size();  // ".xxxxxx.tmp"
  if (name.size() <= suffix || !name.ends_with(tail) || name[name.size() - suffix] != '.') return false;
  for (char c : name.substr(name.size() - suffix + 1, 6))
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'a' && c <= 'z')) return false;
  return true;
}

bool lock_new_file(int fd) {
  struct stat st {};
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) break;  // no locks on this file system: nothing to sweep it by either
  }
  if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
    ::close(fd);
    return false;
  }
  return true;
}

size_t remove_abandoned_files(const std::filesystem::path& dir, const std::function<bool(std::string_view)>& matches) {
  size_t removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const auto path = it->path();
    if (!matches(path.filename().string())) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // Same file still at that name, and nobody holds it.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
        ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace varnel
