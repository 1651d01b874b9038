// Window geometry: applied when the window is created, saved when the program ends.
#include "gtk_host.hpp"

namespace varnel {

namespace {
// A saved position is used only if the window would still show on some monitor.
bool position_on_screen(int x, int y, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    const int visible_w = std::min(x + width, area.x + area.width) - std::max(x, area.x);
    const int visible_h = std::min(y + height, area.y + area.height) - std::max(y, area.y);
    if (visible_w >= 100 && visible_h >= 50) return true;
  }
  return false;
}
}  // namespace

void GtkHost::apply_window_state(const WindowState& state, bool at_creation) {
  auto* window = GTK_WINDOW(window_);
  if (at_creation) {
    gtk_window_set_default_size(window, state.width, state.height);
  } else {
    gtk_window_unmaximize(window);
    gtk_window_unfullscreen(window);
    gtk_window_resize(window, state.width, state.height);
  }
  if (state.x && state.y && position_on_screen(*state.x, *state.y, state.width, state.height)) {
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, *state.x, *state.y);
  } else if (at_creation) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(window, state.decorated);
  if (state.maximized) gtk_window_maximize(window);
  if (state.fullscreen) gtk_window_fullscreen(window);
  normal_ = state;
  normal_.maximized = normal_.fullscreen = false;
  // A saved "hidden" state is kept in the file but never applied: a window nobody can see
  // cannot be brought back.
}

void GtkHost::track_geometry() {
  if (!window_ || maximized_ || fullscreen_) return;
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  normal_.width = w;
  normal_.height = h;
  normal_.x = x;
  normal_.y = y;
}

WindowState GtkHost::current_window_state() const {
  WindowState s = normal_;
  s.maximized = maximized_;
  s.fullscreen = fullscreen_;
  s.visible = window_ && gtk_widget_get_visible(window_);
  s.decorated = window_ && gtk_window_get_decorated(GTK_WINDOW(window_));
  return s;
}

bool GtkHost::save_window_state() {
  if (!window_) return false;
  track_geometry();
  return varnel::save_window_state(window_state_file_, current_window_state());
}

bool GtkHost::restore_window_state() {
  auto state = load_window_state(window_state_file_, config_.window.min_width, config_.window.min_height);
  if (!state || !window_) return false;
  apply_window_state(*state, false);
  return true;
}

std::string GtkHost::window_state_path() { return window_state_file_.string(); }

}  // namespace varnel
