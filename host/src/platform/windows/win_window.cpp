#include "win_window.hpp"

#include <algorithm>

#include "win_placement.hpp"

namespace varnel::win {

std::vector<Monitor> current_monitors(size_t& primary) {
  struct Found {
    std::vector<Monitor> monitors;
    size_t primary = 0;
  } found;
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        auto& f = *reinterpret_cast<Found*>(data);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (::GetMonitorInfoW(monitor, &info)) {
          if (info.dwFlags & MONITORINFOF_PRIMARY) f.primary = f.monitors.size();
          const RECT& m = info.rcMonitor;
          const RECT& w = info.rcWork;
          f.monitors.push_back({{m.left, m.top, m.right - m.left, m.bottom - m.top},
                                {w.left, w.top, w.right - w.left, w.bottom - w.top}});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  primary = found.primary;
  return found.monitors;
}

std::vector<ScreenArea> work_areas(const std::vector<Monitor>& monitors) {
  std::vector<ScreenArea> areas;
  for (const auto& m : monitors) areas.push_back(m.work);
  return areas;
}

SIZE frame_extra(UINT dpi) {
  RECT r{0, 0, 100, 100};
  ::AdjustWindowRectExForDpi(&r, kWindowStyle, FALSE, 0, dpi);
  return {r.right - r.left - 100, r.bottom - r.top - 100};
}

HICON program_icon(int size) {
  auto icon = static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  return icon ? icon : ::LoadIconW(nullptr, IDI_APPLICATION);
}

bool FullScreen::enter(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
  const RECT& r = monitor.rcMonitor;
  return enter_on(window, {r.left, r.top, r.right - r.left, r.bottom - r.top});
}

bool FullScreen::enter_on(HWND window, const ScreenArea& area) {
  if (!on_) {
    style_ = ::GetWindowLongPtrW(window, GWL_STYLE);
    placement_.length = sizeof placement_;
    ::GetWindowPlacement(window, &placement_);
  }
  on_ = true;
  ::SetWindowLongPtrW(window, GWL_STYLE, style_ & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
  ::SetWindowPos(window, HWND_TOP, area.x, area.y, area.width, area.height, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  return true;
}

void FullScreen::leave(HWND window) {
  if (!on_) return;
  on_ = false;
  ::SetWindowLongPtrW(window, GWL_STYLE, style_);
  ::SetWindowPlacement(window, &placement_);
  ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

WindowFacts read_window_facts(HWND window, const std::string& title, bool fullscreen) {
  WindowFacts facts;
  facts.title = title;
  RECT client{}, outer{};
  ::GetClientRect(window, &client);
  ::GetWindowRect(window, &outer);
  facts.width = client.right - client.left;
  facts.height = client.bottom - client.top;
  facts.x = outer.left;
  facts.y = outer.top;
  facts.maximized = ::IsZoomed(window) != 0;
  facts.fullscreen = fullscreen;
  facts.visible = ::IsWindowVisible(window) != 0;
  facts.decorated = (::GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  facts.scale_factor = std::max(1, static_cast<int>((::GetDpiForWindow(window) + 48) / 96));
  facts.dark = apps_use_dark_theme();
  return facts;
}

void place_window(HWND window, const WindowState& inside) {
  const SIZE extra = frame_extra(::GetDpiForWindow(window));
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetWindowPos(window, nullptr, inside.x.value_or(0), inside.y.value_or(0), inside.width + extra.cx,
                 inside.height + extra.cy, SWP_NOZORDER | SWP_NOACTIVATE | (inside.x ? 0 : SWP_NOMOVE));
  if (inside.maximized) ::ShowWindow(window, SW_SHOWMAXIMIZED);
}

WindowState normal_state_of(HWND window) {
  RECT outer{}, client{};
  ::GetWindowRect(window, &outer);
  ::GetClientRect(window, &client);
  WindowState state;
  state.x = outer.left;
  state.y = outer.top;
  state.width = client.right - client.left;
  state.height = client.bottom - client.top;
  return state;
}

bool handle_window_basics(HWND window, UINT message, LPARAM lparam, SIZE min_at_96, WinWebView& view,
                          const FullScreen& fullscreen, WindowState& normal) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const UINT dpi = ::GetDpiForWindow(window);
      const SIZE extra = frame_extra(dpi);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = scale_for_dpi(min_at_96.cx, dpi) + extra.cx;
      info->ptMinTrackSize.y = scale_for_dpi(min_at_96.cy, dpi) + extra.cy;
      return true;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return true;
    }
    case WM_SIZE:
    case WM_MOVE:
      if (message == WM_SIZE) view.fit(window);
      if (message == WM_MOVE) view.parent_moved();
      if (!fullscreen.on() && !::IsIconic(window) && !::IsZoomed(window)) normal = normal_state_of(window);
      return true;
    default:
      return false;
  }
}

}  // namespace varnel::win
