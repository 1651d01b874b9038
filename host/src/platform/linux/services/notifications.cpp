#include "services/notifications.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <vector>

#include "glib_handles.hpp"
#include "services/notification_text.hpp"

namespace varnel {

// The session bus connection: made on the first notification, asynchronously, so neither
// start-up nor the page ever waits for it; kept for the rest of the run. A failed attempt is
// answered to its callers and tried again by the next notification.
struct Notifier::Bus {
  GObjectPtr<GDBusConnection> connection;
  bool connecting = false;
  std::vector<std::function<void(GDBusConnection*, const std::string&)>> waiting;
};

Notifier::Notifier(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)), bus_(std::make_shared<Bus>()) {}

namespace {
struct Message {
  std::string app_name;
  std::string desktop_entry;
  std::string title;
  std::string body;
  Reply reply;
};

void notify(GDBusConnection* bus, std::unique_ptr<Message> m, bool reads_markup) {
  // Servers that read markup would turn "<a href=…>" or "<img>" into a link or an image.
  const std::string title = reads_markup ? escape_markup(m->title) : m->title;
  const std::string body = reads_markup ? escape_markup(m->body) : m->body;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(m->desktop_entry.c_str()));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  // The page plays its own beep for audible alerts; the desktop stays silent.
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  GVariant* params =
      g_variant_new("(susssasa{sv}i)", m->app_name.c_str(), 0u, "", title.c_str(), body.c_str(), nullptr, &hints, -1);
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto r = from_user_data<Reply>(data);
        GError* err = nullptr;
        const GVariantPtr value(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err));
        const GErrorPtr owned_error(err);
        if (value) {
          guint32 id = 0;
          g_variant_get(value.get(), "(u)", &id);
          r->ok(id);
        } else {
          r->fail(std::string("notification not shown: ") + (err ? err->message : "unknown"));
        }
      },
      to_user_data(std::make_unique<Reply>(std::move(m->reply))));
}

// Asks the server whether it reads markup (each time: the server may have been replaced), then
// sends. A server that does not say is taken to read it.
void send(GDBusConnection* bus, std::unique_ptr<Message> message) {
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto m = from_user_data<Message>(data);
        auto* connection = G_DBUS_CONNECTION(source);
        const GVariantPtr value(g_dbus_connection_call_finish(connection, result, nullptr));
        bool reads_markup = true;
        if (value) {
          const gchar** caps = nullptr;
          g_variant_get(value.get(), "(^a&s)", &caps);
          reads_markup = caps && g_strv_contains(caps, "body-markup");
          g_free(caps);  // the array only: its strings belong to the value
        }
        notify(connection, std::move(m), reads_markup);
      },
      to_user_data(std::move(message)));
}
}  // namespace

void Notifier::show(const NotificationRequest& request, Reply reply) {
  auto message = std::make_shared<std::unique_ptr<Message>>(
      std::make_unique<Message>(Message{app_name_, desktop_entry_, request.title, request.body, std::move(reply)}));
  auto deliver = [message](GDBusConnection* bus, const std::string& error) {
    if (!*message) return;
    if (bus) {
      send(bus, std::move(*message));
    } else {
      (*message)->reply.fail("no session bus: " + error);
      message->reset();
    }
  };
  if (bus_->connection) return deliver(bus_->connection.get(), {});
  bus_->waiting.push_back(std::move(deliver));
  if (bus_->connecting) return;
  bus_->connecting = true;
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        const auto bus = from_user_data<std::shared_ptr<Bus>>(data);
        GError* error = nullptr;
        (*bus)->connection = adopt_object(g_bus_get_finish(result, &error));
        const GErrorPtr owned_error(error);
        (*bus)->connecting = false;
        const std::string reason = error ? error->message : "";
        auto waiting = std::move((*bus)->waiting);
        (*bus)->waiting.clear();
        for (auto& next : waiting) next((*bus)->connection.get(), reason);
      },
      to_user_data(std::make_unique<std::shared_ptr<Bus>>(bus_)));
}

}  // namespace varnel
