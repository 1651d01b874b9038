#include "services/opener.hpp"

#include <gio/gio.h>

#include "url_policy.hpp"

namespace varnel {

void Opener::open(const std::string& url, Reply reply) {
  // Checked again here: nothing reaches the default handler without passing the allow-list.
  if (!is_openable_url(url)) return reply.fail("refused url");
  auto* pending = new Reply(std::move(reply));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reply> r(static_cast<Reply*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          r->ok(nullptr);
        } else {
          r->fail(std::string("no default handler: ") + (error ? error->message : "unknown error"));
          g_clear_error(&error);
        }
      },
      pending);
}

}  // namespace varnel
