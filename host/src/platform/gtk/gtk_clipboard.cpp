// The clipboard belongs to the interface's own page: scripts may not reach it by the web view's
// settings, the page writes to it with the standard API after a click, and frames get no
// clipboard API, no copy, cut or paste command and no clipboard event at all.
#include "gtk_host.hpp"

namespace varnel {

namespace {
// Main world of every frame but the top one, before the frame's own scripts. Built-ins are taken
// first, so a page that replaces them afterwards changes nothing here.
constexpr const char* kFrameGuardScript = R"JS((() => {
  if (window === window.top) return;
  const apply = Reflect.apply;
  const lower = String.prototype.toLowerCase;
  const stop = Event.prototype.stopImmediatePropagation;
  const execCommand = Document.prototype.execCommand;
  delete Navigator.prototype.clipboard;
  Object.defineProperty(Document.prototype, 'execCommand', {
    value: function (command, showUI, value) {
      const name = `${command}`;
      const key = apply(lower, name, []);
      if (key === 'copy' || key === 'cut' || key === 'paste') return false;
      return apply(execCommand, this, [name, showUI, value]);
    },
    writable: false,
    configurable: false,
  });
  for (const type of ['copy', 'cut', 'paste']) {
    window.addEventListener(type, (event) => apply(stop, event, []), true);
  }
})();)JS";
}  // namespace

void install_frame_clipboard_guard(WebKitWebView* view, GtkHost&) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* guard = webkit_user_script_new(kFrameGuardScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, guard);
  webkit_user_script_unref(guard);
}

}  // namespace varnel
