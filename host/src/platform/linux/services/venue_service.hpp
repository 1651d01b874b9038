#pragma once
// The venue network as the page sees it on Linux: host a session (the relay, this page the hub)
// or join one (a link that comes back by itself after a drop), and one inbox of what arrived.
#include <glib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge.hpp"
#include "venue/venue_identity.hpp"
#include "venue/venue_inbox.hpp"
#include "venue_discovery_avahi.hpp"
#include "venue_link.hpp"

namespace varnel {

// The file beside the device certificate: the relay's port and the devices approved here.
inline constexpr const char* kVenueDevicesFile = "venue-devices.json";

class VenueService {
 public:
  explicit VenueService(std::filesystem::path folder);
  ~VenueService();
  VenueService(const VenueService&) = delete;
  VenueService& operator=(const VenueService&) = delete;

  void host(Reply reply);
  void stop(Reply reply);
  void devices(Reply reply);
  void approve(const venue::Fingerprint& device, venue::Role role, Reply reply);
  void revoke(const venue::Fingerprint& device, Reply reply);
  void join(const venue::JoinCode& code, Reply reply);
  void leave(Reply reply);
  void send(std::vector<std::uint8_t> frame, std::optional<venue::ConnectionId> to, Reply reply);
  void receive(Reply reply) { inbox_.take(std::move(reply)); }
  // The sessions advertised on the networks this laptop is on (DNS-SD), for the join screen.
  void nearby(Reply reply);

 private:
  const DeviceIdentity* identity(std::string& error);
  void save_devices();
  void open_link(bool with_token);
  void link_state(VenueLinkState state, const std::string& reason);
  static gboolean on_retry(gpointer self);
  void cancel_retry();
  nlohmann::json codes_answer();
  VenueDiscovery& discovery();
  void found_changed();

  std::filesystem::path folder_;
  std::optional<DeviceIdentity> identity_;
  std::uint16_t saved_port_ = 0;
  std::vector<venue::Device> saved_devices_;
  std::unique_ptr<VenueRelay> relay_;
  std::uint16_t port_ = 0;
  std::unique_ptr<VenueLink> link_;
  std::optional<venue::JoinCode> joined_;
  // Where the link goes now: the code's relay, possibly found by DNS-SD at another address.
  venue::JoinCode target_;
  bool target_with_token_ = false;
  VenueLinkState link_state_ = VenueLinkState::Closed;
  std::unique_ptr<VenueDiscovery> discovery_;
  guint retry_source_ = 0;
  unsigned retries_ = 0;
  venue::VenueInbox inbox_;
};

}  // namespace varnel
