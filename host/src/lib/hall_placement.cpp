#include "hall_placement.hpp"

#include <algorithm>

namespace varnel {

namespace {
long long overlap(const ScreenArea& a, const ScreenArea& b) {
  const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

std::vector<ScreenArea> work_areas(const std::vector<Monitor>& monitors) {
  std::vector<ScreenArea> areas;
  for (const auto& m : monitors) areas.push_back(m.work);
  return areas;
}

// A normal window of the default size in the middle of a monitor's work area.
WindowState centred_on(const Monitor& m) {
  WindowState s;
  s.width = std::clamp(kHallWidth, kHallMinWidth, std::max(kHallMinWidth, m.work.width));
  s.height = std::clamp(kHallHeight, kHallMinHeight, std::max(kHallMinHeight, m.work.height));
  s.x = m.work.x + (m.work.width - s.width) / 2;
  s.y = m.work.y + (m.work.height - s.height) / 2;
  return s;
}

ScreenArea rect_of(const WindowState& s) { return {s.x.value_or(0), s.y.value_or(0), s.width, s.height}; }
}  // namespace

std::optional<size_t> monitor_of(const ScreenArea& rect, const std::vector<Monitor>& monitors) {
  std::optional<size_t> best;
  long long most = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const long long o = overlap(rect, monitors[i].geometry);
    if (o > most) most = o, best = i;
  }
  return best;
}

HallPlacement place_hall(const std::vector<Monitor>& monitors, size_t primary,
                         const std::optional<ScreenArea>& main_window, const std::optional<WindowState>& saved) {
  if (monitors.empty()) {
    // No monitor facts at all: a normal window of the default size, placed by the window system.
    WindowState s = saved.value_or(WindowState{kHallWidth, kHallHeight});
    s.fullscreen = s.maximized = false;
    return {s, std::nullopt};
  }
  if (primary >= monitors.size()) primary = 0;
  if (saved && saved->x && saved->y && monitor_of(rect_of(*saved), monitors)) {
    WindowState s = fit_to_screen(*saved, work_areas(monitors), primary, kHallMinWidth, kHallMinHeight);
    const bool full = s.fullscreen;
    s.fullscreen = s.maximized = false;
    return {s, full ? monitor_of(rect_of(s), monitors) : std::nullopt};
  }
  if (monitors.size() == 1) return {centred_on(monitors[0]), std::nullopt};
  // The monitor that holds least of the main window; on a tie, one that is not the primary.
  const auto share = [&](size_t i) { return main_window ? overlap(*main_window, monitors[i].geometry) : 0; };
  size_t target = primary;
  long long least = share(primary);
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (i == primary) continue;
    if (share(i) < least || (share(i) == least && target == primary)) least = share(i), target = i;
  }
  return {centred_on(monitors[target]), target};
}

std::optional<HallPlacement> hall_after_monitor_loss(const WindowState& normal, bool fullscreen_monitor_gone,
                                                     const std::vector<Monitor>& monitors, size_t primary) {
  if (monitors.empty()) return std::nullopt;
  const bool on_a_monitor = normal.x && normal.y && monitor_of(rect_of(normal), monitors);
  if (on_a_monitor && !fullscreen_monitor_gone) return std::nullopt;
  if (primary >= monitors.size()) primary = 0;
  // Off every monitor, fitting centres it on the primary one.
  WindowState s = fit_to_screen(normal, work_areas(monitors), primary, kHallMinWidth, kHallMinHeight);
  s.fullscreen = s.maximized = false;
  return HallPlacement{s, std::nullopt};
}

}  // namespace varnel
