#include "drawing_policy.hpp"

#include <string>

#include "ascii.hpp"

namespace varnel {

namespace {
// The values Mesa reads as true.
bool truthy(std::string_view value) {
  const std::string v = ascii_lower(value);
  return v == "1" || v == "true" || v == "yes";
}
}  // namespace

Drawing choose_drawing(const DrawingFacts& facts) {
  const std::string choice = ascii_lower(facts.choice);
  if (choice == "composited") return Drawing::Composited;
  if (choice == "direct") return Drawing::Direct;
  if (!facts.has_render_node || truthy(facts.software_gl)) return Drawing::Direct;
  return Drawing::Composited;
}

}  // namespace varnel
