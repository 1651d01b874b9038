#include "hand_off_gate.hpp"

namespace varnel {

HandOffGate::Verdict HandOffGate::ask(Clock::time_point now) {
  const bool fresh_action = action_ != handed_action_;
  const bool spaced = !last_hand_off_ || now - *last_hand_off_ >= kMinInterval;
  if (fresh_action && spaced) {
    handed_action_ = action_;
    last_hand_off_ = now;
    return Verdict::HandOff;
  }
  if (reported_action_ == action_ + 1) return Verdict::RefuseQuietly;
  reported_action_ = action_ + 1;
  return Verdict::Refuse;
}

}  // namespace varnel
