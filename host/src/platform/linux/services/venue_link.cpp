/*
 * Carries frames between laptops over TLS WebSockets, with one class for the hosting end and one
 * for the joining end. On the hosting end a connection goes from certificate to fingerprint to
 * session_, which admits or refuses it; later frames pass through session_, and what it returns
 * goes to the local hub or out through deliver. On the joining end open starts an attempt that
 * ends in on_connected or is cancelled by close. Both work from GLib callbacks without locks, so
 * they belong on one main loop, and both disconnect their signal handlers before letting go of a
 * connection.
 */
#include "venue_link.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cstring>

namespace varnel {
namespace {

// What a device may call itself in the approval list.
constexpr size_t kMaxDeviceNameBytes = 64;

double test_clock_offset_ms = 0;

// The token a device brings: hex of at most a whole token; anything else counts as none.
std::vector<std::uint8_t> token_from(const char* header) {
  // No header is the normal case for an approved device coming back: VenueLink sends the token
  // only when it is opened with one.
  if (!header) return {};
  return bytes_from_hex(header, venue::kTokenBytes).value_or(std::vector<std::uint8_t>{});
}

std::string device_name_from(const char* header) { return header ? utf8_prefix(header, kMaxDeviceNameBytes) : ""; }

gboolean accept_any_client(SoupServerMessage*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
  // Self-signed by design: the session decides by the certificate's fingerprint.
  return TRUE;
}

// Frames are small and must go out at once: without this a frame written while the last one is
// unacknowledged waits for the other side's delayed acknowledgement (tens of ms).
void send_without_delay(SoupWebsocketConnection* connection) {
  GIOStream* stream = soup_websocket_connection_get_io_stream(connection);
  if (G_IS_TLS_CONNECTION(stream)) {
    // On a TLS stream the socket sits one layer down. g_object_get hands over a reference of its
    // own, which `owned` releases. A failure to set the option is ignored, as the frames still
    // arrive, only later.
    GIOStream* base = nullptr;
    g_object_get(stream, "base-io-stream", &base, nullptr);
    const GObjectPtr<GIOStream> owned = adopt_object(base);
    if (G_IS_SOCKET_CONNECTION(base)) {
      g_socket_set_option(g_socket_connection_get_socket(G_SOCKET_CONNECTION(base)), IPPROTO_TCP, TCP_NODELAY, 1,
                          nullptr);
    }
  } else if (G_IS_SOCKET_CONNECTION(stream)) {
    g_socket_set_option(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), IPPROTO_TCP, TCP_NODELAY, 1,
                        nullptr);
  }
}

}  // namespace

// The cut may split a character, and the validation then finds where the good text ends. With a
// limit of 64, 63 letters followed by a two-byte é are cut to 64 bytes; `end` points at the lone
// first byte of the é, and 63 bytes remain.
std::string utf8_prefix(std::string_view text, std::size_t max_bytes) {
  std::string out(text.substr(0, max_bytes));
  const char* end = nullptr;
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), &end)) out.resize(end - out.data());
  return out;
}

GObjectPtr<GTlsCertificate> tls_certificate_of(const DeviceIdentity& identity, std::string& error) {
  // GIO reads the certificate and its private key from one PEM text, so the two are joined.
  // Without the key the certificate could not be used to prove this end in a handshake.
  const std::string pem = identity.certificate_pem + identity.private_key_pem;
  GError* raw = nullptr;
  auto certificate = adopt_object(g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), &raw));
  const GErrorPtr failure(raw);
  if (!certificate) error = failure ? failure->message : "the device certificate could not be read";
  return certificate;
}

std::optional<venue::Fingerprint> fingerprint_of(GTlsCertificate* certificate) {
  if (!certificate) return std::nullopt;
  // The property is the certificate in DER form, handed over as a reference this function must
  // drop. The hash is taken before the unref, since the span points into the array's memory.
  GByteArray* der = nullptr;
  g_object_get(certificate, "certificate", &der, nullptr);
  if (!der) return std::nullopt;
  const auto fingerprint = venue::certificate_fingerprint({der->data, der->len});
  g_byte_array_unref(der);
  return fingerprint;
}

