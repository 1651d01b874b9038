#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "venue/venue_lib0.hpp"
#include "venue/venue_session.hpp"

namespace varnel::venue {
namespace {

using Bytes = std::vector<std::uint8_t>;

Fingerprint device(std::uint8_t n) {
  Fingerprint f{};
  f.fill(n);
  return f;
}

Bytes sync_frame(std::string_view channel, std::uint64_t sync_type, Bytes payload = {1, 2, 3}) {
  Bytes out;
  write_var_string(out, channel);
  write_var_uint(out, kMessageSync);
  write_var_uint(out, sync_type);
  write_var_bytes(out, payload);
  return out;
}
Bytes update(std::string_view channel) { return sync_frame(channel, kSyncUpdate); }

std::span<const std::uint8_t> prefix(const JoinToken& token, std::size_t size) { return {token.data(), size}; }

// A relay with one approved staff laptop (connection 1) and one approved hall screen (2).
struct Venue : ::testing::Test {
  VenueSession session{{{device(1), "floor", Role::Staff}, {device(2), "hall", Role::Viewer}}};
  void SetUp() override {
    ASSERT_EQ(session.connect(1, device(1), "floor", {}, 0).admission, Admission::Approved);
    ASSERT_EQ(session.connect(2, device(2), "hall", {}, 0).admission, Admission::Approved);
  }
  static std::vector<ConnectionId> targets(const std::vector<Outgoing>& out) {
    std::vector<ConnectionId> ids;
    for (const auto& o : out) ids.push_back(o.to);
    return ids;
  }
};

TEST_F(Venue, AKnownDeviceIsAskedForEverythingItHoldsOnEachChannelItReads) {
  VenueSession fresh{{{device(1), "floor", Role::Staff}, {device(2), "hall", Role::Viewer}}};
  const auto staff = fresh.connect(7, device(1), "floor", {}, 0);
  ASSERT_EQ(staff.admission, Admission::Approved);
  ASSERT_EQ(staff.out.size(), 3u);
  EXPECT_EQ(staff.out[0].bytes, role_notice("staff")) << "its role comes before anything it may read";
  EXPECT_EQ(staff.out[1].bytes, sync_step1_empty({ChannelKind::Clock, 0}));
  EXPECT_EQ(staff.out[2].bytes, sync_step1_empty({ChannelKind::Rulings, 0}));
  const auto hall = fresh.connect(8, device(2), "hall", {}, 0);
  ASSERT_EQ(hall.out.size(), 2u) << "a viewer reads the clock only";
  EXPECT_EQ(hall.out[0].bytes, role_notice("viewer"));
  EXPECT_EQ(hall.out[1].to, 8u);
}

TEST_F(Venue, APeersUpdateGoesToTheHubAndStraightToTheOthersWhoMayRead) {
  ASSERT_EQ(session.connect(3, device(1), "floor", {}, 0).admission, Admission::Approved) << "a second staff window";
  // A ruling reaches the hub and the other staff connection, never the hall screen or its sender.
  EXPECT_EQ(targets(session.from_peer(1, update("rulings"), 0)), (std::vector<ConnectionId>{kHub, 3}));
  // A step 2 answers the hub's request, and a step 1 asks the hub: neither goes to the others.
  EXPECT_EQ(targets(session.from_peer(1, sync_frame("rulings", kSyncStep2), 0)), std::vector<ConnectionId>{kHub});
  EXPECT_EQ(targets(session.from_peer(1, sync_frame("rulings", kSyncStep1), 0)), std::vector<ConnectionId>{kHub});
}

TEST_F(Venue, TheHubReachesWhoMayRead) {
  // The hub's copy of a ruling goes to the staff laptop only.
  EXPECT_EQ(targets(session.from_hub(std::nullopt, update("rulings"))), std::vector<ConnectionId>{1});
  EXPECT_EQ(targets(session.from_hub(std::nullopt, update("clock"))), (std::vector<ConnectionId>{1, 2}));
  EXPECT_EQ(targets(session.from_hub(2, sync_frame("clock", kSyncStep2))), std::vector<ConnectionId>{2});
  // Rulings addressed to the hall screen are dropped, not delivered.
  EXPECT_TRUE(session.from_hub(2, update("rulings")).empty());
  EXPECT_EQ(session.dropped(DropReason::Role), 1u);
}

TEST_F(Venue, WhatARoleMayNotDoChangesNothingAnywhere) {
  struct Case {
    ConnectionId from;
    Bytes frame;
    DropReason reason;
  };
  const std::vector<Case> cases = {
      {2, update("clock"), DropReason::Role},                            // a viewer moving the clock
      {2, sync_frame("clock", kSyncStep2), DropReason::Role},            // or answering with a state
      {2, sync_frame("rulings", kSyncStep1), DropReason::Role},          // or asking for the rulings
      {1, update("clock"), DropReason::Role},                            // staff moving the clock
      {2, role_notice("clock-operator"), DropReason::Role},              // a role is the relay's to give
      {1, Bytes{5, 'c', 'l', 'o', 'c', 'k', 0}, DropReason::Malformed},  // a sync message cut short
      {1, Bytes{}, DropReason::Malformed},
      {9, update("rulings"), DropReason::UnknownConnection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from << ", " << c.frame.size() << " bytes");
    const auto before = session.dropped(c.reason);
    EXPECT_TRUE(session.from_peer(c.from, c.frame, 0).empty());
    EXPECT_EQ(session.dropped(c.reason), before + 1);
  }
  // The hub sends no clock answers and nothing malformed either.
  EXPECT_TRUE(session.from_hub(std::nullopt, clock_answer(1, 2, 3)).empty());
  EXPECT_TRUE(session.from_hub(std::nullopt, Bytes{0xff}).empty());
}

TEST_F(Venue, APingIsAnsweredToItsSenderWithTheHostClock) {
  const auto out = session.from_peer(2, clock_ping(41, 1000.5), 1234.25);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].to, 2u);
  EXPECT_EQ(out[0].bytes, clock_answer(41, 1000.5, 1234.25));
}

