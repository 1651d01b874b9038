/* A screen-saver service for tests: owns org.freedesktop.ScreenSaver on the session bus, hands out
 * inhibition cookies, and prints every Inhibit and UnInhibit as one line. Like real services, it
 * drops the inhibitions of a client that leaves the bus. */
#include <gio/gio.h>
#include <stdio.h>

static const char *introspection =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
    "</interface></node>";

static guint32 next_cookie = 100;

static void on_call(GDBusConnection *c, const char *sender, const char *path, const char *iface, const char *method,
                    GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  (void)c;
  (void)path;
  (void)iface;
  (void)data;
  if (g_strcmp0(method, "Inhibit") == 0) {
    const char *app, *reason;
    g_variant_get(params, "(&s&s)", &app, &reason);
    guint32 cookie = next_cookie++;
    printf("inhibit %u %s %s\n", cookie, sender, app);
    fflush(stdout);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", cookie));
  } else {
    guint32 cookie = 0;
    g_variant_get(params, "(u)", &cookie);
    printf("uninhibit %u %s\n", cookie, sender);
    fflush(stdout);
    g_dbus_method_invocation_return_value(inv, NULL);
  }
}

static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};

static void on_bus(GDBusConnection *c, const char *name, gpointer data) {
  (void)name;
  GDBusNodeInfo *info = data;
  g_dbus_connection_register_object(c, "/org/freedesktop/ScreenSaver", info->interfaces[0], &vtable, NULL, NULL, NULL);
}

static void on_name(GDBusConnection *c, const char *name, gpointer data) {
  (void)c;
  (void)name;
  (void)data;
  printf("ready\n");
  fflush(stdout);
}

int main(void) {
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(introspection, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_REPLACE, on_bus, on_name,
                 NULL, info, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
