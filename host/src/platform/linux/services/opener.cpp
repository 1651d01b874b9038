/*
 * Hands a URL to the desktop after checking it, and answers through the Reply once the launch has
 * succeeded or failed.
 */
#include "services/opener.hpp"

#include <gio/gio.h>

#include "glib_handles.hpp"
#include "url_policy.hpp"

namespace varnel {

void Opener::open(const std::string& url, Reply reply) {
  // Checked again here: nothing reaches the default handler without passing the allow-list.
  if (!is_openable_url(url)) return reply.fail("refused url");
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes back the heap-held Reply that was handed to the call as user data, because open()
        // has long returned; r frees it after either answer.
        const auto r = from_user_data<Reply>(data);
        GError* error = nullptr;
        const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
        const GErrorPtr owned_error(error);
        if (launched) {
          r->ok(nullptr);
        } else {
          r->fail(std::string("no default handler: ") + (error ? error->message : "unknown error"));
        }
      },
      to_user_data(std::make_unique<Reply>(std::move(reply))));
}

}  // namespace varnel
