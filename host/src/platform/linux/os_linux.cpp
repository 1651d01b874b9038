// The core's system interface on Linux (os.hpp).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "os.hpp"
#include "process.hpp"

namespace varnel::os {

namespace {
int fd_of(const File& file) { return static_cast<int>(file.native()); }
}  // namespace

// Must run straight after the failing call, since any later system call may overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// The descriptor is released before ::close, so a failed close is not tried again: Linux may
// already have given the number to another file. Closing a File that holds nothing counts as
// success.
bool File::close() {
  if (native_ == kNoFile) return true;
  const int fd = static_cast<int>(release());
  return ::close(fd) == 0;
}

File create_new_file(const std::filesystem::path& file, std::error_code& ec) {
  // O_EXCL makes this fail with EEXIST when the name is taken, even by a dangling symbolic link,
  // so the descriptor always belongs to a file made here.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ec = fd < 0 ? last_error() : std::error_code();
  return File(fd);
}

// A symbolic link as the last part of the path is refused, but a folder or FIFO can still open;
// regular_file_size tells those apart.
File open_for_reading(const std::filesystem::path& file, std::error_code& ec) {
  // O_NONBLOCK: a planted FIFO must not hang the opener.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ec = fd < 0 ? last_error() : std::error_code();
  return File(fd);
}

// A write may take only part of the data: if 4 of 10 bytes go out, the view shrinks to the other 6
// and the loop goes on. After false, some of the data may already be in the file.
bool write_all(const File& file, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_of(file), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// May answer fewer bytes than asked for; 0 is the end of the file and -1 an error, with errno set.
std::ptrdiff_t read(const File& file, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_of(file), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Leaves the file position alone, so it can be mixed with read() on the same file.
std::ptrdiff_t read_at(const File& file, void* buffer, std::size_t size, std::uint64_t offset) {
  return ::pread(fd_of(file), buffer, size, static_cast<off_t>(offset));
}

std::optional<std::uint64_t> regular_file_size(const File& file) {
  struct stat st {};
  if (::fstat(fd_of(file), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool flush_to_disk(const File& file) { return ::fsync(fd_of(file)) == 0; }

bool make_executable(const File& file) { return ::fchmod(fd_of(file), 0755) == 0; }

// A new or renamed entry is recorded in its folder, which flush_to_disk on the file alone need not
// cover. Failures are ignored.
void flush_folder(const std::filesystem::path& folder) {
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

Mapping::Mapping(const File& file, std::uint64_t size) {
  // mmap refuses a length of zero. Here, as after a failed mmap, data_ stays unset and the
  // destructor has nothing to unmap.
  if (size == 0) return;
  void* map = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd_of(file), 0);
  if (map == MAP_FAILED) return;
  data_ = map;
  size_ = static_cast<size_t>(size);
}

Mapping::~Mapping() {
  if (data_) ::munmap(data_, size_);
}

bool lock_new_file(const File& file) {
  while (::flock(fd_of(file), LOCK_EX) != 0) {
    if (errno != EINTR) break;  // no locks on this file system: nothing to sweep it by either
  }
  // Between creating the file and locking it, remove_if_unheld may have locked and unlinked it.
  // The link count is then 0 and the answer false: the open file no longer has a name.
  struct stat st {};
  return !(::fstat(fd_of(file), &st) == 0 && st.st_nlink == 0);
}

// Waits as lock_new_file does, but here a lock that cannot be taken is a failure.
bool hold(const File& file) {
  while (::flock(fd_of(file), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The lock belongs to the opened file, not to its name, so device and inode are compared after
// locking: a file that has since taken over the name is not the one locked, and stays.
bool remove_if_unheld(const std::filesystem::path& file) {
  std::error_code ec;
  const File held = open_for_reading(file, ec);
  if (!held) return false;
  struct stat opened {
  }, named{};
  // Same file still at that name, and nobody holds it.
  return ::fstat(fd_of(held), &opened) == 0 && S_ISREG(opened.st_mode) &&
         ::flock(fd_of(held), LOCK_EX | LOCK_NB) == 0 && ::lstat(file.c_str(), &named) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino && ::unlink(file.c_str()) == 0;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  // rename swaps the target in one step, so readers see the old file or the new one. Both paths
  // must be on the same file system.
  const bool ok = ::rename(from.c_str(), to.c_str()) == 0;
  ec = ok ? std::error_code() : last_error();
  return ok;
}

bool remove_file(const std::filesystem::path& file) { return ::unlink(file.c_str()) == 0; }

std::filesystem::path create_unique_folder(const std::filesystem::path& parent, std::string_view prefix,
                                           std::error_code& ec) {
  // mkdtemp overwrites the six X's in place, so it needs a writable string, which then holds the
  // folder's real name.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    ec = last_error();
    return {};
  }
  ec.clear();
  return pattern;
}

bool random_bytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // getrandom may deliver less than asked, so the loop fills the rest.
    const ssize_t n = ::getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::filesystem::path running_executable() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  // readlink adds no terminating NUL, so the length comes from n.
  return without_deleted_mark(std::string(buf.data(), static_cast<size_t>(n)));
}

// user_folder passes data() to getenv, so each answer must be a NUL-terminated literal.
std::string_view user_folder_variable(UserFolder which) {
  switch (which) {
    case UserFolder::Config:
      return "XDG_CONFIG_HOME";
    case UserFolder::Data:
      return "XDG_DATA_HOME";
    case UserFolder::Cache:
      break;
  }
  return "XDG_CACHE_HOME";
}

std::filesystem::path user_folder(UserFolder which) {
  // A relative value is to be ignored, as the XDG rules say.
  if (const char* v = std::getenv(user_folder_variable(which).data()); v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  const char* under = which == UserFolder::Config ? ".config" : which == UserFolder::Data ? ".local/share" : ".cache";
  return std::filesystem::path(home && *home ? home : "/tmp") / under;
}

// A variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool set_environment(const char* name, std::string_view value) {
  return ::setenv(name, std::string(value).c_str(), 1) == 0;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const int len = b0 < 0x80 ? 1 : (b0 & 0xe0) == 0xc0 ? 2 : (b0 & 0xf0) == 0xe0 ? 3 : (b0 & 0xf8) == 0xf0 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > text.size()) return std::nullopt;
    // The mask keeps the lead byte's payload bits: for E2 82 AC, len is 3, 0x7f >> 3 is 0x0f, and
    // cp goes 0x2, 0x82, 0x20AC.
    char32_t cp = len == 1 ? b0 : b0 & (0x7f >> len);
    for (int k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((b & 0xc0) != 0x80) return std::nullopt;
      cp = cp << 6 | (b & 0x3f);
    }
    // Smallest code point each length may carry: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the top ten bits give D83D, the low ten DE00.
      out += static_cast<char16_t>(0xd800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A low surrogate here has no high one before it, since a valid pair is consumed whole below.
    if (cp >= 0xdc00 && cp <= 0xdfff) return std::nullopt;
    if (cp >= 0xd800 && cp <= 0xdbff) {
      if (i + 1 >= text.size() || text[i + 1] < 0xdc00 || text[i + 1] > 0xdfff) return std::nullopt;
      cp = 0x10000 + ((cp - 0xd800) << 10) + (text[++i] - 0xdc00);
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      // U+1F600 becomes F0 9F 98 80.
      out += static_cast<char>(0xf0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  return out;
}

// Paths are plain bytes on Linux, so neither direction converts or checks the text.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }
std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace varnel::os
