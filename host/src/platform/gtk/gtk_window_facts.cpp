// What the page may read about its window.
#include "gtk_host.hpp"

namespace varnel {

std::optional<WindowFacts> GtkHost::window_facts() {
  if (!window_) return std::nullopt;
  auto* w = GTK_WINDOW(window_);
  WindowFacts facts;
  facts.title = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
  gtk_window_get_size(w, &facts.width, &facts.height);
  gtk_window_get_position(w, &facts.x, &facts.y);
  facts.maximized = maximized_;
  facts.fullscreen = fullscreen_;
  facts.visible = gtk_widget_get_visible(window_);
  facts.decorated = gtk_window_get_decorated(w);
  facts.scale_factor = gtk_widget_get_scale_factor(window_);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  facts.dark = dark;
  return facts;
}

}  // namespace varnel
