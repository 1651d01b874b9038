#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hand_off_gate.hpp"

using varnel::HandOffGate;

namespace {
// A run of steps: 'a' is a user action, a digit asks for a hand-off that many 500 ms after the start.
struct Case {
  const char* name;
  std::string steps;
  std::vector<HandOffGate::Verdict> verdicts;
};
}  // namespace

TEST(HandOffGate, OnePerUserActionAndSpacedOut) {
  constexpr auto Hand = HandOffGate::Verdict::HandOff;
  constexpr auto Refuse = HandOffGate::Verdict::Refuse;
  constexpr auto Quiet = HandOffGate::Verdict::RefuseQuietly;
  const Case cases[] = {
      {"nothing without a user action", "00", {Refuse, Quiet}},
      {"one action, one hand-off", "a0", {Hand}},
      {"a burst from one click: one hand-off, one logged refusal", "a00000", {Hand, Refuse, Quiet, Quiet, Quiet}},
      {"a later click hands off again", "a0a4", {Hand, Hand}},
      {"a second click too soon after the last hand-off", "a0a1", {Hand, Refuse}},
      {"the refusal of the next burst is logged again", "a00a44", {Hand, Refuse, Hand, Refuse}},
      {"actions without hand-offs do not pile up", "aaaa00", {Hand, Refuse}},
      {"a late ask still spends the action it belongs to", "a9", {Hand}},
      {"refused too soon, then allowed once spaced out", "a0a12", {Hand, Refuse, Hand}},
  };
  for (const auto& c : cases) {
    HandOffGate gate;
    const auto start = HandOffGate::Clock::time_point{} + std::chrono::hours(1);
    std::vector<HandOffGate::Verdict> seen;
    for (const char step : c.steps) {
      if (step == 'a') {
        gate.user_action();
      } else {
        seen.push_back(gate.ask(start + std::chrono::milliseconds(500) * (step - '0')));
      }
    }
    EXPECT_EQ(seen, c.verdicts) << c.name;
  }
}
