#pragma once
// The hosting laptop's side of a venue session, without sockets: who may connect, with which
// role, and where each frame goes. The platform's relay moves bytes and calls this; the local
// page is the hub, the full peer that answers every newcomer and holds the documents.
//
// - A device is known by its certificate's fingerprint. One that was approved connects again
//   without a code; any other must bring a join token that is current and unused, and then
//   waits, receiving nothing, until the host approves it on screen with a role.
// - Frames from a peer go to the hub, after the role filter; a peer's update also goes straight
//   to every other approved peer that may read the channel, so that a change on one laptop does
//   not wait for the hosting page to pass it on (the hub does not send those again). The hub's
//   frames go to one peer or to every approved peer that may read the channel. Clock pings are
//   answered here.
// - Every frame that is dropped is counted by reason.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "venue/venue_frame.hpp"
#include "venue/venue_join_code.hpp"
#include "venue/venue_roles.hpp"

namespace varnel::venue {

using ConnectionId = std::uint64_t;
// The local page: never a connection of the relay.
inline constexpr ConnectionId kHub = 0;

// A token lives this long after it was issued: long enough to walk to a table and type it.
inline constexpr double kTokenLifetimeMs = 10 * 60 * 1000;
// Wrong tokens tried by one relay before it refuses every token until a new one is issued.
inline constexpr int kMaxTokenFailures = 20;

struct Device {
  Fingerprint fingerprint{};
  std::string name;  // what the device calls itself, shown beside the approval
  Role role = Role::Viewer;
  friend bool operator==(const Device&, const Device&) = default;
};

struct Outgoing {
  ConnectionId to = kHub;
  std::vector<std::uint8_t> bytes;
};

enum class Admission : std::uint8_t { Approved, Waiting, Refused };

enum class RefusalReason : std::uint8_t { None, Revoked, NoToken, WrongToken, ExpiredToken, UsedToken, TooManyTries };

struct ConnectResult {
  Admission admission = Admission::Refused;
  RefusalReason reason = RefusalReason::None;
  std::vector<Outgoing> out;  // an approved device's first frames
};

enum class DropReason : std::uint8_t { Malformed, Unapproved, Role, UnknownConnection, Count };

class VenueSession {
 public:
  // `approved`: the devices approved earlier (kept by the platform between runs).
  explicit VenueSession(std::vector<Device> approved = {});

  // A new one-time token; the previous one is no longer accepted.
  JoinToken issue_token(double now_ms);
  std::optional<JoinToken> current_token() const { return token_; }

  // `token`: the bytes the device brought (16 from a scanned code, the first 8 when typed;
  // empty when it has none).
  ConnectResult connect(ConnectionId id, const Fingerprint& device, std::string name,
                        std::span<const std::uint8_t> token, double now_ms);
  void disconnect(ConnectionId id);
  // An approved device with at least one open connection.
  bool is_connected(const Fingerprint& device) const;

  // The host approves a waiting device (or changes an approved one's role): frames start to
  // flow to its connections at once.
  std::vector<Outgoing> approve(const Fingerprint& device, Role role);
  // Forgets the device; answers its connections, which the platform closes.
  std::vector<ConnectionId> revoke(const Fingerprint& device);

  std::vector<Outgoing> from_peer(ConnectionId id, std::span<const std::uint8_t> bytes, double now_ms);
  // `to`: one peer, or every peer that may read the frame's channel.
  std::vector<Outgoing> from_hub(std::optional<ConnectionId> to, std::span<const std::uint8_t> bytes);

  const std::vector<Device>& approved() const { return approved_; }
  std::vector<Device> waiting() const;
  std::uint64_t dropped(DropReason reason) const { return drops_[static_cast<std::size_t>(reason)]; }

 private:
  struct Connection {
    Fingerprint device{};
    std::string name;
    bool approved = false;
    Role role = Role::Viewer;
  };
  const Device* find_approved(const Fingerprint& device) const;
  RefusalReason check_token(std::span<const std::uint8_t> token, double now_ms);
  std::vector<Outgoing> first_frames(ConnectionId id, Role role) const;
  void drop(DropReason reason) { ++drops_[static_cast<std::size_t>(reason)]; }

  std::vector<Device> approved_;
  std::map<ConnectionId, Connection> connections_;
  // Devices that brought a good token and wait for the host's approval, with their names; they
  // may connect again without the (used) token until approved or revoked.
  std::map<Fingerprint, std::string> waiting_;
  std::set<Fingerprint> revoked_;
  std::optional<JoinToken> token_;
  double token_issued_ms_ = 0;
  bool token_used_ = false;
  int token_failures_ = 0;
  std::array<std::uint64_t, static_cast<std::size_t>(DropReason::Count)> drops_{};
};

const char* refusal_reason_name(RefusalReason reason);

}  // namespace varnel::venue
