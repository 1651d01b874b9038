#include "drawing_policy.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace varnel {

namespace {
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The values Mesa reads as true.
bool truthy(std::string_view value) {
  const std::string v = lower(value);
  return v == "1" || v == "true" || v == "yes";
}
}  // namespace

Drawing choose_drawing(const DrawingFacts& facts) {
  const std::string choice = lower(facts.choice);
  if (choice == "composited") return Drawing::Composited;
  if (choice == "direct") return Drawing::Direct;
  if (!facts.has_render_node || truthy(facts.software_gl)) return Drawing::Direct;
  return Drawing::Composited;
}

}  // namespace varnel
