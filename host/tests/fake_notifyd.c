/* A notification server for tests: owns org.freedesktop.Notifications on the session bus
 * and prints every Notify call as one JSON line. */
#include <gio/gio.h>
#include <stdio.h>

static const char *introspection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "</interface></node>";

static guint32 next_id = 1;

static void on_call(GDBusConnection *c, const char *sender, const char *path, const char *iface, const char *method,
                    GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  (void)c;
  (void)sender;
  (void)path;
  (void)iface;
  (void)data;
  if (g_strcmp0(method, "Notify") == 0) {
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    GVariant *actions, *hints;
    gint32 timeout;
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    GVariant *entry = g_variant_lookup_value(hints, "desktop-entry", G_VARIANT_TYPE_STRING);
    GString *line = g_string_new("{");
    char *a = g_variant_print(g_variant_new_string(app), FALSE);
    char *s = g_variant_print(g_variant_new_string(summary), FALSE);
    char *b = g_variant_print(g_variant_new_string(body), FALSE);
    g_string_append_printf(line, "\"app\": %s, \"summary\": %s, \"body\": %s, \"desktopEntry\": \"%s\"}", a, s, b,
                           entry ? g_variant_get_string(entry, NULL) : "");
    printf("%s\n", line->str);
    fflush(stdout);
    g_string_free(line, TRUE);
    g_free(a);
    g_free(s);
    g_free(b);
    if (entry) g_variant_unref(entry);
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", next_id++));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const char *caps[] = {"body", "body-markup", NULL};
    g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
  } else {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "fake-notifyd", "varnel", "1", "1.2"));
  }
}

static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};

static void on_bus(GDBusConnection *c, const char *name, gpointer data) {
  (void)name;
  GDBusNodeInfo *info = data;
  g_dbus_connection_register_object(c, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, NULL, NULL,
                                    NULL);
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
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE, on_bus, on_name,
                 NULL, info, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
