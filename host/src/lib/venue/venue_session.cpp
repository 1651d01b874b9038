#include "venue/venue_session.hpp"

#include <algorithm>

namespace varnel::venue {

VenueSession::VenueSession(std::vector<Device> approved) : approved_(std::move(approved)) {}

JoinToken VenueSession::issue_token(double now_ms) {
  // Without the system's randomness no token is issued: nobody can join until it returns.
  token_ = new_join_token();
  token_issued_ms_ = now_ms;
  token_used_ = false;
  token_failures_ = 0;
  return token_.value_or(JoinToken{});
}

const Device* VenueSession::find_approved(const Fingerprint& device) const {
  const auto it =
      std::find_if(approved_.begin(), approved_.end(), [&](const Device& d) { return d.fingerprint == device; });
  return it == approved_.end() ? nullptr : &*it;
}

// The empty-state-vector request on each channel the role reads whose documents every peer
// has from the start; each newcomer answers with all it holds, offline edits included. The hub
// asks for the tables' match logs itself as a peer names them.
std::vector<Outgoing> VenueSession::first_frames(ConnectionId id, Role role) const {
  // The role first, so that the page holds a viewer's clock still before any of it arrives.
  std::vector<Outgoing> out{{id, role_notice(role_name(role))}};
  for (const Channel channel : {Channel{ChannelKind::Clock, 0}, Channel{ChannelKind::Rulings, 0}}) {
    if (may_read(role, channel)) out.push_back({id, sync_step1_empty(channel)});
  }
  return out;
}

ConnectResult VenueSession::connect(ConnectionId id, const Fingerprint& device, std::string name,
                                    std::span<const std::uint8_t> token, double now_ms) {
  if (id == kHub) return {Admission::Refused, RefusalReason::NoToken, {}};
  if (const Device* known = find_approved(device)) {
    connections_[id] = {device, known->name, true, known->role};
    return {Admission::Approved, RefusalReason::None, first_frames(id, known->role)};
  }
  const bool waiting = waiting_.contains(device);
  if (!waiting) {
    const RefusalReason refused = check_token(token, now_ms);
    if (refused != RefusalReason::None) {
      // A revoked device is told so only when it brings no good token.
      return {Admission::Refused, revoked_.contains(device) ? RefusalReason::Revoked : refused, {}};
    }
    token_used_ = true;
    revoked_.erase(device);
    waiting_[device] = name;
  }
  connections_[id] = {device, waiting_[device], false, Role::Viewer};
  return {Admission::Waiting, RefusalReason::None, {}};
}

RefusalReason VenueSession::check_token(std::span<const std::uint8_t> token, double now_ms) {
  if (token.empty()) return RefusalReason::NoToken;
  if (token_failures_ >= kMaxTokenFailures) return RefusalReason::TooManyTries;
  if (!token_ || !token_matches(token, *token_)) {
    ++token_failures_;
    return RefusalReason::WrongToken;
  }
  if (token_used_) return RefusalReason::UsedToken;
  if (now_ms < token_issued_ms_ || now_ms - token_issued_ms_ > kTokenLifetimeMs) return RefusalReason::ExpiredToken;
  return RefusalReason::None;
}

void VenueSession::disconnect(ConnectionId id) { connections_.erase(id); }

bool VenueSession::is_connected(const Fingerprint& device) const {
  return std::any_of(connections_.begin(), connections_.end(),
                     [&](const auto& c) { return c.second.device == device && c.second.approved; });
}

std::vector<Outgoing> VenueSession::approve(const Fingerprint& device, Role role) {
  std::vector<Outgoing> out;
  if (role == Role::Hub) return out;  // only the local page is the hub
  const auto waiting = waiting_.find(device);
  auto known =
      std::find_if(approved_.begin(), approved_.end(), [&](const Device& d) { return d.fingerprint == device; });
  if (known == approved_.end()) {
    if (waiting == waiting_.end()) return out;
    approved_.push_back({device, waiting->second, role});
    waiting_.erase(waiting);
  } else {
    known->role = role;
  }
  for (auto& [id, connection] : connections_) {
    if (connection.device != device) continue;
    const bool newly = !connection.approved;
    const Role before = connection.role;
    connection.approved = true;
    connection.role = role;
    if (newly) {
      auto first = first_frames(id, role);
      out.insert(out.end(), std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()));
      continue;
    }
    out.push_back({id, role_notice(role_name(role))});
    // A channel it may read only now was never synced on this connection: ask for all of it, as
    // from a newcomer. What it read before is already flowing.
    for (const Channel channel : {Channel{ChannelKind::Clock, 0}, Channel{ChannelKind::Rulings, 0}}) {
      if (may_read(role, channel) && !may_read(before, channel)) out.push_back({id, sync_step1_empty(channel)});
    }
  }
  return out;
}

