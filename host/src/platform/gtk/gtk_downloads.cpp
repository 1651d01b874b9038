// The program saves nothing a page offers for download: every download the web view starts
// is cancelled before it has a destination, and said so on stderr.
#include <iostream>

#include "gtk_host.hpp"

namespace varnel {

namespace {
gboolean refuse_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;  // no destination chosen, so nothing is written
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& host = *static_cast<GtkHost*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string address = uri ? uri : "";
  // A data: or blob: address can be long; the start of it says enough.
  const std::string shown = address.size() > 200 ? address.substr(0, 200) + "…" : address;
  std::cerr << "[download] refused " << shown << ": " << host.config().identity.product_name << " saves no downloads"
            << std::endl;
  host.trace("[download] refused " + shown);
  g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_destination), nullptr);
  webkit_download_cancel(download);
}
}  // namespace

void install_download_policy(WebKitWebView* view, GtkHost& host) {
  g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(on_download_started), &host);
}

}  // namespace varnel
