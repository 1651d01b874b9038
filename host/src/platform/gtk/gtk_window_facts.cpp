// What the page may read about its window.
#include "gtk_host.hpp"

namespace varnel {

// No value means there is no window, which differs from facts left at their defaults.
std::optional<WindowFacts> GtkHost::window_facts(WindowFact wanted) {
  if (!window_) return std::nullopt;
  return read_window_facts(window_, maximized_, fullscreen_, wanted);
}

// Fills in only what was asked for, so callers must not read the other fields. The maximized and
// fullscreen states are the caller's own record, not queried here.
WindowFacts read_window_facts(GtkWidget* window, bool maximized, bool fullscreen, WindowFact wanted) {
  auto* w = GTK_WINDOW(window);
  WindowFacts facts;
  switch (wanted) {
    case WindowFact::Title:
      facts.title = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
      break;
    case WindowFact::InnerSize:
      // GTK counts in logical pixels: at scale factor 2, a width of 800 covers 1600 device pixels.
      gtk_window_get_size(w, &facts.width, &facts.height);
      break;
    case WindowFact::OuterPosition:
      gtk_window_get_position(w, &facts.x, &facts.y);  // asks the window system
      break;
    case WindowFact::Maximized:
      facts.maximized = maximized;
      break;
    case WindowFact::Fullscreen:
      facts.fullscreen = fullscreen;
      break;
    case WindowFact::Visible:
      facts.visible = gtk_widget_get_visible(window);
      break;
    case WindowFact::Decorated:
      facts.decorated = gtk_window_get_decorated(w);
      break;
    case WindowFact::ScaleFactor:
      facts.scale_factor = gtk_widget_get_scale_factor(window);
      break;
    case WindowFact::Theme: {
      // g_object_get writes a whole gboolean, an int, through the pointer, so it needs a local of
      // that type.
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      facts.dark = dark;
      break;
    }
  }
  return facts;
}

}  // namespace varnel