TEST_F(Venue, ANewDeviceWaitsReceivingNothingUntilApprovedWithARole) {
  const JoinToken token = session.issue_token(1000);
  const auto joined = session.connect(5, device(5), "judge 2", token, 2000);
  EXPECT_EQ(joined.admission, Admission::Waiting);
  EXPECT_TRUE(joined.out.empty());
  ASSERT_EQ(session.waiting().size(), 1u);
  EXPECT_EQ(session.waiting()[0].name, "judge 2");
  EXPECT_EQ(targets(session.from_hub(std::nullopt, update("clock"))), (std::vector<ConnectionId>{1, 2}));
  EXPECT_TRUE(session.from_peer(5, update("rulings"), 0).empty());
  EXPECT_EQ(session.dropped(DropReason::Unapproved), 1u);
  // A dropped connection comes back without the used token and still waits.
  session.disconnect(5);
  EXPECT_EQ(session.connect(6, device(5), "judge 2", {}, 3000).admission, Admission::Waiting);

  const auto approved = session.approve(device(5), Role::ClockOperator);
  EXPECT_EQ(targets(approved), (std::vector<ConnectionId>{6, 6, 6}));
  EXPECT_EQ(approved[0].bytes, role_notice("clock-operator"));
  EXPECT_TRUE(session.waiting().empty());
  EXPECT_TRUE(session.is_connected(device(5)));
  // A new role reaches its open connection at once, alone: what it may read is already flowing.
  const auto demoted = session.approve(device(5), Role::Viewer);
  ASSERT_EQ(demoted.size(), 1u);
  EXPECT_EQ(demoted[0].bytes, role_notice("viewer"));
  EXPECT_TRUE(session.from_peer(6, update("clock"), 0).empty());
  // Promoted, it is asked for all of each channel it may read only now, as a newcomer is.
  const auto promoted = session.approve(device(5), Role::ClockOperator);
  ASSERT_EQ(promoted.size(), 2u);
  EXPECT_EQ(promoted[0].bytes, role_notice("clock-operator"));
  EXPECT_EQ(promoted[1].bytes, sync_step1_empty(Channel{ChannelKind::Rulings, 0}));
  EXPECT_EQ(targets(session.from_peer(6, update("clock"), 0)), (std::vector<ConnectionId>{kHub, 1, 2}));
  EXPECT_EQ(session.approve(device(5), Role::Staff).size(), 1u) << "staff reads what the operator read";
  // Approved once, it connects again by its certificate alone.
  session.disconnect(6);
  EXPECT_FALSE(session.is_connected(device(5)));
  EXPECT_EQ(session.connect(7, device(5), "judge 2", {}, 9e9).admission, Admission::Approved);
}