std::vector<ConnectionId> VenueSession::revoke(const Fingerprint& device) {
  std::erase_if(approved_, [&](const Device& d) { return d.fingerprint == device; });
  waiting_.erase(device);
  revoked_.insert(device);
  std::vector<ConnectionId> closed;
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->second.device == device) {
      closed.push_back(it->first);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  return closed;
}

std::vector<Device> VenueSession::waiting() const {
  std::vector<Device> out;
  for (const auto& [fingerprint, name] : waiting_) out.push_back({fingerprint, name, Role::Viewer});
  return out;
}

std::vector<Outgoing> VenueSession::from_peer(ConnectionId id, std::span<const std::uint8_t> bytes, double now_ms) {
  const auto connection = connections_.find(id);
  if (connection == connections_.end()) {
    drop(DropReason::UnknownConnection);
    return {};
  }
  if (!connection->second.approved) {
    drop(DropReason::Unapproved);
    return {};
  }
  const FrameResult parsed = parse_frame(bytes);
  if (!parsed.ok()) {
    drop(DropReason::Malformed);
    return {};
  }
  switch (filter_frame(connection->second.role, parsed.frame)) {
    case Verdict::Answer:
      return {{id, clock_answer(parsed.frame.sequence, parsed.frame.sent_ms, now_ms)}};
    case Verdict::Forward: {
      std::vector<Outgoing> out{{kHub, std::vector<std::uint8_t>(bytes.begin(), bytes.end())}};
      // Requests and answers (steps 1 and 2) are between this peer and the hub; the hub passes
      // on what a step 2 brought.
      if (parsed.frame.kind != MessageKind::SyncUpdate) return out;
      for (const auto& [other, c] : connections_) {
        if (other != id && c.approved && may_read(c.role, parsed.frame.channel)) out.push_back({other, out[0].bytes});
      }
      return out;
    }
    default:
      drop(DropReason::Role);
      return {};
  }
}

std::vector<Outgoing> VenueSession::from_hub(std::optional<ConnectionId> to, std::span<const std::uint8_t> bytes) {
  const FrameResult parsed = parse_frame(bytes);
  if (!parsed.ok()) {
    drop(DropReason::Malformed);
    return {};
  }
  if (filter_frame(Role::Hub, parsed.frame) != Verdict::Forward) {
    drop(DropReason::Role);
    return {};
  }
  std::vector<Outgoing> out;
  const std::vector<std::uint8_t> frame(bytes.begin(), bytes.end());
  if (to) {
    const auto connection = connections_.find(*to);
    if (connection == connections_.end()) {
      drop(DropReason::UnknownConnection);
    } else if (!connection->second.approved) {
      drop(DropReason::Unapproved);
    } else if (!may_read(connection->second.role, parsed.frame.channel)) {
      drop(DropReason::Role);
    } else {
      out.push_back({*to, frame});
    }
    return out;
  }
  for (const auto& [id, connection] : connections_) {
    if (connection.approved && may_read(connection.role, parsed.frame.channel)) out.push_back({id, frame});
  }
  return out;
}

const char* refusal_reason_name(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::None:
      return "none";
    case RefusalReason::Revoked:
      return "revoked";
    case RefusalReason::NoToken:
      return "no token";
    case RefusalReason::WrongToken:
      return "wrong token";
    case RefusalReason::ExpiredToken:
      return "expired token";
    case RefusalReason::UsedToken:
      return "used token";
    case RefusalReason::TooManyTries:
      return "too many tries";
  }
  return "unknown";
}

}  // namespace varnel::venue
