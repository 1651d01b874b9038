// Serves the packed table on loopback with the host's own resolution and security policy,
// so browser tests see exactly what the window sees.
#include <libsoup/soup.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "assets.hpp"
#include "config.hpp"

namespace {
struct Server {
  const varnel::ConfigRecord* config;
};

void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  const auto* config = static_cast<Server*>(data)->config;
  const char* method = soup_server_message_get_method(msg);
  if (g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  // The raw path, before libsoup's decoding, is what the window's scheme handler sees.
  GUri* uri = soup_server_message_get_uri(msg);
  const char* raw = g_uri_get_path(uri);
  const auto* record = config->assets->resolve(raw ? raw : path);
  auto bytes = record ? config->assets->contents(*record) : std::nullopt;
  if (!bytes) {
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_server_message_set_response(msg, record->media_type, SOUP_MEMORY_COPY, bytes->data(), bytes->size());
  for (const auto& [name, value] : varnel::response_headers(*config, *record)) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  static const auto config = varnel::build_config(varnel::AssetTable::builtin());
  Server state{&config};
  SoupServer* server = soup_server_new("server-header", "varnel-serve", nullptr);
  soup_server_add_handler(server, nullptr, handle, &state, nullptr);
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
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
