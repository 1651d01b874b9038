// The core's system interface on Windows (os.hpp), through the Win32 API with UTF-16 names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Windows 10 for POSIX-style renames (FILE_RENAME_FLAG_POSIX_SEMANTICS).
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A000005
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os.hpp"

namespace varnel::os {

namespace {
HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }
Native native_of(HANDLE h) { return reinterpret_cast<Native>(h); }
}  // namespace

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

namespace {

// Every handle we open lets others read, write and delete: whether a file is in use is said by
// its lock, as on Linux, and a sweep or a rename never fails on a mere reader.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock covers one byte far past any real data: Windows locks are mandatory, and one over the
// contents would stop the file's own readers (the updater verifies a download its writer holds).
constexpr DWORD kLockLow = 0xfffffffe, kLockHigh = 0x7fffffff;

bool lock(HANDLE h, DWORD flags) {
  OVERLAPPED at{};
  at.Offset = kLockLow;
  at.OffsetHigh = kLockHigh;
  return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at) != 0;
}

bool delete_pending(HANDLE h) {
  FILE_STANDARD_INFO info{};
  return ::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

std::wstring wide(const std::filesystem::path& path) { return path.wstring(); }

// A link or other reparse point, or a folder: never a file of ours.
bool plain_file(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(h, &info) &&
         !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}
}  // namespace

bool File::close() {
  if (native_ == kNoFile) return true;
  return ::CloseHandle(reinterpret_cast<HANDLE>(release())) != 0;
}

File create_new_file(const std::filesystem::path& file, std::error_code& ec) {
  // CREATE_NEW fails on any name already taken, a link included; the handle is not inherited.
  HANDLE h = ::CreateFileW(wide(file).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    ec = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
             ? std::make_error_code(std::errc::file_exists)
             : std::error_code(static_cast<int>(error), std::system_category());
    return {};
  }
  ec.clear();
  return File(native_of(h));
}

File open_for_reading(const std::filesystem::path& file, std::error_code& ec) {
  HANDLE h = ::CreateFileW(wide(file).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return {};
  }
  File out(native_of(h));
  if (!plain_file(h)) {
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
  }
  ec.clear();
  return out;
}

bool write_all(const File& file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_of(file), data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

std::ptrdiff_t read(const File& file, void* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(handle_of(file), buffer, want, &got, nullptr)) return -1;
  return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t read_at(const File& file, void* buffer, std::size_t size, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(handle_of(file), buffer, want, &got, &at)) return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<std::ptrdiff_t>(got);
}

std::optional<std::uint64_t> regular_file_size(const File& file) {
  if (::GetFileType(handle_of(file)) != FILE_TYPE_DISK || !plain_file(handle_of(file))) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(file), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool flush_to_disk(const File& file) {
  if (::FlushFileBuffers(handle_of(file))) return true;
  if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
  // Flushing needs write access, which a file opened for reading lacks: ask for it on the side.
  HANDLE writable = ::ReOpenFile(handle_of(file), GENERIC_WRITE, kShareAll, 0);
  if (writable == INVALID_HANDLE_VALUE) return false;
  const File held(native_of(writable));
  return ::FlushFileBuffers(writable) != 0;
}

// Whether a file may run is not a property of the file here.
bool make_executable(const File&) { return true; }

// NTFS journals renames itself: there is no folder to flush.
void flush_folder(const std::filesystem::path&) {}

Mapping::Mapping(const File& file, std::uint64_t size) {
  if (size == 0 || size > SIZE_MAX) return;
  HANDLE section = ::CreateFileMappingW(handle_of(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!section) return;
  void* view = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  if (!view) {
    ::CloseHandle(section);
    return;
  }
  section_ = native_of(section);
  data_ = view;
  size_ = static_cast<size_t>(size);
}

Mapping::~Mapping() {
  if (data_) ::UnmapViewOfFile(data_);
  if (section_ != kNoFile) ::CloseHandle(reinterpret_cast<HANDLE>(section_));
}

bool lock_new_file(const File& file) {
  lock(handle_of(file), 0);
  // A sweep that came first marked it for deletion: it goes when the last handle closes.
  return !delete_pending(handle_of(file));
}

bool hold(const File& file) { return lock(handle_of(file), 0); }

bool remove_if_unheld(const std::filesystem::path& file) {
  HANDLE h = ::CreateFileW(wide(file).c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const File held(native_of(h));
  // Deleting through the handle that holds the lock removes that very file, whatever is at the
  // name by now.
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  return plain_file(h) && lock(h, LOCKFILE_FAIL_IMMEDIATELY) &&
         ::SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove);
}

namespace {
// Since Windows 10 a rename may replace a file others have open (with FILE_SHARE_DELETE), as on
// Linux; MoveFileExW refuses to.
bool posix_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  HANDLE h = ::CreateFileW(wide(from).c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const File held(native_of(h));
  const std::wstring target = wide(std::filesystem::absolute(to));
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), info->FileName);
  return ::SetFileInformationByHandle(h, FileRenameInfoEx, info, static_cast<DWORD>(buffer.size())) != 0;
}
}  // namespace

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  const bool ok = posix_rename(from, to) || ::MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                                                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  ec = ok ? std::error_code() : last_error();
  return ok;
}

