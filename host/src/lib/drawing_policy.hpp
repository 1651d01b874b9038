#pragma once
#include <string_view>

namespace varnel {

// How the web view draws the page. WebKit composites with OpenGL; without a graphics device
// that OpenGL is a software rasteriser, and compositing then costs several times what drawing
// straight into the window does.
enum class Drawing { Composited, Direct };

struct DrawingFacts {
  bool has_render_node = false;  // a GPU render device (/dev/dri/renderD*) exists
  std::string_view software_gl;  // LIBGL_ALWAYS_SOFTWARE, as set
  std::string_view choice;       // VARNEL_DRAWING: "composited" or "direct" overrides the rest
};

Drawing choose_drawing(const DrawingFacts& facts);

}  // namespace varnel