// --- the relay -------------------------------------------------------------------------------

VenueRelay::VenueRelay(const DeviceIdentity& identity, std::vector<venue::Device> approved, ToHub to_hub,
                       Changed changed)
    : session_(std::move(approved)), to_hub_(std::move(to_hub)), changed_(std::move(changed)) {
  std::string error;
  auto certificate = tls_certificate_of(identity, error);
  // A relay without a certificate stays constructed but has no server_; listen then reports the
  // failure, and the destructor skips the server.
  if (!certificate) {
    g_warning("venue relay: %s", error.c_str());
    return;
  }
  // A client certificate is required because its fingerprint is the only identity session_ knows a
  // device by.
  server_ = adopt_object(
      soup_server_new("tls-certificate", certificate.get(), "tls-auth-mode", G_TLS_AUTHENTICATION_REQUIRED, nullptr));
  g_signal_connect(server_.get(), "request-started", G_CALLBACK(on_request_started), this);
  soup_server_add_websocket_handler(server_.get(), kVenuePath, nullptr, nullptr, on_websocket, this, nullptr);
}

VenueRelay::~VenueRelay() {
  for (auto& [id, connection] : connections_) {
    // Handlers go first: a "closed" signal during this loop would reach forget, which erases from
    // the map being walked and calls changed_ on an owner that is letting the relay go.
    g_signal_handlers_disconnect_by_data(connection.get(), this);
    if (soup_websocket_connection_get_state(connection.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(connection.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
  }
  if (server_) {
    g_signal_handlers_disconnect_by_data(server_.get(), this);
    soup_server_remove_handler(server_.get(), kVenuePath);
    soup_server_disconnect(server_.get());
  }
}

std::uint16_t VenueRelay::listen(std::uint16_t port, bool loopback_only, std::string& error) {
  if (!server_) {
    error = "the device certificate could not be used";
    return 0;
  }
  GError* raw = nullptr;
  const auto options = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_HTTPS);
  const bool listening = loopback_only ? soup_server_listen_local(server_.get(), port, options, &raw)
                                       : soup_server_listen_all(server_.get(), port, options, &raw);
  const GErrorPtr failure(raw);
  if (!listening) {
    error = failure ? failure->message : "the relay could not listen";
    return 0;
  }
  // With port 0 the system chooses, so the port is read back from the listening server: asked for
  // 0, it may be 45873 that is returned. The list and its URIs belong to the caller and are freed
  // together.
  GSList* uris = soup_server_get_uris(server_.get());
  const int bound = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return bound > 0 ? static_cast<std::uint16_t>(bound) : 0;
}

// The message is still blank here, but its signals can be connected. In on_websocket it would be
// too late, because the certificate is judged during the handshake. The handler takes no relay
// pointer, so it does not depend on the relay's lifetime.
void VenueRelay::on_request_started(SoupServer*, SoupServerMessage* message, gpointer) {
  g_signal_connect(message, "accept-certificate", G_CALLBACK(accept_any_client), nullptr);
}

void VenueRelay::on_websocket(SoupServer*, SoupServerMessage* message, const char*, SoupWebsocketConnection* connection,
                              gpointer data) {
  auto* self = static_cast<VenueRelay*>(data);
  const auto device = fingerprint_of(soup_server_message_get_tls_peer_certificate(message));
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  const auto token = token_from(soup_message_headers_get_one(headers, kVenueTokenHeader));
  const std::string name = device_name_from(soup_message_headers_get_one(headers, kVenueNameHeader));
  // Every attempt uses up an id, even a refused one, and none is given twice. A frame meant for a
  // connection that has gone can therefore not reach a later one. Counting starts above kHub,
  // which stays the local page's.
  const venue::ConnectionId id = self->next_id_++;
  venue::ConnectResult result;
  if (device) result = self->session_.connect(id, *device, name, token, venue_wall_clock_ms());
  // A refused connection is closed before it enters connections_ or gets handlers, so neither
  // on_message nor forget sees it, and changed_ is not called for it.
  if (result.admission == venue::Admission::Refused) {
    soup_websocket_connection_close(connection, kVenueRefusedCode, venue::refusal_reason_name(result.reason));
    return;
  }
  soup_websocket_connection_set_max_incoming_payload_size(connection, venue::kMaxFrameBytes);
  soup_websocket_connection_set_keepalive_interval(connection, 10);
  send_without_delay(connection);
  // The entry must exist before deliver runs, because deliver looks each receiver up by id and
  // drops what it cannot find, the session's first frames to this device included. The connection
  // is only lent to this callback, so the map takes its own reference.
  self->connections_.emplace(id, GObjectPtr<SoupWebsocketConnection>::ref(connection));
  g_signal_connect(connection, "message", G_CALLBACK(on_message), self);
  g_signal_connect(connection, "closed", G_CALLBACK(on_closed), self);
  self->deliver(std::move(result.out));
  // The host's panel lists who waits and who is connected.
  if (self->changed_) self->changed_();
}

void VenueRelay::on_message(SoupWebsocketConnection* connection, gint type, GBytes* data, gpointer raw) {
  auto* self = static_cast<VenueRelay*>(raw);
  // The signal brings only the connection, so its id is searched for by pointer. Text messages,
  // and messages from a connection no longer in the map, are dropped.
  const auto found = std::find_if(self->connections_.begin(), self->connections_.end(),
                                  [&](const auto& entry) { return entry.second.get() == connection; });
  if (found == self->connections_.end() || type != SOUP_WEBSOCKET_DATA_BINARY) return;
  const venue::ConnectionId id = found->first;
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(data, &size));
  auto out = self->session_.from_peer(id, {bytes, size}, venue_wall_clock_ms());
  // One incoming frame can give several outgoing ones, handled in the session's order. If
  // connection 3 sends a frame that yields one for kHub and one for 5, the page gets the first
  // together with the sender's id 3, and deliver sends the second.
  for (auto& o : out) {
    if (o.to == venue::kHub) {
      if (self->to_hub_) self->to_hub_(id, std::move(o.bytes));
    } else {
      self->deliver({std::move(o)});
    }
  }
}

void VenueRelay::on_closed(SoupWebsocketConnection* connection, gpointer self) {
  static_cast<VenueRelay*>(self)->forget(connection);
}

void VenueRelay::forget(SoupWebsocketConnection* connection) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->second.get() != connection) continue;
    g_signal_handlers_disconnect_by_data(connection, this);
    // The session is told while the iterator still holds the id. The erase ends the iterator, so
    // the loop must return here, and changed_ runs last so that its receiver sees the device
    // already gone.
    session_.disconnect(it->first);
    connections_.erase(it);
    if (changed_) changed_();
    return;
  }
}

