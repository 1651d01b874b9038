/*
 * Runs this laptop's part in a venue session, either as host or as joiner, and answers the page's
 * calls about it. Calls are answered through their Reply, while what happens later (frames, link
 * states, device changes) is pushed to inbox_. A joined link that closes is retried by a timer, or
 * moved at once when discovery sees its relay elsewhere; both ways lead through open_link. The
 * approved devices and the port are read at construction, handed to the relay when hosting starts,
 * and written back when they change.
 */
#include "venue_service.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "atomic_file.hpp"

namespace varnel {
namespace {

using nlohmann::json;

// A dropped link tries again after 1, 2, 4 … seconds, never more than this apart.
constexpr unsigned kMaxRetrySeconds = 10;
// A file larger than this, 262144 bytes, is treated as if it were missing.
constexpr size_t kMaxDevicesFileBytes = 256 * 1024;

std::string base64_of(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL, which must not end up in the JSON. Three bytes give
  // a length of 5: four characters stay after the NUL is dropped, and empty input gives an empty
  // string.
  out.pop_back();
  return out;
}

json devices_json(const std::vector<venue::Device>& devices, bool with_role) {
  auto out = json::array();
  for (const auto& d : devices) {
    json entry{{"device", hex_text(d.fingerprint)}, {"name", d.name}};
    if (with_role) entry["role"] = venue::role_name(d.role);
    out.push_back(std::move(entry));
  }
  return out;
}

// This laptop's IPv4 addresses on the networks it is on; loopback only when there is no other.
std::vector<venue::IpAddress> local_addresses() {
  std::vector<venue::IpAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
      // An interface without an address has a null ifa_addr, so that is tested before the family
      // is read.
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) ||
          (a->ifa_flags & IFF_LOOPBACK)) {
        continue;
      }
      venue::IpAddress address;
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      std::memcpy(address.bytes.data(), &in->sin_addr.s_addr, 4);
      if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
    }
    freeifaddrs(list);
  }
  if (out.empty()) out.push_back(*venue::parse_address("127.0.0.1"));
  return out;
}

}  // namespace

VenueService::VenueService(std::filesystem::path folder) : folder_(std::move(folder)) {
  // A missing or damaged file is a first run: no port yet, no device approved.
  std::ifstream in(folder_ / kVenueDevicesFile, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), {});
  if (text.empty() || text.size() > kMaxDevicesFileBytes) return;
  // Parsing without exceptions turns bad JSON into a discarded value, which is not an object and
  // so ends the reading here.
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return;
  // The port is taken on its own, even when the device list is unusable. A negative number, a text
  // or 70000 leaves saved_port_ as it was.
  if (const auto port = doc.find("port"); port != doc.end() && port->is_number_unsigned() && *port <= 65535) {
    saved_port_ = port->get<std::uint16_t>();
  }
  const auto list = doc.find("devices");
  if (list == doc.end() || !list->is_array()) return;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    const auto device = fingerprint_from_hex(entry.value("device", ""));
    const auto role = venue::approvable_role(entry.value("role", ""));
    const auto name = entry.value("name", "");
    if (device && role) saved_devices_.push_back({*device, name, *role});
  }
}

// A call still waiting is dropped unanswered: the page goes with the program.
VenueService::~VenueService() {
  // The timer and the callbacks of the link, the relay and discovery all point at this object, so
  // each is ended here while the members they use still exist.
  cancel_retry();
  link_.reset();
  relay_.reset();
  discovery_.reset();
}

// Started the first time the venue network is used, so a laptop that never uses it never asks
// the system for DNS-SD.
VenueDiscovery& VenueService::discovery() {
  if (!discovery_) discovery_ = std::make_unique<VenueDiscovery>([this] { found_changed(); });
  return *discovery_;
}

// A link that is not open goes at once to where its relay was just seen, rather than waiting for
// its next try at an address the relay may have left.
void VenueService::found_changed() {
  // A refusal is the relay's answer, and the page has ended the session on it.
  if (!joined_ || !link_ || link_state_ == VenueLinkState::Open || link_state_ == VenueLinkState::Refused) return;
  const auto relay = discovery_->found().relay_for(*joined_);
  // When the relay is where the last attempt already went, the running attempt or the waiting
  // retry is left alone.
  if (!relay || (relay->address == target_.address && relay->port == target_.port)) return;
  // Without this the old timer would fire later and replace the link opened here. The token choice
  // of the last attempt is repeated, so a first visit that is redirected midway still brings its
  // token.
  cancel_retry();
  open_link(target_with_token_);
}

