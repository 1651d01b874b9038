#pragma once
// The page's theme, remembered by the host so that the window and the web view have the page's
// background before its first paint (the page's own storage cannot be read before it runs).
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace varnel {

enum class StartTheme { Light, Dark };

inline constexpr const char* kThemeFile = ".theme";
// The event the page sends with "light" or "dark" whenever it applies a theme.
inline constexpr const char* kThemeEvent = "theme";

// "light" or "dark", nothing else (surrounding white space aside).
std::optional<StartTheme> parse_start_theme(std::string_view text);
std::optional<StartTheme> start_theme_from_event(const nlohmann::json& payload);
std::string_view start_theme_name(StartTheme theme);

// The page's background colour (the --background of each theme in the interface's style sheet).
struct Rgb {
  double red, green, blue;
};
Rgb start_theme_background(StartTheme theme);

// A missing, damaged or oversized file gives nothing: the window keeps the system's colours.
std::optional<StartTheme> load_start_theme(const std::filesystem::path& file);
bool save_start_theme(const std::filesystem::path& file, StartTheme theme);

}  // namespace varnel