void VenueRelay::deliver(std::vector<venue::Outgoing> out) {
  for (const auto& o : out) {
    const auto found = connections_.find(o.to);
    // A receiver may have left, or begun closing, since the session named it. Its frame is skipped
    // and the others still go out.
    if (found == connections_.end()) continue;
    SoupWebsocketConnection* connection = found->second.get();
    if (soup_websocket_connection_get_state(connection) != SOUP_WEBSOCKET_STATE_OPEN) continue;
    soup_websocket_connection_send_binary(connection, o.bytes.data(), o.bytes.size());
  }
}

void VenueRelay::from_hub(std::optional<venue::ConnectionId> to, std::span<const std::uint8_t> frame) {
  deliver(session_.from_hub(to, frame));
}

void VenueRelay::approve(const venue::Fingerprint& device, venue::Role role) {
  deliver(session_.approve(device, role));
  if (changed_) changed_();
}

void VenueRelay::revoke(const venue::Fingerprint& device) {
  for (const venue::ConnectionId id : session_.revoke(device)) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) continue;
    // The connection is taken out of the map and loses its handlers before it is closed, so forget
    // does not run for it. A device with two connections has both closed, yet changed_ is called
    // just once, after the loop; it is also called when the device had none.
    auto connection = std::move(found->second);
    connections_.erase(found);
    g_signal_handlers_disconnect_by_data(connection.get(), this);
    if (soup_websocket_connection_get_state(connection.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(connection.get(), kVenueRefusedCode,
                                      venue::refusal_reason_name(venue::RefusalReason::Revoked));
    }
  }
  if (changed_) changed_();
}

