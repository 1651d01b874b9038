#pragma once
// DNS-SD on Linux through the Avahi daemon: the hosting laptop advertises its relay, and every
// laptop that uses the venue network browses for relays. Without the daemon (not installed, not
// running, or no system bus) nothing is advertised or found and nothing else changes; when the
// daemon comes back, both start again by themselves.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-glib/glib-watch.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "venue/venue_discovery.hpp"

namespace varnel {

class VenueDiscovery {
 public:
  // The sessions found changed, or the daemon came or went.
  using Changed = std::function<void()>;

  explicit VenueDiscovery(Changed changed);
  ~VenueDiscovery();
  VenueDiscovery(const VenueDiscovery&) = delete;
  VenueDiscovery& operator=(const VenueDiscovery&) = delete;

  // Whether the daemon answers now.
  [[nodiscard]] bool available() const { return running_; }
  [[nodiscard]] const venue::FoundSessions& found() const { return found_; }

  // Advertises this laptop's relay under `name` (the daemon picks another when it is taken),
  // until stop_advertising or the end.
  void advertise(std::string name, std::uint16_t port, const venue::Fingerprint& relay);
  void stop_advertising();

 private:
  struct PollDeleter {
    void operator()(AvahiGLibPoll* p) const { avahi_glib_poll_free(p); }
  };
  struct ClientDeleter {
    void operator()(AvahiClient* c) const { avahi_client_free(c); }
  };
  struct Advert {
    std::string name;
    std::uint16_t port = 0;
    venue::Fingerprint relay{};
  };
  // A service seen on one interface, by protocol and name.
  using ServiceKey = std::tuple<AvahiIfIndex, AvahiProtocol, std::string>;

  void connect();
  void client_state(AvahiClient* client, AvahiClientState state);
  void publish();
  void browsed(AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
               const char* type, const char* domain);
  void resolved(AvahiIfIndex interface, AvahiResolverEvent event, const char* name, const AvahiAddress* address,
                std::uint16_t port, AvahiStringList* txt);
  static gboolean on_reconnect(gpointer self);

  static void on_client(AvahiClient* client, AvahiClientState state, void* self);
  static void on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self);
  static void on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self);
  static void on_resolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                         const char* host_name, const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                         AvahiLookupResultFlags, void* self);

  Changed changed_;
  std::unique_ptr<AvahiGLibPoll, PollDeleter> poll_;
  // Freeing the client frees its browser, resolvers and entry group with it.
  std::unique_ptr<AvahiClient, ClientDeleter> client_;
  // The client as its callbacks name it: the first may come before avahi_client_new returns.
  AvahiClient* live_ = nullptr;
  guint reconnect_source_ = 0;
  AvahiServiceBrowser* browser_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  // One resolver per service kept open, so that a relay that moves is followed.
  std::map<ServiceKey, AvahiServiceResolver*> resolvers_;
  std::optional<Advert> advert_;
  bool running_ = false;
  venue::FoundSessions found_;
};

}  // namespace varnel