TEST_F(Venue, TokensAreOneTimeShortLivedAndGuessesRunOut) {
  const JoinToken token = session.issue_token(1000);
  JoinToken wrong = token;
  wrong[3] ^= 1;
  struct Case {
    const char* name;
    Bytes brought;
    double at_ms;
    Admission admission;
    RefusalReason reason;
  };
  const std::vector<Case> cases = {
      {"none", {}, 2000, Admission::Refused, RefusalReason::NoToken},
      {"one byte off", Bytes(wrong.begin(), wrong.end()), 2000, Admission::Refused, RefusalReason::WrongToken},
      {"a length of neither form", Bytes(token.begin(), token.begin() + 12), 2000, Admission::Refused,
       RefusalReason::WrongToken},
      {"too late", Bytes(token.begin(), token.end()), 1000 + kTokenLifetimeMs + 1, Admission::Refused,
       RefusalReason::ExpiredToken},
      {"before it was issued", Bytes(token.begin(), token.end()), 999, Admission::Refused, RefusalReason::ExpiredToken},
      {"typed: the first 8 bytes", Bytes(token.begin(), token.begin() + kTypedTokenBytes), 2000, Admission::Waiting,
       RefusalReason::None},
      {"again, by another device", Bytes(token.begin(), token.end()), 2000, Admission::Refused,
       RefusalReason::UsedToken},
  };
  std::uint8_t n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = session.connect(n, device(n), "x", c.brought, c.at_ms);
    EXPECT_EQ(result.admission, c.admission);
    EXPECT_EQ(result.reason, c.reason) << refusal_reason_name(result.reason);
    ++n;
  }

  // Guessing: after enough wrong tokens even the right one is refused until a new one is issued.
  const JoinToken next = session.issue_token(5000);
  JoinToken guess = next;
  guess[0] ^= 0xff;
  for (int i = 0; i < kMaxTokenFailures; ++i) session.connect(100, device(100), "x", guess, 5001);
  EXPECT_EQ(session.connect(101, device(101), "x", next, 5002).reason, RefusalReason::TooManyTries);
  const JoinToken fresh = session.issue_token(6000);
  EXPECT_EQ(session.connect(102, device(102), "x", prefix(fresh, kTokenBytes), 6001).admission, Admission::Waiting);
}

TEST_F(Venue, ARevokedDeviceIsCutOffAndReceivesNothing) {
  EXPECT_EQ(session.revoke(device(1)), std::vector<ConnectionId>{1});
  EXPECT_EQ(targets(session.from_hub(std::nullopt, update("clock"))), std::vector<ConnectionId>{2});
  EXPECT_TRUE(session.from_peer(1, update("rulings"), 0).empty());
  const auto again = session.connect(3, device(1), "floor", {}, 0);
  EXPECT_EQ(again.admission, Admission::Refused);
  EXPECT_EQ(again.reason, RefusalReason::Revoked);
  EXPECT_EQ(session.approved().size(), 1u);
  // Approving it needs it to come back through a new code.
  EXPECT_TRUE(session.approve(device(1), Role::Staff).empty());
  const JoinToken token = session.issue_token(0);
  EXPECT_EQ(session.connect(3, device(1), "floor", token, 1).admission, Admission::Waiting);
}

TEST_F(Venue, OnlyTheLocalPageIsTheHub) {
  EXPECT_TRUE(session.approve(device(2), Role::Hub).empty());
  EXPECT_EQ(session.approved()[1].role, Role::Viewer);
  EXPECT_EQ(session.connect(kHub, device(9), "x", {}, 0).admission, Admission::Refused);
}

}  // namespace
}  // namespace varnel::venue
