/*
 * Finds venue sessions on the local network over DNS-SD and advertises this machine's own, through
 * one Avahi client on the GLib main loop. The browser reports service names, each gets a resolver,
 * and what the resolver reports is read into found_; changed_ tells the owner when that list
 * changes. For advertising, advert_ holds what is wanted and publish() puts it up as soon as the
 * client runs. The browser, resolvers and entry group belong to the client, so they are forgotten
 * when it fails, while advert_ survives and goes up again with the next client.
 */
#include "venue_discovery_avahi.hpp"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <glib.h>

#include <cstring>
#include <vector>

#include "venue_link.hpp"

namespace varnel {

VenueDiscovery::VenueDiscovery(Changed changed)
    : changed_(std::move(changed)), poll_(avahi_glib_poll_new(nullptr, G_PRIORITY_DEFAULT)) {
  // Avahi may call on_client from inside avahi_client_new, so changed_ can already run during
  // construction.
  connect();
}

VenueDiscovery::~VenueDiscovery() {
  // The idle callback holds `this`, so it must not stay queued after the object is gone.
  if (reconnect_source_) g_source_remove(reconnect_source_);
  // The client goes first: it takes its browser, resolvers and entry group, and no callback
  // comes after it.
  resolvers_.clear();
  client_.reset();
}

void VenueDiscovery::connect() {
  int error = 0;
  // NO_FAIL: without the daemon the client waits for it rather than failing.
  client_.reset(avahi_client_new(avahi_glib_poll_get(poll_.get()), AVAHI_CLIENT_NO_FAIL, on_client, this, &error));
  // A missing client is no error for the owner: construction still succeeds, and the reason goes
  // to the debug log.
  if (!client_) g_debug("venue: no DNS-SD here: %s", avahi_strerror(error));
}

void VenueDiscovery::on_client(AvahiClient* client, AvahiClientState state, void* self) {
  static_cast<VenueDiscovery*>(self)->client_state(client, state);
}

void VenueDiscovery::client_state(AvahiClient* client, AvahiClientState state) {
  // Kept apart from client_, which is not assigned yet when this runs inside avahi_client_new; the
  // browser and the group created below need the pointer by then.
  live_ = client;
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      running_ = true;
      // This state returns after a host rename, so the browser is created once per client and
      // kept.
      if (!browser_) {
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, venue::kAdvertType, nullptr,
                                             AvahiLookupFlags(0), on_browse, this);
      }
      // Puts up an advert that was requested before the daemon was ready, or taken down by a
      // rename.
      publish();
      changed_();
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The daemon renames the host: the advert goes up again once it runs.
      if (group_) avahi_entry_group_reset(group_);
      break;
    case AVAHI_CLIENT_CONNECTING:
      running_ = false;
      break;
    case AVAHI_CLIENT_FAILURE:
      // The pointers are just dropped: freeing the client later frees what they refer to. The
      // sessions found are cleared too, as no removal events will come for them.
      running_ = false;
      browser_ = nullptr;
      group_ = nullptr;
      resolvers_.clear();
      found_.clear();
      changed_();
      // The daemon went away (a restart): a new client waits for it. Not freed from inside its
      // own callback.
      if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED && !reconnect_source_) {
        reconnect_source_ = g_idle_add(on_reconnect, this);
      }
      break;
  }
}

gboolean VenueDiscovery::on_reconnect(gpointer data) {
  auto* self = static_cast<VenueDiscovery*>(data);
  // Cleared before connect(), so that a failure of the new client can queue another attempt and
  // the destructor does not remove a finished source.
  self->reconnect_source_ = 0;
  self->live_ = nullptr;
  // Frees the old client with its browser, resolvers and group before the new one makes its own.
  self->client_.reset();
  self->connect();
  return G_SOURCE_REMOVE;
}

void VenueDiscovery::advertise(std::string name, std::uint16_t port, const venue::Fingerprint& relay) {
  // A service name is at most 63 bytes of UTF-8.
  name = utf8_prefix(name, 63);
  if (name.empty()) name = "Varnel";
  advert_ = Advert{std::move(name), port, relay};
  // publish() leaves a group with entries alone, so without this reset the old name and port would
  // stay up. If the client is not running yet, the advert waits in advert_.
  if (group_) avahi_entry_group_reset(group_);
  publish();
}

void VenueDiscovery::stop_advertising() {
  // Cleared so that a later return to the running state does not put the advert up again.
  advert_.reset();
  if (group_) avahi_entry_group_reset(group_);
}

