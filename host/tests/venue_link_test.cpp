// The relay and a joining laptop's link, over TLS on loopback, with real device certificates.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/venue_link.hpp"
#include "test_files.hpp"
#include "venue/venue_lib0.hpp"

namespace varnel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TempDir;

// Runs the default main context until `done` or 10 s; answers whether it came.
bool run_until(const std::function<bool()>& done) {
  const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > until) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

DeviceIdentity identity_in(const TempDir& dir) {
  std::string error;
  auto identity = load_or_create_device_identity(dir.path, error);
  EXPECT_TRUE(identity) << error;
  return identity.value_or(DeviceIdentity{});
}

Bytes update(std::string_view channel) {
  Bytes out;
  venue::write_var_string(out, channel);
  venue::write_var_uint(out, venue::kMessageSync);
  venue::write_var_uint(out, venue::kSyncUpdate);
  venue::write_var_bytes(out, Bytes{9, 8, 7});
  return out;
}

// One end of a link, recording what reaches it.
struct Joiner {
  std::vector<Bytes> frames;
  std::vector<std::pair<VenueLinkState, std::string>> states;
  VenueLink link;
  Joiner(const DeviceIdentity& identity, const venue::JoinCode& code, std::string name)
      : link(
            identity, code, std::move(name), [this](Bytes frame) { frames.push_back(std::move(frame)); },
            [this](VenueLinkState state, const std::string& reason) { states.emplace_back(state, reason); }) {}
  bool ended() const {
    return !states.empty() &&
           (states.back().first == VenueLinkState::Closed || states.back().first == VenueLinkState::Refused);
  }
  bool open() const { return !states.empty() && states.back().first == VenueLinkState::Open; }
};

struct VenueLinkOverTls : ::testing::Test {
  TempDir relay_dir, joiner_dir, stranger_dir;
  DeviceIdentity relay_identity = identity_in(relay_dir);
  DeviceIdentity joiner_identity = identity_in(joiner_dir);
  DeviceIdentity stranger_identity = identity_in(stranger_dir);
  std::vector<std::pair<venue::ConnectionId, Bytes>> at_hub;
  int changes = 0;
  VenueRelay relay{relay_identity,
                   {},
                   [this](venue::ConnectionId from, Bytes frame) { at_hub.emplace_back(from, std::move(frame)); },
                   [this] { ++changes; }};
  venue::JoinCode code;

  void SetUp() override {
    std::string error;
    const std::uint16_t port = relay.listen(0, true, error);
    ASSERT_NE(port, 0) << error;
    code.form = venue::JoinForm::Qr;
    code.address = *venue::parse_address("127.0.0.1");
    code.port = port;
    code.fingerprint = relay_identity.fingerprint;
    code.token = relay.session().issue_token(static_cast<double>(g_get_real_time()) / 1000.0);
  }
};

TEST_F(VenueLinkOverTls, ADeviceJoinsWaitsIsApprovedAndFramesFlowBothWays) {
  Joiner judge(joiner_identity, code, "judge 2");
  judge.link.open(true);
  ASSERT_TRUE(run_until([&] { return relay.session().waiting().size() == 1; }));
  EXPECT_EQ(relay.session().waiting()[0].fingerprint, joiner_identity.fingerprint);
  EXPECT_EQ(relay.session().waiting()[0].name, "judge 2");
  ASSERT_TRUE(run_until([&] { return judge.open(); }));
  EXPECT_TRUE(judge.frames.empty()) << "nothing reaches a device before it is approved";

  relay.approve(joiner_identity.fingerprint, venue::Role::Staff);
  ASSERT_TRUE(run_until([&] { return judge.frames.size() == 3; }));
  EXPECT_EQ(judge.frames[0], venue::role_notice("staff"));
  EXPECT_EQ(judge.frames[1], venue::sync_step1_empty({venue::ChannelKind::Clock, 0}));

  ASSERT_TRUE(judge.link.send(update("rulings")));
  ASSERT_TRUE(run_until([&] { return at_hub.size() == 1; }));
  EXPECT_EQ(at_hub[0].second, update("rulings"));
  relay.from_hub(std::nullopt, update("clock"));
  ASSERT_TRUE(run_until([&] { return judge.frames.size() == 4; }));
  EXPECT_EQ(judge.frames[3], update("clock"));

  // Approved, it comes back by its certificate alone.
  judge.link.close();
  Joiner again(joiner_identity, code, "judge 2");
  again.link.open(false);
  ASSERT_TRUE(run_until([&] { return again.frames.size() == 3; }));

  // Revoked, it is cut off and told why.
  relay.revoke(joiner_identity.fingerprint);
  ASSERT_TRUE(run_until([&] { return again.ended(); }));
  EXPECT_EQ(again.states.back().first, VenueLinkState::Refused);
  EXPECT_EQ(again.states.back().second, "revoked");
}

TEST_F(VenueLinkOverTls, ARelayWithAnotherCertificateIsNeverTalkedTo) {
  venue::JoinCode forged = code;
  forged.fingerprint = stranger_identity.fingerprint;
  Joiner judge(joiner_identity, forged, "judge 2");
  judge.link.open(true);
  ASSERT_TRUE(run_until([&] { return judge.ended(); }));
  // Refused, not closed: another session at the address is not a drop to try again.
  EXPECT_EQ(judge.states.back().first, VenueLinkState::Refused);
  EXPECT_EQ(judge.states.back().second, kWrongRelayReason);
  EXPECT_TRUE(relay.session().waiting().empty());
  EXPECT_FALSE(judge.link.send(update("rulings")));
}

TEST_F(VenueLinkOverTls, AnUnknownDeviceWithoutAGoodTokenIsRefusedWithTheReason) {
  Joiner stranger(stranger_identity, code, "?");
  stranger.link.open(false);
  ASSERT_TRUE(run_until([&] { return stranger.ended(); }));
  EXPECT_EQ(stranger.states.back().first, VenueLinkState::Refused);
  EXPECT_EQ(stranger.states.back().second, "no token");

  venue::JoinCode guessed = code;
  guessed.token[0] ^= 1;
  Joiner guesser(stranger_identity, guessed, "?");
  guesser.link.open(true);
  ASSERT_TRUE(run_until([&] { return guesser.ended(); }));
  EXPECT_EQ(guesser.states.back().second, "wrong token");
  EXPECT_TRUE(relay.session().waiting().empty());
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace varnel
