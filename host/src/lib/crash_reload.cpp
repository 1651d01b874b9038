#include "crash_reload.hpp"

#include <cstddef>

namespace varnel {

bool CrashReloadLimit::reload_after_crash(double now_s) {
  while (!recent_.empty() && now_s - recent_.front() >= kWindowSeconds) recent_.pop_front();
  recent_.push_back(now_s);
  // Only the crashes that still count are kept: the list never grows past the limit.
  while (recent_.size() > static_cast<size_t>(kMaxCrashes)) recent_.pop_front();
  return recent_.size() < static_cast<size_t>(kMaxCrashes);
}

}  // namespace varnel
