#pragma once
// What the main window and the hall window share on Win32: monitors, frames, full screen, facts.
#include <string>
#include <vector>

#include "bridge.hpp"
#include "hall_placement.hpp"
#include "win_handles.hpp"
#include "win_web_view.hpp"

namespace varnel::win {

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

// Every monitor's whole area and work area, in device pixels; `primary` is set to its index.
std::vector<Monitor> current_monitors(size_t& primary);
std::vector<ScreenArea> work_areas(const std::vector<Monitor>& monitors);

// What a window's frame adds to its inside size at `dpi`.
SIZE frame_extra(UINT dpi);

// The program's icon from its resources at `size` pixels, or the system's default.
HICON program_icon(int size);

// A borderless window over its whole monitor, and back to the window it was.
class FullScreen {
 public:
  bool on() const { return on_; }
  bool enter(HWND window);
  bool enter_on(HWND window, const ScreenArea& monitor);
  void leave(HWND window);

 private:
  bool on_ = false;
  LONG_PTR style_ = 0;
  WINDOWPLACEMENT placement_{};
};

WindowFacts read_window_facts(HWND window, const std::string& title, bool fullscreen);

// Moves a window to a state's outer position and inside size, maximized if the state says so.
void place_window(HWND window, const WindowState& inside);

// The inside size and outer position a normal window has now.
WindowState normal_state_of(HWND window);

// The messages both windows answer alike: the minimum inside size (at 96 dpi) at the window's
// DPI, a move to a monitor of another DPI, the web view following the window, and the normal
// place kept while the window is neither full screen, minimized nor maximized. True when
// `message` was one of them.
bool handle_window_basics(HWND window, UINT message, LPARAM lparam, SIZE min_at_96, WinWebView& view,
                          const FullScreen& fullscreen, WindowState& normal);

}  // namespace varnel::win
