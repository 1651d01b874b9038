/*
 * Remembers the light or dark theme in a small text file and supplies the matching background
 * colour. A theme arrives either as an event from the page or as the file's text, and anything but
 * the two known words yields no theme.
 */
#include "start_theme.hpp"

#include <fstream>
#include <system_error>

#include "atomic_file.hpp"

namespace varnel {

namespace {
constexpr size_t kMaxThemeFile = 64;
}

std::optional<StartTheme> parse_start_theme(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return std::nullopt;
  // The last position exists because the first was found. For "  dark\n" they are 5 and 2, so 4
  // characters remain.
  text = text.substr(first, text.find_last_not_of(space) - first + 1);
  if (text == "light") return StartTheme::Light;
  if (text == "dark") return StartTheme::Dark;
  return std::nullopt;
}

// Unlike the file's text, an event's string is not trimmed. The type test comes first because
// get_ref throws on a mismatch.
std::optional<StartTheme> start_theme_from_event(const nlohmann::json& payload) {
  if (!payload.is_string()) return std::nullopt;
  const auto& text = payload.get_ref<const std::string&>();
  if (text == "light") return StartTheme::Light;
  if (text == "dark") return StartTheme::Dark;
  return std::nullopt;
}

std::string_view start_theme_name(StartTheme theme) { return theme == StartTheme::Dark ? "dark" : "light"; }

Rgb start_theme_background(StartTheme theme) {
  // oklch(17% 0.012 210) and oklch(98.5% 0.004 195) in sRGB.
  if (theme == StartTheme::Dark) return {0x09 / 255.0, 0x11 / 255.0, 0x12 / 255.0};
  return {0xf7 / 255.0, 0xfb / 255.0, 0xfb / 255.0};
}

std::optional<StartTheme> load_start_theme(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  char buf[kMaxThemeFile + 1] = {};
  // Asking for one byte beyond the limit exposes an oversized file without a size query: 64 bytes
  // pass, 65 do not. A shorter file sets the stream's fail bit, so the byte count is what decides.
  in.read(buf, sizeof buf);
  const auto n = static_cast<size_t>(in.gcount());
  if (n > kMaxThemeFile) return std::nullopt;
  return parse_start_theme(std::string_view(buf, n));
}

bool save_start_theme(const std::filesystem::path& file, StartTheme theme) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  return write_file_atomically(file, std::string(start_theme_name(theme)) + "\n");
}

}  // namespace varnel
