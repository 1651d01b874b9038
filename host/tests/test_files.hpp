#pragma once
// Files and folders for the tests, the same on Linux and on Windows.
#include <gtest/gtest.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "os.hpp"

namespace varnel::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(std::string_view prefix = "varnel-test-") {
    std::error_code ec;
    path = os::create_unique_folder(std::filesystem::temp_directory_path(), prefix, ec);
    EXPECT_FALSE(path.empty()) << ec.message();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path put(const std::string& name, std::string_view text = "half written") const {
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline size_t entries(const std::filesystem::path& dir) {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// A symbolic link, where the system lets this program make one (not on a MinGW build: its C++
// library has none, and Windows asks for a privilege).
inline bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

// Wine runs the Windows build here; a few Windows behaviours it does not have (named where used).
inline bool under_wine() {
#if defined(_WIN32)
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

}  // namespace varnel::testing
