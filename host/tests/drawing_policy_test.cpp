#include <gtest/gtest.h>

#include "drawing_policy.hpp"

using varnel::Drawing;
using varnel::DrawingFacts;

TEST(DrawingPolicy, CompositesOnlyWithARealGraphicsDevice) {
  struct Case {
    DrawingFacts facts;
    Drawing expected;
  };
  const Case cases[] = {
      {{.has_render_node = true}, Drawing::Composited},
      {{.has_render_node = false}, Drawing::Direct},
      {{.has_render_node = true, .software_gl = "1"}, Drawing::Direct},
      {{.has_render_node = true, .software_gl = "TRUE"}, Drawing::Direct},
      {{.has_render_node = true, .software_gl = "yes"}, Drawing::Direct},
      {{.has_render_node = true, .software_gl = "0"}, Drawing::Composited},
      {{.has_render_node = true, .software_gl = "false"}, Drawing::Composited},
      {{.has_render_node = true, .software_gl = ""}, Drawing::Composited},
      // The user's choice wins either way; anything else is ignored.
      {{.has_render_node = false, .choice = "composited"}, Drawing::Composited},
      {{.has_render_node = true, .choice = "Direct"}, Drawing::Direct},
      {{.has_render_node = true, .software_gl = "1", .choice = "composited"}, Drawing::Composited},
      {{.has_render_node = true, .choice = "gpu"}, Drawing::Composited},
      {{.has_render_node = false, .choice = "fast"}, Drawing::Direct},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varnel::choose_drawing(c.facts), c.expected)
        << "render node " << c.facts.has_render_node << ", software GL '" << c.facts.software_gl << "', choice '"
        << c.facts.choice << "'";
  }
}