bool remove_file(const std::filesystem::path& file) { return ::DeleteFileW(wide(file).c_str()) != 0; }

std::filesystem::path create_unique_folder(const std::filesystem::path& parent, std::string_view prefix,
                                           std::error_code& ec) {
  static const char letters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned char bytes[6];
    if (!random_bytes(bytes, sizeof bytes)) break;
    std::string name(prefix);
    for (unsigned char b : bytes) name += letters[b % 36];
    const auto folder = parent / path_from_utf8(name);
    if (::CreateDirectoryW(wide(folder).c_str(), nullptr)) {
      ec.clear();
      return folder;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      ec = last_error();
      return {};
    }
  }
  ec = std::make_error_code(std::errc::file_exists);
  return {};
}

bool random_bytes(void* buffer, std::size_t size) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::filesystem::path running_executable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string_view user_folder_variable(UserFolder which) {
  return which == UserFolder::Cache ? "LOCALAPPDATA" : "APPDATA";
}

std::filesystem::path user_folder(UserFolder which) {
  if (const auto v = environment(user_folder_variable(which).data()); v && !v->empty()) {
    const auto folder = path_from_utf8(*v);
    if (folder.is_absolute()) return which == UserFolder::Cache ? folder / "cache" : folder;
  }
  PWSTR known = nullptr;
  std::filesystem::path folder;
  if (::SHGetKnownFolderPath(which == UserFolder::Cache ? FOLDERID_LocalAppData : FOLDERID_RoamingAppData, 0, nullptr,
                             &known) == S_OK) {
    folder = known;
  }
  ::CoTaskMemFree(known);
  return which == UserFolder::Cache && !folder.empty() ? folder / "cache" : folder;
}

std::optional<std::string> environment(const char* name) {
  const auto wname = utf8_to_utf16(name);
  if (!wname) return std::nullopt;
  const auto* key = reinterpret_cast<const wchar_t*>(wname->c_str());
  const DWORD needed = ::GetEnvironmentVariableW(key, nullptr, 0);
  if (needed == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::u16string value(needed, u'\0');
  const DWORD n = ::GetEnvironmentVariableW(key, reinterpret_cast<wchar_t*>(value.data()), needed);
  value.resize(n);
  return utf16_to_utf8(value);
}

bool set_environment(const char* name, std::string_view value) {
  const auto wname = utf8_to_utf16(name);
  const auto wvalue = utf8_to_utf16(value);
  if (!wname || !wvalue) return false;
  // Through the C library too, so that getenv and _wgetenv see it in this process.
  return _wputenv_s(reinterpret_cast<const wchar_t*>(wname->c_str()),
                    reinterpret_cast<const wchar_t*>(wvalue->c_str())) == 0;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  if (text.empty()) return std::u16string();
  if (text.size() > INT_MAX) return std::nullopt;
  const int len = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), len, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::u16string out(static_cast<size_t>(n), u'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), len, reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  if (text.empty()) return std::string();
  if (text.size() > INT_MAX) return std::nullopt;
  const auto* in = reinterpret_cast<const wchar_t*>(text.data());
  const int len = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in, len, out.data(), n, nullptr, nullptr);
  return out;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  if (const auto w = utf8_to_utf16(text)) return std::wstring(reinterpret_cast<const wchar_t*>(w->data()), w->size());
  return {};
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::wstring& w = path.native();
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())).value_or("");
}

}  // namespace varnel::os
