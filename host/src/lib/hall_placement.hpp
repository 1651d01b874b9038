#pragma once
// Where the hall window (the round clock for a projector) goes: pure, so that every monitor layout
// is a table row rather than a display to set up.
#include <optional>
#include <vector>

#include "services/window_state.hpp"

namespace varnel {

inline constexpr const char* kHallWindowStateFile = ".hall-window-state.json";
inline constexpr int kHallMinWidth = 480;
inline constexpr int kHallMinHeight = 270;
inline constexpr int kHallWidth = 960;
inline constexpr int kHallHeight = 540;

struct Monitor {
  ScreenArea geometry;  // the whole monitor
  ScreenArea work;      // without panels and docks
};

struct HallPlacement {
  // The window's normal size and place; a full-screen window comes back to it when F leaves.
  WindowState state;
  // Full screen on this monitor (an index into the list), or a normal window.
  std::optional<size_t> fullscreen_on;
};

// The monitor a rectangle overlaps most; nullopt when it overlaps none.
std::optional<size_t> monitor_of(const ScreenArea& rect, const std::vector<Monitor>& monitors);

// A remembered placement is kept where its monitor still exists (clamped to it). Without one, two or
// more monitors put the window full screen on the one that holds least of the main window; one
// monitor gives a normal window in its middle, which the user can move.
HallPlacement place_hall(const std::vector<Monitor>& monitors, size_t primary,
                         const std::optional<ScreenArea>& main_window, const std::optional<WindowState>& saved);

// After a monitor went away: a window that is no longer on any monitor, or was full screen on the one
// that went, comes back as a normal window on the monitors that remain; nullopt leaves it as it is.
std::optional<HallPlacement> hall_after_monitor_loss(const WindowState& normal, bool fullscreen_monitor_gone,
                                                     const std::vector<Monitor>& monitors, size_t primary);

}  // namespace varnel