// GLib counts in microseconds, so the division gives milliseconds with a fraction:
// 1700000000123456 becomes 1700000000123.456. A test offset of 5000 puts the clock five seconds
// ahead.
double venue_wall_clock_ms() { return static_cast<double>(g_get_real_time()) / 1000.0 + test_clock_offset_ms; }
void set_venue_clock_offset_for_tests(double offset_ms) { test_clock_offset_ms = offset_ms; }

// --- a joining laptop's link -----------------------------------------------------------------

VenueLink::VenueLink(const DeviceIdentity& identity, const venue::JoinCode& code, std::string device_name,
                     Frame on_frame, State on_state)
    : code_(code),
      device_name_(std::move(device_name)),
      on_frame_(std::move(on_frame)),
      on_state_(std::move(on_state)),
      session_(adopt_object(soup_session_new())) {
  std::string error;
  certificate_ = tls_certificate_of(identity, error);
  if (!certificate_) g_warning("venue link: %s", error.c_str());
}

// close reports no state, so on_state_ is not called while the link is being destroyed.
VenueLink::~VenueLink() { close(); }

void VenueLink::open(bool with_token) {
  // Opening again drops any earlier attempt or connection first, so a link has at most one of
  // them, and wrong_relay_ speaks for the current attempt alone.
  close();
  wrong_relay_ = false;
  if (!certificate_) {
    if (on_state_) on_state_(VenueLinkState::Closed, "the device certificate could not be used");
    return;
  }
  const std::string host = venue::address_text(code_.address);
  const std::string url =
      "https://" + (code_.address.v6 ? "[" + host + "]" : host) + ":" + std::to_string(code_.port) + kVenuePath;
  auto message = adopt_object(soup_message_new(SOUP_METHOD_GET, url.c_str()));
  if (!message) {
    if (on_state_) on_state_(VenueLinkState::Closed, "the relay's address is not usable");
    return;
  }
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  if (with_token) {
    // A typed code carries a shorter token than a QR code, so only the bytes that form fills are
    // sent.
    const size_t size = code_.form == venue::JoinForm::Qr ? venue::kTokenBytes : venue::kTypedTokenBytes;
    soup_message_headers_replace(headers, kVenueTokenHeader, hex_text({code_.token.data(), size}).c_str());
  }
  if (!device_name_.empty()) soup_message_headers_replace(headers, kVenueNameHeader, device_name_.c_str());
  soup_message_set_tls_client_certificate(message.get(), certificate_.get());
  g_signal_connect(message.get(), "accept-certificate", G_CALLBACK(on_accept_certificate), this);
  // Each attempt gets its own cancellable, because one that has been cancelled stays so. The
  // message is kept as well: on_connected reads the relay's certificate from it, and close
  // disconnects its handler.
  cancellable_ = adopt_object(g_cancellable_new());
  message_ = std::move(message);
  if (on_state_) on_state_(VenueLinkState::Connecting, {});
  soup_session_websocket_connect_async(session_.get(), message_.get(), nullptr, nullptr, G_PRIORITY_DEFAULT,
                                       cancellable_.get(), on_connected, this);
}

gboolean VenueLink::on_accept_certificate(SoupMessage*, GTlsCertificate* certificate, GTlsCertificateFlags,
                                          gpointer self) {
  // Pinned: the relay's certificate is the one the join code names, whoever signed it.
  auto* link = static_cast<VenueLink*>(self);
  const auto fingerprint = fingerprint_of(certificate);
  const bool pinned = fingerprint && venue::fingerprint_matches(link->code_, *fingerprint);
  // A rejected certificate comes back as an ordinary TLS failure. The flag lets on_connected tell
  // a wrong relay, reported as Refused, from a network fault, reported as Closed.
  if (!pinned) link->wrong_relay_ = true;
  return pinned;
}

