// Serves the packed interface under the private origin.
#include <libsoup/soup.h>

#include "glib_handles.hpp"
#include "gtk_host.hpp"
#include "serve.hpp"
#include "url_policy.hpp"

namespace varnel {

namespace {
// Each refusal reaches WebKit as the same not-found error; only the message tells the causes
// apart. The error stays ours and is freed on return.
void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<GtkHost*>(data);
  const ConfigRecord& config = host.config();
  // WebKit routes by scheme alone, so an address with another host also arrives here and has to be
  // turned away.
  if (url_host(webkit_uri_scheme_request_get_uri(request)) != config.origin_host) return fail(request, "unknown host");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  ServedResponse served = serve_request(config, method ? method : "GET", path ? path : "/");
  // A 404, say, becomes a failed load carrying the reason, not a response with that status; past
  // this line the status is 200.
  if (served.status != 200) return fail(request, served.reason);

  // Taken before the move below, which leaves the body unspecified.
  const gsize size = served.body.size();
  // WebKit may read the stream after this function returns, so the body lives on the heap until
  // the last reference to the bytes is dropped.
  auto* owned = new std::string(std::move(served.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  auto stream = adopt_object(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adopt_object(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), served.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), served.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  // Reached only by requests answered in full, since the refusals return earlier.
  host.request_served();
}
}  // namespace

void register_private_scheme(WebKitWebContext* context, GtkHost& host) {
  const ConfigRecord& config = host.config();
  // The host is passed without a destroy function: the context does not own it, so it must outlive
  // any request.
  webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), serve, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());
}

}  // namespace varnel
