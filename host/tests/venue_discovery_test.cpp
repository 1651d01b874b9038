/*
 * Follows a relay from its advert to the moment a join code picks it out, using values built in
 * memory. Advert items are written and read back, then malformed variants are refused. Sessions
 * are next collected per network interface, merged for listing and matched against join codes. The
 * fingerprint ties these steps together: it identifies the relay even after its address changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "venue/venue_discovery.hpp"
#include "venue/venue_identity.hpp"

namespace varnel::venue {
namespace {

// Bytes count up from the given value, so 1 gives 1, 2, 3 and so on. Two different starting values
// differ in every byte, which rules out an accidental match on a prefix.
Fingerprint fingerprint_of(std::uint8_t first) {
  Fingerprint f{};
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(first + i);
  return f;
}

// The parse result is dereferenced unchecked, so pass only literals that are valid addresses.
IpAddress address(const char* text) { return *parse_address(text); }

const std::string kHex = hex_text(fingerprint_of(0x10));

// Name, address and port are handed to the reader separately; the fingerprint has to come back out
// of the TXT items.
TEST(VenueAdvert, TheTxtItemsReadBackAsTheRelay) {
  const auto txt = advert_txt(fingerprint_of(0x10));
  const auto found = read_advert("本部PC", address("192.168.1.20"), 8443, txt);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "本部PC");
  EXPECT_EQ(found->address, address("192.168.1.20"));
  EXPECT_EQ(found->port, 8443);
  EXPECT_EQ(found->fingerprint, fingerprint_of(0x10));
}

struct AdvertCase {
  const char* what;
  std::vector<std::string> txt;
  const char* address;
  std::uint16_t port;
  bool read;
};

class VenueAdvertRead : public ::testing::TestWithParam<AdvertCase> {};

// Checks acceptance alone, not the values read. In the row with two fingerprints, "zz" is not hex,
// so acceptance shows that the later item is ignored.
TEST_P(VenueAdvertRead, ReadsOnlyWhatNamesARelay) {
  const auto& c = GetParam();
  EXPECT_EQ(read_advert("x", address(c.address), c.port, c.txt).has_value(), c.read) << c.what;
}

// Each rejected row breaks one condition of an otherwise readable advert. Cutting two digits from
// kHex removes one byte, and port 0 sits just below the accepted port 1. Tests are named by index
// because the descriptions contain spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, VenueAdvertRead,
    ::testing::Values(
        AdvertCase{"in another order, with an unknown item", {"fp=" + kHex, "note=hi", "v=1"}, "10.0.0.2", 1, true},
        AdvertCase{"upper-case keys and digits", {"V=1", "FP=" + std::string(64, 'A')}, "10.0.0.2", 1, true},
        AdvertCase{"the first of two fingerprints counts", {"v=1", "fp=" + kHex, "fp=zz"}, "10.0.0.2", 1, true},
        AdvertCase{"an IPv6 relay", {"v=1", "fp=" + kHex}, "FE80::1", 443, true},
        AdvertCase{"another version", {"v=2", "fp=" + kHex}, "10.0.0.2", 1, false},
        AdvertCase{"no version", {"fp=" + kHex}, "10.0.0.2", 1, false},
        AdvertCase{"a version key without a value", {"v", "fp=" + kHex}, "10.0.0.2", 1, false},
        AdvertCase{"no fingerprint", {"v=1"}, "10.0.0.2", 1, false},
        AdvertCase{"a short fingerprint", {"v=1", "fp=" + kHex.substr(2)}, "10.0.0.2", 1, false},
        AdvertCase{"a fingerprint that is not hex", {"v=1", "fp=" + std::string(64, 'g')}, "10.0.0.2", 1, false},
        AdvertCase{"port 0", {"v=1", "fp=" + kHex}, "10.0.0.2", 0, false},
        AdvertCase{"a multicast address", {"v=1", "fp=" + kHex}, "224.0.0.251", 1, false},
        AdvertCase{"the unspecified address", {"v=1", "fp=" + kHex}, "0.0.0.0", 1, false}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

FoundSession session(const char* name, const char* at, std::uint16_t port, std::uint8_t relay) {
  return {name, address(at), port, fingerprint_of(relay)};
}

JoinCode code_for(const char* at, std::uint16_t port, std::uint8_t relay, JoinForm form) {
  JoinCode code;
  code.form = form;
  code.address = address(at);
  code.port = port;
  code.fingerprint = fingerprint_of(relay);
  // A typed code carries just the leading bytes of the fingerprint. The rest is cleared, so
  // comparing all bytes would miss the relay.
  if (form == JoinForm::Typed) std::fill(code.fingerprint.begin() + kTypedFingerprintBytes, code.fingerprint.end(), 0);
  return code;
}

// Entries are kept by interface and name, and add reports whether a stored entry changed, not
// whether the list did. The second interface therefore returns true although the list merges both
// entries.
TEST(FoundSessions, AddRemoveAndTheListShowEachRelayOnce) {
  FoundSessions found;
  EXPECT_TRUE(found.add(2, session("本部PC", "10.0.0.2", 8443, 1)));
  EXPECT_FALSE(found.add(2, session("本部PC", "10.0.0.2", 8443, 1))) << "seen again, unchanged";
  EXPECT_TRUE(found.add(3, session("本部PC", "10.0.0.2", 8443, 1))) << "the same relay on a second interface";
  EXPECT_TRUE(found.add(2, session("サブ", "10.0.0.9", 9000, 2)));
  EXPECT_EQ(found.list(), (std::vector{session("本部PC", "10.0.0.2", 8443, 1), session("サブ", "10.0.0.9", 9000, 2)}));

  EXPECT_TRUE(found.add(2, session("本部PC", "10.0.0.7", 8443, 1))) << "moved on interface 2";
  EXPECT_EQ(found.list().size(), 3u);
  EXPECT_TRUE(found.remove(3, "本部PC"));
  EXPECT_FALSE(found.remove(3, "本部PC"));
  EXPECT_EQ(found.list(), (std::vector{session("本部PC", "10.0.0.7", 8443, 1), session("サブ", "10.0.0.9", 9000, 2)}));
}

TEST(FoundSessions, TheRelayOfAJoinCodeIsFoundByItsPinnedFingerprint) {
  FoundSessions found;
  found.add(2, session("偽物", "10.0.0.66", 8443, 9));
  EXPECT_FALSE(found.relay_for(code_for("10.0.0.2", 8443, 1, JoinForm::Qr))) << "another certificate is never it";

  found.add(2, session("本部PC", "10.0.0.7", 8443, 1));
  for (const auto form : {JoinForm::Qr, JoinForm::Typed}) {
    const auto relay = found.relay_for(code_for("10.0.0.2", 8443, 1, form));
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->address, address("10.0.0.7")) << "moved to a new address";
  }

  found.add(3, session("本部PC", "10.0.0.2", 8443, 1));
  EXPECT_EQ(found.relay_for(code_for("10.0.0.2", 8443, 1, JoinForm::Qr))->address, address("10.0.0.2"))
      << "the code's own address, while it still holds";

  FoundSessions prefix_only;
  auto near_miss = fingerprint_of(1);
  // Flips one bit in the first byte that a typed code does not cover, leaving the typed prefix
  // equal and the whole fingerprint different.
  near_miss[kTypedFingerprintBytes] ^= 1;
  prefix_only.add(2, {"x", address("10.0.0.3"), 1, near_miss});
  EXPECT_TRUE(prefix_only.relay_for(code_for("10.0.0.2", 1, 1, JoinForm::Typed)));
  EXPECT_FALSE(prefix_only.relay_for(code_for("10.0.0.2", 1, 1, JoinForm::Qr)))
      << "a QR code pins the whole fingerprint";
}

}  // namespace
}  // namespace varnel::venue