void VenueLink::on_connected(GObject* session, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  auto connection = adopt_object(soup_session_websocket_connect_finish(SOUP_SESSION(session), result, &raw));
  const GErrorPtr failure(raw);
  // Cancelled: the link was closed or is gone; nothing of it may be touched.
  if (failure && g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<VenueLink*>(data);
  if (!connection) {
    // Another session at that address, or something else entirely: trying again would not help.
    if (self->wrong_relay_) {
      if (self->on_state_) self->on_state_(VenueLinkState::Refused, kWrongRelayReason);
    } else if (self->on_state_) {
      self->on_state_(VenueLinkState::Closed, failure ? failure->message : "no connection");
    }
    return;
  }
  // The check on the handshake runs only for certificates the system does not trust; this one
  // holds whoever signed the relay's.
  const auto relay = fingerprint_of(soup_message_get_tls_peer_certificate(self->message_.get()));
  if (!relay || !venue::fingerprint_matches(self->code_, *relay)) {
    soup_websocket_connection_close(connection.get(), SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, nullptr);
    if (self->on_state_) self->on_state_(VenueLinkState::Refused, kWrongRelayReason);
    return;
  }
  soup_websocket_connection_set_max_incoming_payload_size(connection.get(), venue::kMaxFrameBytes);
  soup_websocket_connection_set_keepalive_interval(connection.get(), 10);
  send_without_delay(connection.get());
  g_signal_connect(connection.get(), "message", G_CALLBACK(on_message), self);
  g_signal_connect(connection.get(), "closed", G_CALLBACK(on_closed), self);
  // Stored before Open is reported, because send returns false while connection_ is empty and the
  // receiver may want to send from within that call.
  self->connection_ = std::move(connection);
  if (self->on_state_) self->on_state_(VenueLinkState::Open, {});
}

void VenueLink::on_message(SoupWebsocketConnection*, gint type, GBytes* data, gpointer self) {
  if (type != SOUP_WEBSOCKET_DATA_BINARY) return;
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(data, &size));
  auto* link = static_cast<VenueLink*>(self);
  if (link->on_frame_) link->on_frame_(std::vector<std::uint8_t>(bytes, bytes + size));
}

void VenueLink::on_closed(SoupWebsocketConnection* connection, gpointer data) {
  auto* self = static_cast<VenueLink*>(data);
  // Only the refusal code gives Refused. A relay that shuts down closes with "going away" instead,
  // which arrives here as Closed.
  const bool refused = soup_websocket_connection_get_close_code(connection) == kVenueRefusedCode;
  // The text belongs to the connection, so it must outlive the on_state_ call below; `kept` sees
  // to that, even if the receiver closes or reopens this link from there.
  const char* reason = soup_websocket_connection_get_close_data(connection);
  g_signal_handlers_disconnect_by_data(connection, self);
  auto kept = std::move(self->connection_);  // released once the handlers have returned
  if (self->on_state_) {
    self->on_state_(refused ? VenueLinkState::Refused : VenueLinkState::Closed, reason ? reason : "");
  }
}

bool VenueLink::send(std::span<const std::uint8_t> frame) {
  // Nothing is queued: a frame offered while the link is connecting or closing is not sent, and
  // false tells the caller so.
  if (!connection_ || soup_websocket_connection_get_state(connection_.get()) != SOUP_WEBSOCKET_STATE_OPEN) {
    return false;
  }
  soup_websocket_connection_send_binary(connection_.get(), frame.data(), frame.size());
  return true;
}

void VenueLink::close() {
  // An attempt under way still ends in on_connected, but with the cancelled error, on which that
  // callback returns before it touches the link. Cancelling one that has already finished does
  // nothing.
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  cancellable_.reset();
  // The handshake's certificate check must never reach a closed link.
  if (message_) g_signal_handlers_disconnect_by_data(message_.get(), this);
  message_.reset();
  if (!connection_) return;
  g_signal_handlers_disconnect_by_data(connection_.get(), this);
  if (soup_websocket_connection_get_state(connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
    soup_websocket_connection_close(connection_.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  }
  connection_.reset();
}

}  // namespace varnel
