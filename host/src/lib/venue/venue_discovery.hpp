#pragma once
// Finding a venue session on the local network by DNS-SD (RFC 6763), a convenience on top of
// the join code: venue Wi-Fi often blocks multicast, so nothing depends on it.
//
// The relay advertises one service of type _varnel-venue._tcp on its port, with two TXT items:
//
//   v=1             the advert's version
//   fp=<64 hex>     the SHA-256 of the relay's certificate, as the QR join code pins it
//
// A joined laptop uses an advert for one thing: finding its relay again at a new address (a
// laptop that moved to another access point, or a new DHCP lease). The certificate is still
// pinned by the join code, and nothing (a token least of all) is sent before the TLS handshake
// has shown that certificate, so a false advert leads only to a refused connection.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "venue_join_code.hpp"

namespace varnel::venue {

inline constexpr const char* kAdvertType = "_varnel-venue._tcp";
inline constexpr unsigned kAdvertVersion = 1;

// The advert's TXT items, each "key=value".
[[nodiscard]] std::vector<std::string> advert_txt(const Fingerprint& relay);

struct FoundSession {
  std::string name;  // the service's instance name, as the hosting laptop chose it
  IpAddress address;
  std::uint16_t port = 0;
  Fingerprint fingerprint{};
  friend bool operator==(const FoundSession&, const FoundSession&) = default;
};

// An advert as resolved: nullopt when it is not one this program reads (another version, no
// or a malformed fingerprint, port 0, an address no relay has). Unknown TXT items are ignored,
// as RFC 6763 asks; a repeated key counts by its first item.
[[nodiscard]] std::optional<FoundSession> read_advert(std::string_view name, const IpAddress& address,
                                                      std::uint16_t port, std::span<const std::string> txt) noexcept;

// The sessions seen now. Each is keyed by where it was seen (the network interface's index and
// the instance name), since one relay shows once on each network that the two laptops share.
class FoundSessions {
 public:
  // True when the list changed.
  bool add(int network, FoundSession session);
  bool remove(int network, std::string_view name);
  void clear() { entries_.clear(); }

  // Each relay once (by fingerprint, address and port), in the order first seen.
  [[nodiscard]] std::vector<FoundSession> list() const;
  // Where the relay a join code names was seen, when it was: the code's own address first,
  // else the first other one.
  [[nodiscard]] std::optional<FoundSession> relay_for(const JoinCode& code) const;

 private:
  struct Entry {
    int network = 0;  // the interface index it was seen on
    FoundSession session;
  };
  std::vector<Entry> entries_;
};

}  // namespace varnel::venue
