#pragma once
#include <deque>

namespace varnel {

// A crashed web process takes the page with it and the page is reloaded; a page that crashes it
// again at once would reload in a loop at full CPU. After kMaxCrashes within kWindowSeconds the
// host stops reloading and shows a plain page with a reload button instead.
class CrashReloadLimit {
 public:
  static constexpr int kMaxCrashes = 3;
  static constexpr double kWindowSeconds = 60;
  // Notes a crash at `now_s` (seconds on a monotonic clock): true to reload, false to stop.
  bool reload_after_crash(double now_s);

 private:
  std::deque<double> recent_;
};

}  // namespace varnel
