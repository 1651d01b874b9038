// The clipboard belongs to the interface's own page: scripts may not reach it by the web view's
// settings, the page writes to it with the standard API after a click, and frames get no
// clipboard API, no copy, cut or paste command and no clipboard event at all.
#include "gtk_host.hpp"
#include "page_scripts.hpp"

namespace varnel {

void install_frame_clipboard_guard(WebKitWebView* view, GtkHost&) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* guard =
      webkit_user_script_new(frame_clipboard_guard_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, guard);
  webkit_user_script_unref(guard);
}

}  // namespace varnel
