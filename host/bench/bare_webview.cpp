// Baseline for the start-up benchmark: a plain WebKitGTK window showing the same built
// files straight from disk, with no packing, no policy and no bridge beyond one message
// that says the interface is ready.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <string>

#include "page_phases.hpp"

using varnel::startup::phase_line;
using varnel::startup::wall_ms;

// Serves a folder of built files to a WebKit view through a custom "bare" scheme and prints timed
// phase lines to standard output as start-up proceeds. main sets the root folder, registers the
// scheme and connects its handlers before it loads the first page; serve and the signal handlers
// then run from the GTK main loop. They share the count of served requests, which the ready
// handler reports. Closing the window ends the loop and the process.
static std::string g_root;
static int g_served = 0;

static void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  GFile* file = g_file_new_for_path((g_root + path).c_str());
  // A route without an extension falls back to its page: "/about" with no such file becomes
  // "/about.html" under the root. If that is absent too, the read below fails and its error
  // finishes the request.
  if (!g_file_query_exists(file, nullptr)) {
    g_object_unref(file);
    file = g_file_new_for_path((g_root + path + ".html").c_str());
  }
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &error);
  g_object_unref(file);
  if (!stream) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* type = path.ends_with(".js")     ? "text/javascript"
                     : path.ends_with(".css")  ? "text/css"
                     : path.ends_with(".html") ? "text/html"
                                               : nullptr;
  // A length of -1 means unknown. The request holds its own reference to the stream, so ours can
  // go at once.
  webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), -1, type);
  g_object_unref(stream);
  if (g_served++ == 0) std::cout << phase_line("first-request-served", wall_ms()) << std::endl;
}

int main(int argc, char** argv) {
  // Read before GTK starts, so its initialisation counts towards the later phases.
  const double exec_ms = wall_ms();
  if (argc != 2) {
    std::cerr << "usage: varnel-bare DIST_DIR\n";
    return 2;
  }
  g_root = argv[1];
  std::cout << phase_line("exec", exec_ms) << std::endl;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "bare");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  // The interface announces itself through its host object; give it the smallest one.
  WebKitUserScript* script = webkit_user_script_new(
      "window.__VARNEL__={invoke:(c,a)=>{if(c==='event.emit'&&a&&a.event==='ready')"
      "window.webkit.messageHandlers.ready.postMessage('');return Promise.resolve(null);}};",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Injected at document start, so the host object exists before the page's own scripts run. Every
  // invoke resolves to null; only event.emit with "ready" also posts a message.
  webkit_user_content_manager_add_script(content, script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(content, "script-message-received::ready",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer data) {
                     std::cout << phase_line("ready", wall_ms()) << "\n[requests-before-ready] " << g_served
                               << "\n[ready]" << std::endl;
                     varnel::startup::print_page_phases(WEBKIT_WEB_VIEW(data));
                   }),
                   view);
  // A window can be mapped more than once, so the flag keeps the first time only. FALSE lets other
  // handlers see the event.
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     static bool shown = false;
                     if (!shown) std::cout << phase_line("window-shown", wall_ms()) << std::endl;
                     shown = true;
                     return FALSE;
                   }),
                   nullptr);
  // The path "/" is served as index.html; serve ignores the host part.
  webkit_web_view_load_uri(view, "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
