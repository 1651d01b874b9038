#include "atomic_file.hpp"

#include <cctype>
#include <string>

namespace varnel {

os::File open_new_file(const std::filesystem::path& file, std::error_code& ec) { return os::create_new_file(file, ec); }

namespace {
std::string random_suffix() {
  unsigned char bytes[6] = {};
  if (!os::random_bytes(bytes, sizeof bytes)) {
    // Uniqueness still comes from the exclusive create; the name only has to differ between tries.
    static unsigned counter = 0;
    const unsigned v = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&counter)) * 2654435761u + ++counter;
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(v >> (i * 5));
  }
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (unsigned char b : bytes) out += digits[b % 36];
  return out;
}
}  // namespace

bool write_file_atomically(const std::filesystem::path& file, std::string_view contents) {
  std::error_code ec;
  return write_file_atomically(file, contents, ec);
}

bool write_file_atomically(const std::filesystem::path& file, std::string_view contents, std::error_code& ec) {
  const auto dir = file.parent_path();
  const std::string name = os::path_to_utf8(file.filename());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto tmp = dir / os::path_from_utf8(name + "." + random_suffix() + ".tmp");
    os::File out = open_new_file(tmp, ec);
    if (!out) {
      if (ec == std::errc::file_exists) continue;  // someone else's name: try another
      return false;
    }
    if (!os::lock_new_file(out)) continue;
    bool written = os::write_all(out, contents) && os::flush_to_disk(out);
    if (!written) ec = os::last_error();
    if (!out.close() && written) {
      written = false;
      ec = os::last_error();
    }
    if (written && os::replace_file(tmp, file, ec)) return true;
    os::remove_file(tmp);
    return false;
  }
  ec = std::make_error_code(std::errc::file_exists);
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

size_t remove_abandoned_files(const std::filesystem::path& dir, const std::function<bool(std::string_view)>& matches) {
  size_t removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const auto path = it->path();
    if (matches(os::path_to_utf8(path.filename())) && os::remove_if_unheld(path)) ++removed;
  }
  return removed;
}

}  // namespace varnel
