// Serves the packed interface under the private origin.
#include <libsoup/soup.h>

#include "assets.hpp"
#include "gtk_host.hpp"
#include "url_policy.hpp"

namespace varnel {

namespace {
void fail(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<GtkHost*>(data);
  const ConfigRecord* config = &host.config();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (url_host(uri) != config->origin_host) return fail(request, "unknown host");
  const char* path = webkit_uri_scheme_request_get_path(request);
  const AssetRecord* record = config->assets->resolve(path ? path : "/");
  if (!record) return fail(request, "no such file");
  auto bytes = config->assets->contents(*record);
  if (!bytes) return fail(request, "damaged file");

  const gsize size = bytes->size();
  auto* owned = new std::string(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, record->media_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response_headers(*config, *record)) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  host.request_served();
}
}  // namespace

void register_private_scheme(WebKitWebContext* context, GtkHost& host) {
  const ConfigRecord& config = host.config();
  webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), serve, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());
}

}  // namespace varnel
