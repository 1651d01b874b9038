#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

namespace varnel {

// Addresses a page asks to open go to the default handler at most once per user action (a
// press of a mouse button, a key or a touch on the window), and never twice within
// kMinInterval: one click that calls window.open twenty times starts the browser once.
class HandOffGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMinInterval{1000};

  enum class Verdict {
    HandOff,
    Refuse,         // the first refusal since the last user action: worth a log line
    RefuseQuietly,  // the rest of the same burst
  };

  void user_action() { ++action_; }
  Verdict ask(Clock::time_point now);

 private:
  std::uint64_t action_ = 0;           // user actions seen so far
  std::uint64_t handed_action_ = 0;    // the action the last hand-off used
  std::uint64_t reported_action_ = 0;  // the action whose refusal was last logged, plus one
  std::optional<Clock::time_point> last_hand_off_;
};

}  // namespace varnel
