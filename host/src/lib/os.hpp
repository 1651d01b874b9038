#pragma once
// What the core needs from the operating system, one back end per system
// (src/platform/linux/os_linux.cpp, src/platform/windows/os_windows.cpp). Paths and texts are
// UTF-8 on both sides of this interface; errors come back as std::error_code.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace varnel::os {

// A descriptor on Linux, a HANDLE on Windows; -1 is "none" for both.
using Native = std::intptr_t;
inline constexpr Native kNoFile = -1;

// An open file, closed when it goes. Never inherited by a started program.
class File {
 public:
  File() = default;
  explicit File(Native native) : native_(native) {}
  File(File&& other) noexcept : native_(other.release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      native_ = other.release();
    }
    return *this;
  }
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  explicit operator bool() const { return native_ != kNoFile; }
  Native native() const { return native_; }
  Native release() {
    const Native out = native_;
    native_ = kNoFile;
    return out;
  }
  // False when the system reported a failure (written data may be lost).
  bool close();

 private:
  Native native_ = kNoFile;
};

// Whether files carry POSIX permission bits (0600, 0755) that the core sets.
#if defined(_WIN32)
inline constexpr bool kModeBits = false;
#else
inline constexpr bool kModeBits = true;
#endif

// Creates a file that did not exist, readable and writable by this user only: anything already at
// the name, a link included (even a dangling one), is an error (std::errc::file_exists), so a
// planted link is never followed.
File create_new_file(const std::filesystem::path& file, std::error_code& ec);
// Opens an existing file for reading, never through a link.
File open_for_reading(const std::filesystem::path& file, std::error_code& ec);

bool write_all(const File& file, std::string_view data);
// The system's reason for the last call on this thread that failed (errno, GetLastError).
std::error_code last_error();
// Bytes read (0 at the end), or -1.
std::ptrdiff_t read(const File& file, void* buffer, std::size_t size);
std::ptrdiff_t read_at(const File& file, void* buffer, std::size_t size, std::uint64_t offset);
// The size of a regular file; nullopt for anything else (a folder, a device) or on failure.
std::optional<std::uint64_t> regular_file_size(const File& file);
bool flush_to_disk(const File& file);
// Lets the owner run it (and others read and run it) where files have mode bits.
bool make_executable(const File& file);
// Makes a rename into `folder` survive a power cut where the system needs that asked for.
void flush_folder(const std::filesystem::path& folder);

// A read-only view of a whole open file.
class Mapping {
 public:
  Mapping() = default;
  Mapping(const File& file, std::uint64_t size);
  ~Mapping();
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  explicit operator bool() const { return data_ != nullptr; }
  const unsigned char* data() const { return static_cast<const unsigned char*>(data_); }
  std::size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
#if defined(_WIN32)
  Native section_ = kNoFile;  // the mapping object behind the view
#endif
};

// In-progress files are held under an exclusive lock for as long as their writer has them open,
// so a file nobody holds was left by a program that was killed.
// Locks a file just made; false if a sweep removed it meanwhile (then take another name).
bool lock_new_file(const File& file);
// Locks an existing file for as long as it stays open, waiting for another holder to let go.
bool hold(const File& file);
// Removes `file` if it is a regular file (not a link, not a folder) that nobody holds.
bool remove_if_unheld(const std::filesystem::path& file);

// Renames `from` over `to` in one step: a reader sees the old file or the new one, never
// neither. A link at `to` is itself replaced.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);
bool remove_file(const std::filesystem::path& file);

// A new empty folder in `parent` named `prefix` and six letters or digits.
std::filesystem::path create_unique_folder(const std::filesystem::path& parent, std::string_view prefix,
                                           std::error_code& ec);

bool random_bytes(void* buffer, std::size_t size);

// The file this program was started from; empty if the system cannot say.
std::filesystem::path running_executable();

// The per-user base folders: on Linux the XDG ones (XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, else under HOME), on Windows the roaming and local application data folders.
enum class UserFolder { Config, Data, Cache };
std::filesystem::path user_folder(UserFolder which);
// The environment variable user_folder reads first for `which`.
std::string_view user_folder_variable(UserFolder which);

// Environment values as UTF-8, whatever the system's own code page.
std::optional<std::string> environment(const char* name);
bool set_environment(const char* name, std::string_view value);

// Strict conversions: malformed input (a lone surrogate, an overlong or truncated sequence, a
// code point past U+10FFFF) gives nullopt rather than replacement characters.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// Paths from and to UTF-8 text, the same on both systems (a Windows narrow path string would be
// in the ANSI code page).
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace varnel::os
