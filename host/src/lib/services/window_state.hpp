#pragma once
#include <filesystem>
#include <optional>
#include <string>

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

// Reads the saved state; a missing, unreadable or malformed file gives nullopt, and sizes
// below the minimum are raised to it.
std::optional<WindowState> load_window_state(const std::filesystem::path& file, int min_width, int min_height);
// Writes atomically (temporary file, then rename); answers false on failure.
bool save_window_state(const std::filesystem::path& file, const WindowState& state);
std::string window_state_json(const WindowState& state);

}  // namespace varnel
