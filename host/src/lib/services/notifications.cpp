/*
 * Builds the arguments of one Notify call, sends it over the session bus without waiting for the
 * answer, and passes the new notification's id or an error to the reply. The connection itself is
 * fetched synchronously, so that step can block the caller.
 */
#include "services/notifications.hpp"

#include <gio/gio.h>

#include <memory>

namespace varnel {

void Notifier::show(const NotificationRequest& request, Reply reply) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  // The notification specification wants a byte here, and 1 is normal urgency; an integer of
  // another width would have the wrong type.
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  // The page plays its own beep for audible alerts; the desktop stays silent.
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  // The id 0 asks for a new notification instead of replacing one, the null gives an empty list of
  // actions and -1 leaves the display time to the server. This call also uses up the `hints`
  // builder.
  GVariant* params = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", request.title.c_str(),
                                    request.body.c_str(), nullptr, &hints, -1);

  // On the heap because the callback receives only a pointer. Both the early failure and the
  // callback put it into a unique_ptr, which frees it after the answer.
  auto* pending = new Reply(std::move(reply));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::unique_ptr<Reply> r(pending);
    // `params` is still floating, and the call that would have taken it over is not made, so it is
    // sunk and released here.
    g_variant_unref(g_variant_ref_sink(params));
    r->fail(std::string("no session bus: ") + (error ? error->message : "unknown"));
    g_clear_error(&error);
    return;
  }
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reply> r(static_cast<Reply*>(data));
        GError* err = nullptr;
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
        if (value) {
          guint32 id = 0;
          g_variant_get(value, "(u)", &id);
          g_variant_unref(value);
          r->ok(id);
        } else {
          r->fail(std::string("notification not shown: ") + (err ? err->message : "unknown"));
          g_clear_error(&err);
        }
      },
      pending);
  // The pending call keeps its own reference to the connection.
  g_object_unref(bus);
}

}  // namespace varnel
