#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

struct WindowState {
  int width = 1280;
  int height = 800;
  std::optional<int> x;  // no position: centre the window
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

inline constexpr const char* kWindowStateFile = ".window-state.json";

// The part of one monitor that windows may use (without panels and docks), in the same
// coordinates as window positions.
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where a restored window goes: onto the work area of the monitor it overlaps most, shrunk to
// fit it (never below the minimum size) and moved inside it. A window with no position, or none
// on any monitor, is centred on the primary monitor's work area. Without any work area the state
// is returned as it is.
WindowState fit_to_screen(const WindowState& state, const std::vector<ScreenArea>& work_areas, size_t primary,
                          int min_width, int min_height);

// Reads the saved state; a missing, unreadable or malformed file gives nullopt, and sizes
// below the minimum are raised to it.
std::optional<WindowState> load_window_state(const std::filesystem::path& file, int min_width, int min_height);
// Writes atomically (a new temporary file that never follows a link, then rename); answers
// false on failure.
bool save_window_state(const std::filesystem::path& file, const WindowState& state);
std::string window_state_json(const WindowState& state);

}  // namespace varnel
