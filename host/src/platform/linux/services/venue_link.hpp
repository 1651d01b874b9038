#pragma once
// The venue network's transport on Linux, with libsoup: the relay (a TLS WebSocket server on
// the hosting laptop, over VenueSession) and a joining laptop's link to it. Both ends present
// their device certificate; the joiner pins the relay's certificate by the join code's
// fingerprint, and the relay knows devices by theirs. Frames are carried as they are: what they
// mean is the session's and the pages' business.
#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "glib_handles.hpp"
#include "venue/venue_identity.hpp"
#include "venue/venue_join_code.hpp"
#include "venue/venue_session.hpp"

namespace varnel {

// The wall clock the relay answers pings with and dates its tokens by (ms since the epoch). The
// test build may move it, as it moves its page's clock, to stand in for a laptop whose clock is off.
double venue_wall_clock_ms();
void set_venue_clock_offset_for_tests(double offset_ms);

// The path the relay answers on, and the headers a joiner introduces itself with.
inline constexpr const char* kVenuePath = "/venue";
inline constexpr const char* kVenueTokenHeader = "Varnel-Join-Token";
inline constexpr const char* kVenueNameHeader = "Varnel-Device-Name";
// The close code a refused device gets (a private-use WebSocket code), with the reason's name.
inline constexpr int kVenueRefusedCode = 4403;

class VenueRelay {
 public:
  // Frames for the local page, with the connection they came from.
  using ToHub = std::function<void(venue::ConnectionId from, std::vector<std::uint8_t> frame)>;
  // A device started or stopped waiting for approval.
  using Changed = std::function<void()>;

  VenueRelay(const DeviceIdentity& identity, std::vector<venue::Device> approved, ToHub to_hub, Changed changed);
  ~VenueRelay();
  VenueRelay(const VenueRelay&) = delete;
  VenueRelay& operator=(const VenueRelay&) = delete;

  // Listens on every interface (or loopback only); port 0 takes a free one. The port, or 0 with
  // `error` set.
  std::uint16_t listen(std::uint16_t port, bool loopback_only, std::string& error);

  void from_hub(std::optional<venue::ConnectionId> to, std::span<const std::uint8_t> frame);
  void approve(const venue::Fingerprint& device, venue::Role role);
  void revoke(const venue::Fingerprint& device);
  venue::VenueSession& session() { return session_; }

 private:
  static void on_request_started(SoupServer*, SoupServerMessage* message, gpointer self);
  static void on_websocket(SoupServer*, SoupServerMessage* message, const char* path,
                           SoupWebsocketConnection* connection, gpointer self);
  static void on_message(SoupWebsocketConnection* connection, gint type, GBytes* data, gpointer self);
  static void on_closed(SoupWebsocketConnection* connection, gpointer self);
  void deliver(std::vector<venue::Outgoing> out);
  void forget(SoupWebsocketConnection* connection);

  venue::VenueSession session_;
  ToHub to_hub_;
  Changed changed_;
  GObjectPtr<SoupServer> server_;
  std::map<venue::ConnectionId, GObjectPtr<SoupWebsocketConnection>> connections_;
  venue::ConnectionId next_id_ = venue::kHub + 1;
};

enum class VenueLinkState : std::uint8_t { Connecting, Open, Refused, Closed };

// A joining laptop's link to the relay named by a join code.
class VenueLink {
 public:
  using Frame = std::function<void(std::vector<std::uint8_t> frame)>;
  // The state, with the relay's or the system's reason when it ends.
  using State = std::function<void(VenueLinkState state, const std::string& reason)>;

  VenueLink(const DeviceIdentity& identity, const venue::JoinCode& code, std::string device_name, Frame on_frame,
            State on_state);
  ~VenueLink();
  VenueLink(const VenueLink&) = delete;
  VenueLink& operator=(const VenueLink&) = delete;

  // `with_token`: the first visit; an approved device comes back by its certificate alone.
  void open(bool with_token);
  bool send(std::span<const std::uint8_t> frame);
  void close();

 private:
  static gboolean on_accept_certificate(SoupMessage*, GTlsCertificate* certificate, GTlsCertificateFlags,
                                        gpointer self);
  static void on_connected(GObject* session, GAsyncResult* result, gpointer self);
  static void on_message(SoupWebsocketConnection*, gint type, GBytes* data, gpointer self);
  static void on_closed(SoupWebsocketConnection* connection, gpointer self);

  venue::JoinCode code_;
  std::string device_name_;
  Frame on_frame_;
  State on_state_;
  GObjectPtr<GTlsCertificate> certificate_;
  GObjectPtr<SoupSession> session_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<SoupMessage> message_;
  GObjectPtr<SoupWebsocketConnection> connection_;
  // The relay at the code's address showed another certificate: not the session in the code.
  bool wrong_relay_ = false;
};

// The reason a link gives when the relay is not the one its join code names.
inline constexpr const char* kWrongRelayReason = "wrong relay";

// At most `max_bytes` of `text`, cut back to whole UTF-8 characters and to before the first byte
// that is not text: for the names one laptop shows another.
std::string utf8_prefix(std::string_view text, std::size_t max_bytes);

// The TLS certificate GIO uses for a device identity; null with `error` set.
GObjectPtr<GTlsCertificate> tls_certificate_of(const DeviceIdentity& identity, std::string& error);
// The SHA-256 of a certificate GIO holds.
std::optional<venue::Fingerprint> fingerprint_of(GTlsCertificate* certificate);

}  // namespace varnel
