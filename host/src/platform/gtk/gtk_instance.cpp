// One program per user session: a second launch hands over to the running one.
#include <iostream>

#include "gtk_host.hpp"
#include "paths.hpp"

namespace varnel {

void GtkHost::activate() {
  trace("[activate]");
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}

// A second launch hands over to the running program (which comes to the front) and ends.
// Uniqueness comes from the application's name on the session bus; the lock file in the data
// folder covers a program started without one.
bool GtkHost::hand_over_to_running_instance() {
  const auto& id = config_.identity.identifier;
  // An identifier GLib does not take gives an application without a name: the lock alone guards.
  app_ = adopt_object(
      gtk_application_new(g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr, G_APPLICATION_DEFAULT_FLAGS));
  GApplication* app = G_APPLICATION(app_.get());
  g_signal_connect(app, "activate",
                   G_CALLBACK(+[](GApplication*, gpointer d) { static_cast<GtkHost*>(d)->activate(); }), this);
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    const GErrorPtr owned(error);
    std::cerr << "[host] not registered on the session bus: " << (error ? error->message : "unknown") << "\n";
  } else if (!g_application_get_is_remote(app)) {
    on_bus_ = g_application_get_dbus_connection(app) != nullptr;
  } else {
    g_application_activate(app);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    trace("[instance] handed over");
    return true;
  }
  instance_lock_ = lock_instance(data_dir(id) / "instance.lock");
  if (instance_lock_ == -1) {
    std::cerr << "[host] " << config_.identity.product_name << " is already running\n";
    trace("[instance] already running");
    return true;
  }
  return false;
}

// Before a restart: the new program must find the name free, not this one on its way out.
// The application gives the name up when its loop ends, without waiting for the bus; a call
// on the same connection that is answered comes after it.
void GtkHost::release_instance() {
  if (!on_bus_) return;
  const auto bus = adopt_object(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  GVariant* result =
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", config_.identity.identifier.c_str()),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (result) g_variant_unref(result);
}

}  // namespace varnel
