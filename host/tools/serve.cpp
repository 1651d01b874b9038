// Serves the packed table on loopback with the host's own resolution and security policy,
// so browser tests see exactly what the window sees.
#include "serve.hpp"

#include <libsoup/soup.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "assets.hpp"
#include "config.hpp"

namespace {
// main builds the configuration once, registers handle for all paths, and prints the address only
// after listening has succeeded. From then on the main loop calls handle for each request, which
// lets varnel::serve_request decide and copies its answer into the libsoup message.
void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  const auto& config = *static_cast<const varnel::ConfigRecord*>(data);
  // The raw path, before libsoup's decoding, is what the window's scheme handler sees.
  const char* raw = g_uri_get_path(soup_server_message_get_uri(msg));
  // For a request to /a%20b, raw keeps the escape while path holds a space. The decoded path is
  // only the fallback.
  varnel::ServedResponse served = varnel::serve_request(config, soup_server_message_get_method(msg), raw ? raw : path);
  // Any other status goes out alone, without the body or headers in served.
  if (served.status != 200) {
    soup_server_message_set_status(msg, served.status, nullptr);
    return;
  }
  // served is destroyed when handle returns, but libsoup sends the body later, so it needs its own
  // copy.
  soup_server_message_set_response(msg, served.media_type.c_str(), SOUP_MEMORY_COPY, served.body.data(),
                                   served.body.size());
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // Replacing after the response is set lets the policy's value win over a header libsoup already
  // holds, such as Content-Type, instead of adding a second one.
  for (const auto& [name, value] : served.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  soup_server_message_set_status(msg, served.status, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  // Without an argument the port is 0 and the system picks a free one, so the caller has to read
  // it from the printed address.
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  // The server keeps a bare pointer to this object for its handler, so it must live as long as
  // requests can arrive.
  static const auto config = varnel::build_config(varnel::AssetTable::builtin());
  SoupServer* server = soup_server_new("server-header", "varnel-serve", nullptr);
  soup_server_add_handler(server, nullptr, handle, const_cast<varnel::ConfigRecord*>(&config), nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::cerr << "varnel-serve: " << error->message << std::endl;
    return 1;
  }
  GSList* uris = soup_server_get_uris(server);
  for (GSList* u = uris; u; u = u->next) {
    char* text = g_uri_to_string(static_cast<GUri*>(u->data));
    std::cout << "listening on " << text << std::endl;
    g_free(text);
  }
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // Nothing here quits the loop, so the process serves until it is stopped from outside.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
