/*
 * Turns a window's saved geometry into JSON and back, and fits it to the monitors present now. A
 * bad size rejects the whole saved state, while a bad position or flag only falls back to a
 * default. Loading knows nothing of monitors, so a loaded state needs fit_to_screen before its
 * position can be relied on to lie on one.
 */
#include "services/window_state.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "atomic_file.hpp"

namespace varnel {

namespace {
constexpr std::uintmax_t kMaxFileSize = 64 * 1024;
constexpr int kMaxDimension = 100000;
constexpr int kMaxCoordinate = 1000000;

// A missing key, a wrong type and a number out of range all give nullopt, so the caller alone
// picks the fallback. A number with a fraction part, even 800.0, counts as a wrong type.
template <typename T>
std::optional<T> field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) return it->template get<bool>();
  } else {
    if (it->is_number_integer()) {
      const auto v = it->template get<long long>();
      // The range is tested before the cast to int, so 3000000000 is refused, not narrowed into
      // some other number.
      if (v >= -kMaxCoordinate && v <= kMaxCoordinate) return static_cast<T>(v);
    }
  }
  return std::nullopt;
}
}  // namespace

std::optional<WindowState> load_window_state(const std::filesystem::path& file, int min_width, int min_height) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxFileSize) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  // With exceptions off, bad syntax comes back as a discarded value, which the next test catches.
  const auto doc = nlohmann::json::parse(buf.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto width = field<int>(doc, "width");
  const auto height = field<int>(doc, "height");
  if (!width || !height || *width <= 0 || *height <= 0 || *width > kMaxDimension || *height > kMaxDimension) {
    return std::nullopt;
  }
  WindowState s;
  s.width = std::max(*width, min_width);
  s.height = std::max(*height, min_height);
  s.x = field<int>(doc, "x");
  s.y = field<int>(doc, "y");
  // Half a position is useless: if only x was saved, both are dropped and fit_to_screen centres
  // the window.
  if (!s.x || !s.y) s.x = s.y = std::nullopt;
  s.maximized = field<bool>(doc, "maximized").value_or(false);
  s.visible = field<bool>(doc, "visible").value_or(true);
  s.decorated = field<bool>(doc, "decorated").value_or(true);
  s.fullscreen = field<bool>(doc, "fullscreen").value_or(false);
  return s;
}

std::string window_state_json(const WindowState& s) {
  nlohmann::json j{{"width", s.width},     {"height", s.height},       {"maximized", s.maximized},
                   {"visible", s.visible}, {"decorated", s.decorated}, {"fullscreen", s.fullscreen}};
  if (s.x && s.y) {
    j["x"] = *s.x;
    j["y"] = *s.y;
  }
  return j.dump(2) + "\n";
}

bool save_window_state(const std::filesystem::path& file, const WindowState& state) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  return write_file_atomically(file, window_state_json(state));
}

namespace {
// Shared area, or 0 if the two only touch. Both sides must be positive, since two negative ones
// would multiply to a positive area. A 100000 by 100000 overlap is 10^10, too large for a 32-bit
// int.
long long overlap(const ScreenArea& a, long long x, long long y, long long w, long long h) {
  const long long ow = std::min<long long>(x + w, a.x + static_cast<long long>(a.width)) - std::max<long long>(x, a.x);
  const long long oh = std::min<long long>(y + h, a.y + static_cast<long long>(a.height)) - std::max<long long>(y, a.y);
  return ow > 0 && oh > 0 ? ow * oh : 0;
}

// Start of a span of `size` inside [start, start + room): `at` if it fits, else the nearest fit.
int place(int at, int size, int start, int room) {
  // Must come before the clamp, whose upper bound would otherwise fall below its lower one, which
  // is undefined.
  if (size >= room) return start;
  return std::clamp(at, start, start + room - size);
}
}  // namespace

WindowState fit_to_screen(const WindowState& state, const std::vector<ScreenArea>& work_areas, size_t primary,
                          int min_width, int min_height) {
  if (work_areas.empty()) return state;
  const ScreenArea* area = &work_areas[primary < work_areas.size() ? primary : 0];
  bool centre = true;
  if (state.x && state.y) {
    long long best = 0;
    for (const auto& candidate : work_areas) {
      const long long o = overlap(candidate, *state.x, *state.y, state.width, state.height);
      // A tie keeps the earlier monitor, and no overlap keeps the primary. With monitors at 0 and
      // 1920, each 1920 wide, a window at x 1800 and 400 wide shows 120 pixels on the first and
      // 280 on the second, so the second wins and x becomes 1920.
      if (o > best) best = o, area = &candidate, centre = false;
    }
  }
  WindowState out = state;
  // The minimum is applied last and so beats the work area; place then aligns an oversized window
  // with the area's start.
  out.width = std::max(min_width, std::min(state.width, area->width));
  out.height = std::max(min_height, std::min(state.height, area->height));
  if (centre) {
    out.x = place(area->x + (area->width - out.width) / 2, out.width, area->x, area->width);
    out.y = place(area->y + (area->height - out.height) / 2, out.height, area->y, area->height);
  } else {
    out.x = place(*state.x, out.width, area->x, area->width);
    out.y = place(*state.y, out.height, area->y, area->height);
  }
  return out;
}

}  // namespace varnel
