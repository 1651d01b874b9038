// Start-up phases, printed by the test build and by the benchmark's bare web view, so that the
// benchmark can set one beside the other. Times are wall-clock milliseconds since the epoch: the
// clock that the page's performance.timeOrigin counts in too.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace varnel::startup {

// system_clock counts from the Unix epoch on every system (C++20).
inline double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

inline std::string phase_line(std::string_view name, double at_ms) {
  char when[32];
  std::snprintf(when, sizeof when, "%.1f", at_ms);
  return "[phase] " + std::string(name) + " " + when;
}

// Body of an async function run in the page once it is ready: the page's own phases, one line
// each. First paint is recorded only after the frame that "ready" was sent from is drawn.
inline constexpr const char* kPagePhasesScript = R"JS(
const paint = () =>
  performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint') ??
  performance.getEntriesByType('paint')[0];
for (let i = 0; i < 200 && !paint(); i++) await new Promise((resolve) => setTimeout(resolve, 5));
const nav = performance.getEntriesByType('navigation')[0];
const main = performance.getEntriesByName('varnel:main-script')[0];
const line = (name, at) => (at === undefined ? '' : `[phase] ${name} ${(performance.timeOrigin + at).toFixed(1)}\n`);
return line('shell-parsed', nav?.domInteractive) + line('main-script', main?.startTime) + line('first-paint', paint()?.startTime);
)JS";

}  // namespace varnel::startup