// The first call also starts discovery, so its list may be empty. Later finds are not pushed to
// the page, which has to ask again.
void VenueService::nearby(Reply reply) {
  auto& found = discovery();
  auto sessions = json::array();
  for (const auto& s : found.found().list()) {
    sessions.push_back({{"name", s.name},
                        {"address", venue::address_text(s.address)},
                        {"port", s.port},
                        {"device", hex_text(s.fingerprint)}});
  }
  reply.ok(json{{"available", found.available()}, {"sessions", std::move(sessions)}});
}

// Loaded once and then kept, so the pointer stays good for later calls. After a failure identity_
// is still empty and the next call tries again.
const DeviceIdentity* VenueService::identity(std::string& error) {
  if (!identity_) identity_ = load_or_create_device_identity(folder_, error);
  return identity_ ? &*identity_ : nullptr;
}

void VenueService::save_devices() {
  const json doc{{"port", port_ ? port_ : saved_port_}, {"devices", devices_json(saved_devices_, true)}};
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  // A failed save is only logged: the approvals hold in memory for as long as the program runs.
  if (!write_file_atomically(folder_ / kVenueDevicesFile, doc.dump(2), ec)) {
    g_warning("venue: the approved devices were not saved: %s", ec.message().c_str());
  }
}

// Needs relay_ and identity_, and is called right after issue_token, since the expiry is counted
// from now. There is one code per local address, because the host cannot tell which network a
// joiner shares with it.
json VenueService::codes_answer() {
  const auto token = relay_->session().current_token();
  auto codes = json::array();
  for (const auto& address : local_addresses()) {
    venue::JoinCode code;
    code.form = venue::JoinForm::Qr;
    code.address = address;
    code.port = port_;
    code.fingerprint = identity_->fingerprint;
    code.token = token.value_or(venue::JoinToken{});
    codes.push_back({{"address", venue::address_text(address)},
                     {"qr", venue::format_qr(code).value_or("")},
                     {"typed", venue::format_typed(code).value_or("")}});
  }
  return {{"port", port_},
          {"device", hex_text(identity_->fingerprint)},
          {"codes", std::move(codes)},
          {"expiresAt", venue_wall_clock_ms() + venue::kTokenLifetimeMs}};
}

void VenueService::host(Reply reply) {
  // Hosting and joining exclude each other; join makes the opposite check on relay_. Hosting again
  // while the relay runs skips the setup and only issues a new token with new codes.
  if (link_) return reply.fail("this laptop is in another session: leave it first");
  std::string error;
  const DeviceIdentity* id = identity(error);
  if (!id) return reply.fail(error);
  if (!relay_) {
    relay_ = std::make_unique<VenueRelay>(
        *id, saved_devices_,
        [this](venue::ConnectionId from, std::vector<std::uint8_t> frame) {
          inbox_.push({{"type", "frame"}, {"from", from}, {"frame", base64_of(frame)}});
        },
        [this] {
          inbox_.push({{"type", "devices"}});
        });
    // The same port as last time, so laptops that knew this session find it again after a restart.
    port_ = saved_port_ ? relay_->listen(saved_port_, false, error) : 0;
    // Reached when no port was saved or the saved one could not be opened. If 41000 is taken and
    // the system gives 50321, the two differ and the new port is saved.
    if (!port_) port_ = relay_->listen(0, false, error);
    if (!port_) {
      relay_.reset();
      return reply.fail("the session could not be opened: " + error);
    }
    if (port_ != saved_port_) save_devices();
    const char* host_name = g_get_host_name();
    discovery().advertise(host_name ? host_name : "", port_, id->fingerprint);
  }
  relay_->session().issue_token(venue_wall_clock_ms());
  reply.ok(codes_answer());
}

void VenueService::stop(Reply reply) {
  // Advertising ends first, so that no laptop is pointed at a relay that is closing.
  if (discovery_) discovery_->stop_advertising();
  relay_.reset();
  port_ = 0;
  inbox_.flush();
  reply.ok(nullptr);
}

void VenueService::devices(Reply reply) {
  if (!relay_) return reply.ok(json{{"waiting", json::array()}, {"approved", devices_json(saved_devices_, true)}});
  auto approved = devices_json(relay_->session().approved(), true);
  for (auto& entry : approved) {
    entry["connected"] = relay_->session().is_connected(*fingerprint_from_hex(entry["device"].get<std::string>()));
  }
  reply.ok(json{{"waiting", devices_json(relay_->session().waiting(), false)}, {"approved", std::move(approved)}});
}

