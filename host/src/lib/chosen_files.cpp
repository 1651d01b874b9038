#include "chosen_files.hpp"

#include "atomic_file.hpp"
#include "file_kinds.hpp"
#include "os.hpp"

namespace varnel {

namespace {
std::string display_name(const std::filesystem::path& file) { return os::path_to_utf8(file.filename()); }

}  // namespace

ChosenFile write_chosen_file(const std::filesystem::path& file, std::string_view bytes) {
  ChosenFile out;
  out.name = display_name(file);
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(file, ec))) {
    out.error = out.name + " is a folder";
    return out;
  }
  if (!write_file_atomically(file, bytes, ec)) {
    out.error = "could not save " + out.name + ": " + ec.message();
    return out;
  }
  os::flush_folder(file.parent_path());
  out.ok = true;
  return out;
}

ChosenFile read_chosen_file(const std::filesystem::path& chosen) {
  ChosenFile out;
  out.name = display_name(chosen);
  // The user chose this name; a link they chose is read through, once, deliberately.
  std::error_code ec;
  const auto file = std::filesystem::canonical(chosen, ec);
  if (ec) {
    out.error = "could not open " + out.name + ": " + ec.message();
    return out;
  }
  const os::File in = os::open_for_reading(file, ec);
  if (!in) {
    out.error = "could not open " + out.name + ": " + ec.message();
    return out;
  }
  const auto size = os::regular_file_size(in);
  if (!size) {
    out.error = out.name + " is not a file";
    return out;
  }
  if (*size > kMaxFileBytes) {
    out.error = out.name + " is too large (at most 32 MB)";
    return out;
  }
  std::string text(static_cast<size_t>(*size), '\0');
  size_t got = 0;
  // A file that grows while read is cut at the size it had: never past the limit.
  while (got < text.size()) {
    const auto n = os::read(in, text.data() + got, text.size() - got);
    if (n < 0) {
      out.error = "could not read " + out.name + ": " + os::last_error().message();
      return out;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  // Strict: the page would otherwise get replacement characters and never know.
  if (!os::utf8_to_utf16(text)) {
    out.error = out.name + " is not UTF-8 text";
    return out;
  }
  out.text = std::move(text);
  out.ok = true;
  return out;
}

}  // namespace varnel
