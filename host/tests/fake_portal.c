/* A desktop portal's file chooser for tests: owns org.freedesktop.portal.Desktop on the session
 * bus and answers OpenFile and SaveFile as a user would. Each call is printed as one line
 * ("save <current_name>" or "open"); the test then writes the user's answer on stdin,
 * "accept <path>" or "cancel", and the portal sends it as the request's Response signal. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

static const char *introspection =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

static GDBusConnection *bus;
static char *request_path; /* the request waiting for the user's answer */
static char *requester;

static void on_call(GDBusConnection *c, const char *sender, const char *path, const char *iface, const char *method,
                    GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  (void)c;
  (void)path;
  (void)iface;
  (void)data;
  const char *parent, *title;
  GVariant *options;
  g_variant_get(params, "(&s&s@a{sv})", &parent, &title, &options);
  const char *token = "t";
  g_variant_lookup(options, "handle_token", "&s", &token);
  /* The request's path, as the portal documents it: the sender's unique name without its colon,
   * dots as underscores, then the caller's token. */
  char *who = g_strdup(sender + 1);
  for (char *p = who; *p; ++p)
    if (*p == '.') *p = '_';
  g_free(request_path);
  g_free(requester);
  request_path = g_strdup_printf("/org/freedesktop/portal/desktop/request/%s/%s", who, token);
  requester = g_strdup(sender);
  g_free(who);
  if (g_strcmp0(method, "SaveFile") == 0) {
    const char *name = "";
    g_variant_lookup(options, "current_name", "&s", &name);
    printf("save %s\n", name);
  } else {
    printf("open\n");
  }
  fflush(stdout);
  g_variant_unref(options);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", request_path));
}

static GVariant *on_get(GDBusConnection *c, const char *sender, const char *path, const char *iface,
                        const char *property, GError **error, gpointer data) {
  (void)c, (void)sender, (void)path, (void)iface, (void)property, (void)error, (void)data;
  return g_variant_new_uint32(3);
}

static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};

static GVariant *pending_answer;

static gboolean send_answer(gpointer data) {
  (void)data;
  g_dbus_connection_emit_signal(bus, requester, request_path, "org.freedesktop.portal.Request", "Response",
                                pending_answer, NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  g_clear_pointer(&pending_answer, g_variant_unref);
  g_clear_pointer(&request_path, g_free);
  return G_SOURCE_REMOVE;
}

/* One answer per line on stdin, for the request in flight. */
static gboolean on_input(GIOChannel *in, GIOCondition cond, gpointer data) {
  (void)cond;
  (void)data;
  char *line = NULL;
  if (g_io_channel_read_line(in, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) return FALSE;
  g_strchomp(line);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
  guint32 response = 1; /* cancelled */
  char *uri = NULL;
  if (g_str_has_prefix(line, "accept ")) {
    uri = g_filename_to_uri(line + strlen("accept "), NULL, NULL);
    response = 0;
  }
  /* "uris" comes with every answer, empty for a cancel, as the desktop portal sends it: GTK 3's
   * portal client reads the list without checking it is there. */
  const char *uris[] = {uri, NULL};
  g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, uri ? 1 : 0));
  g_free(uri);
  if (request_path) {
    pending_answer = g_variant_ref_sink(g_variant_new("(ua{sv})", response, &results));
    /* As a person would, a moment later: GTK's portal client must have taken the call's reply
     * (the request's path) before the response comes, and it frees its state at the response. */
    g_timeout_add(250, send_answer, NULL);
  } else {
    g_variant_builder_clear(&results);
  }
  printf("answered %s\n", line);
  fflush(stdout);
  g_free(line);
  return TRUE;
}

static void on_bus(GDBusConnection *c, const char *name, gpointer data) {
  (void)name;
  GDBusNodeInfo *info = data;
  bus = c;
  g_dbus_connection_register_object(c, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, NULL, NULL,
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
  g_io_add_watch(g_io_channel_unix_new(0), G_IO_IN | G_IO_HUP, on_input, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_REPLACE, on_bus, on_name,
                 NULL, info, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