// May be called at any time: it does nothing without an advert or a running client, or when the
// advert is already in place.
void VenueDiscovery::publish() {
  if (!advert_ || !running_ || !live_) return;
  if (!group_) group_ = avahi_entry_group_new(live_, on_group, this);
  if (!group_ || !avahi_entry_group_is_empty(group_)) return;

  const auto items = venue::advert_txt(advert_->relay);
  std::vector<const char*> texts;
  // These pointers refer into `items`, which must stay unchanged until the Avahi list has been
  // built from them.
  for (const auto& item : items) texts.push_back(item.c_str());
  AvahiStringList* txt = avahi_string_list_new_from_array(texts.data(), static_cast<int>(texts.size()));
  for (int tries = 0; tries < 16; ++tries) {
    const int result = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                            AvahiPublishFlags(0), advert_->name.c_str(),
                                                            venue::kAdvertType, nullptr, nullptr, advert_->port, txt);
    // The name is already taken by a service on this machine. Each try derives from the last, as
    // in "Bar", "Bar #2", "Bar #3", and the result stays in advert_ for later calls.
    if (result == AVAHI_ERR_COLLISION) {
      char* other = avahi_alternative_service_name(advert_->name.c_str());
      advert_->name = other;
      avahi_free(other);
      continue;
    }
    if (result < 0) {
      g_warning("venue: the session is not advertised: %s", avahi_strerror(result));
    } else if (const int committed = avahi_entry_group_commit(group_); committed < 0) {
      g_warning("venue: the session is not advertised: %s", avahi_strerror(committed));
    }
    break;
  }
  avahi_string_list_free(txt);
}

void VenueDiscovery::on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
  auto* self = static_cast<VenueDiscovery*>(data);
  // Called once from inside avahi_entry_group_new, before group_ is set.
  if (self->group_ && group != self->group_) return;
  if (state == AVAHI_ENTRY_GROUP_COLLISION && self->advert_) {
    // Another machine took the name meanwhile.
    char* other = avahi_alternative_service_name(self->advert_->name.c_str());
    self->advert_->name = other;
    avahi_free(other);
    // publish() returns early on a group that is not empty, so it has to be reset before the new
    // name can go up.
    avahi_entry_group_reset(group);
    self->publish();
  } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
    g_warning("venue: the session is not advertised: %s",
              avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
  }
}

void VenueDiscovery::on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                               AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                               AvahiLookupResultFlags, void* self) {
  static_cast<VenueDiscovery*>(self)->browsed(interface, protocol, event, name, type, domain);
}

void VenueDiscovery::browsed(AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                             const char* type, const char* domain) {
  if (event == AVAHI_BROWSER_FAILURE) {
    g_warning("venue: browsing for sessions failed: %s", avahi_strerror(avahi_client_errno(live_)));
    return;
  }
  // The remaining events report the progress of browsing and name no service.
  if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
  // The interface is part of the key: a session seen over both cable and wireless has two
  // resolvers, and losing one leaves the other.
  ServiceKey key{interface, protocol, name};
  const auto at = resolvers_.find(key);
  if (event == AVAHI_BROWSER_NEW) {
    // A repeated announcement keeps the resolver it has; a second one would overwrite nothing in
    // the map and never be freed.
    if (at != resolvers_.end() || !live_) return;
    if (auto* resolver = avahi_service_resolver_new(live_, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                                    AvahiLookupFlags(0), on_resolve, this)) {
      resolvers_.emplace(std::move(key), resolver);
    }
    return;
  }
  if (at != resolvers_.end()) {
    avahi_service_resolver_free(at->second);
    resolvers_.erase(at);
  }
  // A service that never resolved to a session is not in found_, so its removal raises no notice.
  if (found_.remove(interface, name)) changed_();
}

void VenueDiscovery::on_resolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                                AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                                const char*, const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                                AvahiLookupResultFlags, void* self) {
  auto* discovery = static_cast<VenueDiscovery*>(self);
  if (event == AVAHI_RESOLVER_FAILURE) {
    // Timed out, and a resolver that failed is done: a new one keeps trying while the browser
    // still lists the service.
    const auto at = discovery->resolvers_.find({interface, protocol, name});
    if (at != discovery->resolvers_.end() && at->second == resolver) {
      at->second = avahi_service_resolver_new(discovery->live_, interface, protocol, name, type, domain,
                                              AVAHI_PROTO_INET, AvahiLookupFlags(0), on_resolve, self);
      avahi_service_resolver_free(resolver);
      if (!at->second) discovery->resolvers_.erase(at);
    }
  }
  discovery->resolved(interface, event, name, address, port, txt);
}

// Turns a resolver's report into an entry of found_. A failure, an address other than IPv4 or an
// advert that read_advert rejects leaves `session` empty, which removes what was listed under that
// interface and name.
void VenueDiscovery::resolved(AvahiIfIndex interface, AvahiResolverEvent event, const char* name,
                              const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt) {
  std::optional<venue::FoundSession> session;
  if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
    venue::IpAddress ip;
    std::memcpy(ip.bytes.data(), &address->data.ipv4.address, 4);  // network order, as the code holds it
    std::vector<std::string> items;
    for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
      // TXT items are counted bytes and may contain zeros, so the length is passed along.
      items.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                         avahi_string_list_get_size(item));
    }
    session = venue::read_advert(name, ip, port, items);
  }
  const bool changed = session ? found_.add(interface, std::move(*session)) : found_.remove(interface, name);
  // A repeated report that alters nothing does not disturb the owner.
  if (changed) changed_();
}

}  // namespace varnel
