// Window geometry: applied when the window is created, saved when the program ends.
#include "gtk_host.hpp"

namespace varnel {

// The monitors with their work areas, in GDK's order, and which of them is the primary one.
std::vector<Monitor> current_monitors(size_t& primary) {
  std::vector<Monitor> monitors;
  primary = 0;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return monitors;
  GdkMonitor* main_monitor = gdk_display_get_primary_monitor(display);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g, w;
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &w);
    if (monitor == main_monitor) primary = static_cast<size_t>(i);
    monitors.push_back({{g.x, g.y, g.width, g.height}, {w.x, w.y, w.width, w.height}});
  }
  return monitors;
}

namespace {
// The monitors' work areas, and which of them is the primary one.
std::vector<ScreenArea> work_areas(size_t& primary) {
  std::vector<ScreenArea> areas;
  size_t gdk_primary = 0;
  const auto monitors = current_monitors(gdk_primary);
  primary = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const auto& r = monitors[i].work;
    if (r.width <= 0 || r.height <= 0) continue;
    if (i == gdk_primary) primary = areas.size();
    areas.push_back(r);
  }
  return areas;
}
}  // namespace

void place_window(GtkWindow* window, const WindowState& state, bool at_creation) {
  if (at_creation) {
    gtk_window_set_default_size(window, state.width, state.height);
  } else {
    gtk_window_unmaximize(window);
    gtk_window_unfullscreen(window);
    gtk_window_resize(window, state.width, state.height);
  }
  if (state.x && state.y) {
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, *state.x, *state.y);
  } else if (at_creation) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
}

void read_normal_geometry(GtkWindow* window, WindowState& normal) {
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(window, &w, &h);
  gtk_window_get_position(window, &x, &y);
  normal.width = w;
  normal.height = h;
  normal.x = x;
  normal.y = y;
}

void GtkHost::apply_window_state(const WindowState& saved, bool at_creation) {
  auto* window = GTK_WINDOW(window_);
  size_t primary = 0;
  const auto areas = work_areas(primary);
  // A saved size larger than the screen once made a window the web view could not fill.
  const WindowState state = fit_to_screen(saved, areas, primary, config_.window.min_width, config_.window.min_height);
  place_window(window, state, at_creation);
  gtk_window_set_decorated(window, state.decorated);
  if (state.maximized) gtk_window_maximize(window);
  if (state.fullscreen) gtk_window_fullscreen(window);
  normal_ = state;
  normal_.maximized = normal_.fullscreen = false;
  // A saved "hidden" state is kept in the file but never applied: a window nobody can see
  // cannot be brought back.
}

void GtkHost::track_geometry() {
  // The page's full screen counts from the request: the configure event of the new size may
  // come before the window-state event.
  if (!window_ || maximized_ || fullscreen_ || page_fullscreen_) return;
  read_normal_geometry(GTK_WINDOW(window_), normal_);
}

WindowState GtkHost::current_window_state() const {
  WindowState s = normal_;
  s.maximized = maximized_;
  // The page's full screen is a view of the moment, never the window's lasting state.
  s.fullscreen = fullscreen_ && !page_fullscreen_;
  s.visible = window_ && gtk_widget_get_visible(window_);
  s.decorated = window_ && gtk_window_get_decorated(GTK_WINDOW(window_));
  return s;
}

bool GtkHost::save_window_state() {
  if (!window_) return false;
  if (hall_) hall_->save_state();
  track_geometry();
  return varnel::save_window_state(window_state_file_, current_window_state());
}

bool GtkHost::restore_window_state() {
  auto state = load_window_state(window_state_file_, config_.window.min_width, config_.window.min_height);
  if (!state || !window_) return false;
  apply_window_state(*state, false);
  return true;
}

bool GtkHost::set_fullscreen(bool on) {
  if (!window_) return false;
  auto* window = GTK_WINDOW(window_);
  if (on) {
    if (page_fullscreen_ || fullscreen_) return true;
    track_geometry();
    page_fullscreen_ = true;
    gtk_window_fullscreen(window);
  } else {
    const bool was_page = page_fullscreen_;
    page_fullscreen_ = false;
    gtk_window_unfullscreen(window);
    // Back to the size and place it had, also where no window manager restores them.
    if (was_page && !maximized_) {
      gtk_window_resize(window, normal_.width, normal_.height);
      if (normal_.x && normal_.y) gtk_window_move(window, *normal_.x, *normal_.y);
    }
  }
  return true;
}

std::string GtkHost::window_state_path() { return window_state_file_.string(); }

}  // namespace varnel
