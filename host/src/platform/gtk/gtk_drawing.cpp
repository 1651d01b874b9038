// Draws the page straight into the window where OpenGL would be a software rasteriser: on such
// a machine a running round timer cost about 18 % of a core composited and 6 % drawn directly,
// and a new page was drawn no slower.
#include <glib.h>

#include <string>

#include "drawing_policy.hpp"
#include "gtk_host.hpp"

namespace varnel {

namespace {
bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (std::string(name).starts_with("renderD")) found = true;
  }
  g_dir_close(dir);
  return found;
}

std::string_view env(const char* name) {
  const char* value = g_getenv(name);
  return value ? value : "";
}
}  // namespace

void choose_drawing_mode(WebKitSettings* settings) {
  const DrawingFacts facts{has_render_node(), env("LIBGL_ALWAYS_SOFTWARE"), env("VARNEL_DRAWING")};
  if (choose_drawing(facts) == Drawing::Direct) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace varnel