void VenueService::approve(const venue::Fingerprint& device, venue::Role role, Reply reply) {
  if (!relay_) return reply.fail("no session is hosted here");
  relay_->approve(device, role);
  // The session's list is the one that counts, so it is copied back after the change. The file and
  // the next relay both start from this copy.
  saved_devices_ = relay_->session().approved();
  save_devices();
  reply.ok(nullptr);
}

void VenueService::revoke(const venue::Fingerprint& device, Reply reply) {
  if (!relay_) return reply.fail("no session is hosted here");
  relay_->revoke(device);
  saved_devices_ = relay_->session().approved();
  save_devices();
  reply.ok(nullptr);
}

void VenueService::join(const venue::JoinCode& code, Reply reply) {
  if (relay_) return reply.fail("this laptop hosts a session: stop it first");
  std::string error;
  if (!identity(error)) return reply.fail(error);
  cancel_retry();
  link_.reset();
  // Set before open_link, which does nothing without a joined code. The reply says only that the
  // attempt has begun; its outcome follows as state messages in inbox_.
  joined_ = code;
  discovery();
  open_link(true);
  reply.ok(json{{"state", "connecting"}});
}

void VenueService::open_link(bool with_token) {
  std::string error;
  const DeviceIdentity* id = identity(error);
  if (!id || !joined_) return;
  target_ = *joined_;
  target_with_token_ = with_token;
  // Until the new link reports for itself it counts as not open, whatever the previous one last
  // said.
  link_state_ = VenueLinkState::Closed;
  if (discovery_) {
    if (const auto relay = discovery_->found().relay_for(*joined_)) {
      target_.address = relay->address;
      target_.port = relay->port;
    }
  }
  const char* host_name = g_get_host_name();
  link_.reset();
  link_ = std::make_unique<VenueLink>(
      *id, target_, host_name ? host_name : "",
      [this](std::vector<std::uint8_t> frame) {
        inbox_.push({{"type", "frame"}, {"frame", base64_of(frame)}});
      },
      [this](VenueLinkState state, const std::string& reason) { link_state(state, reason); });
  link_->open(with_token);
}

void VenueService::link_state(VenueLinkState state, const std::string& reason) {
  // The names are indexed by the enum's value, so their order must follow VenueLinkState.
  static constexpr const char* kNames[] = {"connecting", "open", "refused", "closed"};
  inbox_.push({{"type", "state"}, {"state", kNames[static_cast<int>(state)]}, {"reason", reason}});
  link_state_ = state;
  if (state == VenueLinkState::Open) retries_ = 0;
  // A drop is tried again, by the certificate alone: the token was spent on the first visit. A
  // refusal is the relay's answer and stands.
  if (state == VenueLinkState::Closed && !retry_source_) {
    // The shift doubles the wait and the cap ends it: 1, 2, 4, 8, then 10 seconds each time, where
    // 16 would have followed. Holding the shift at 4 keeps it in range however long the relay
    // stays away. Reaching Open starts again from 1.
    const unsigned seconds = std::min(kMaxRetrySeconds, 1u << std::min(retries_, 4u));
    ++retries_;
    // This runs inside the link's own callback, and open_link destroys that link, so the new
    // attempt has to wait for the timer.
    retry_source_ = g_timeout_add_seconds(seconds, on_retry, this);
  }
}

gboolean VenueService::on_retry(gpointer data) {
  auto* self = static_cast<VenueService*>(data);
  // The source ends with this return, so its id is cleared first; cancel_retry would otherwise try
  // to remove a source that no longer exists.
  self->retry_source_ = 0;
  self->open_link(false);
  return G_SOURCE_REMOVE;
}

void VenueService::cancel_retry() {
  if (retry_source_) g_source_remove(retry_source_);
  retry_source_ = 0;
}

void VenueService::leave(Reply reply) {
  cancel_retry();
  // Dropping the link pushes no closed state, so no retry follows, and without joined_ a later
  // find does not reopen it.
  link_.reset();
  joined_.reset();
  retries_ = 0;
  inbox_.flush();
  reply.ok(nullptr);
}

void VenueService::send(std::vector<std::uint8_t> frame, std::optional<venue::ConnectionId> to, Reply reply) {
  if (relay_) {
    // Hosting answers ok whether or not a receiver is still connected, as deliver skips those that
    // left. A joined laptop can only reach the hub and learns when its frame was not sent.
    relay_->from_hub(to, frame);
    return reply.ok(nullptr);
  }
  if (to) return reply.fail("only the hub addresses one laptop");
  if (!link_ || !link_->send(frame)) return reply.fail("not connected to a session");
  reply.ok(nullptr);
}

}  // namespace varnel
