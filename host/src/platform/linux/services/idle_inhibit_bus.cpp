// The session bus side of IdleInhibitor: org.freedesktop.ScreenSaver, asynchronous throughout.
#include <gio/gio.h>

#include <memory>

#include "glib_handles.hpp"
#include "services/idle_inhibit.hpp"

namespace varnel {

namespace {
constexpr const char* kName = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";

// The inhibition lives as long as the connection that asked for it: keep that connection for the
// rest of the run, and send UnInhibit on the same one.
GDBusConnection* kept_bus = nullptr;

struct Call {
  std::string app_name;
  std::string reason;
  IdleInhibitor::Taken taken;
};

void call_inhibit(GDBusConnection* bus, std::unique_ptr<Call> call) {
  GVariant* params = g_variant_new("(ss)", call->app_name.c_str(), call->reason.c_str());
  g_dbus_connection_call(
      bus, kName, kPath, kName, "Inhibit", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto c = from_user_data<Call>(data);
        GError* err = nullptr;
        const GVariantPtr value(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err));
        const GErrorPtr owned_error(err);
        if (!value) return c->taken(std::nullopt, err ? err->message : "no answer");
        guint32 cookie = 0;
        g_variant_get(value.get(), "(u)", &cookie);
        c->taken(cookie, {});
      },
      to_user_data(std::move(call)));
}
}  // namespace

IdleInhibitor::Backend screen_saver_backend(std::string app_name, std::string reason) {
  IdleInhibitor::Backend backend;
  backend.inhibit = [app_name, reason](IdleInhibitor::Taken taken) {
    auto call = std::make_unique<Call>(Call{app_name, reason, std::move(taken)});
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto c = from_user_data<Call>(data);
          GError* err = nullptr;
          auto bus = adopt_object(g_bus_get_finish(result, &err));
          const GErrorPtr owned_error(err);
          if (!bus) return c->taken(std::nullopt, err ? err->message : "no session bus");
          if (!kept_bus) kept_bus = bus.release();  // kept for the rest of the run
          call_inhibit(kept_bus, std::move(c));
        },
        to_user_data(std::move(call)));
  };
  backend.uninhibit = [](std::uint32_t cookie) {
    if (!kept_bus) return;
    g_dbus_connection_call(kept_bus, kName, kPath, kName, "UnInhibit", g_variant_new("(u)", cookie), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
  };
  return backend;
}

}  // namespace varnel
