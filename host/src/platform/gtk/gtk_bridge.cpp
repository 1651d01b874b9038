// The page's only way to the host. The message handler lives in an isolated script world,
// so frames of outside sites (which share the page's main world) never see it; a relay in
// that world takes calls from the top window alone.
#include <jsc/jsc.h>

#include "bridge_wire.hpp"
#include "glib_handles.hpp"
#include "gtk_host.hpp"

namespace varnel {

namespace {
constexpr const char* kWorld = "varnel-bridge";
constexpr const char* kHandler = "varnel";

// Isolated world: forwards the top window's own calls to the host and posts the answers back.
// A call is an event dispatched on the top window, which only scripts of this page (and frames
// of its own origin) can do; the listener runs at once, inside the dispatch, so a call leaves
// before the page's next frame is drawn. A string detail is readable across script worlds.
constexpr const char* kRelayScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.varnel;
  window.addEventListener('varnel:call', (event) => {
    const d = event.detail;
    if (typeof d !== 'string') return;
    const space = d.indexOf(' ');
    const id = Number(d.slice(0, space));
    if (space < 1 || !Number.isSafeInteger(id)) return;
    const answer = (reply) => window.postMessage(Object.assign({ __varnel: 'reply', id }, reply), '*');
    handler.postMessage(d.slice(space + 1)).then(
      (value) => answer({ ok: true, value }),
      (error) => answer({ ok: false, error: String((error && error.message) || error) }));
  });
})();)JS";

// Reply values need a JavaScript context. Making and dropping one per reply created and tore
// down a whole virtual machine each time, which crashed under bursts; one context serves the
// whole run and is never torn down. Used on the main thread only.
JSCContext* reply_context() {
  static JSCContext* const context = jsc_context_new();
  return context;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  webkit_script_message_reply_ref(reply);
  auto release = std::shared_ptr<WebKitScriptMessageReply>(reply, webkit_script_message_reply_unref);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "malformed message");
    return TRUE;
  }
  const GCharPtr text(jsc_value_to_string(value));
  const std::string raw = text ? text.get() : "";
  // Answers may come later from the main loop; the shared reference keeps the reply alive.
  bridge->handle(raw, Reply{[release](nlohmann::json result) {
                              const std::string json =
                                  result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                              const auto v = adopt_object(jsc_value_new_string(reply_context(), json.c_str()));
                              webkit_script_message_reply_return_value(release.get(), v.get());
                            },
                            [release](std::string error) {
                              webkit_script_message_reply_return_error_message(release.get(), error.c_str());
                            }});
  return TRUE;
}
}  // namespace

void install_bridge(WebKitUserContentManager* manager, const ConfigRecord& config, Bridge& bridge) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler, kWorld);
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(on_message), &bridge);
  // Only the interface's own pages get the relay and the host object, whatever else a window
  // or frame may come to show. URL patterns know no ports: the development server is any
  // localhost address, and only development builds have one.
  const std::string own = config.origin() + "/*";
  const std::string dev = "http://localhost/*";
  const char* allow[] = {own.c_str(), config.dev_server_url.empty() ? nullptr : dev.c_str(), nullptr};
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, allow, nullptr);
  // Main world: the host object, and the notification constructor routed to the host.
  const std::string host_object_text = host_object_script(BridgeTransport::WebKitRelay, config.origin());
  WebKitUserScript* host_object = webkit_user_script_new(host_object_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_content_manager_add_script(manager, host_object);
  webkit_user_script_unref(relay);
  webkit_user_script_unref(host_object);
}

}  // namespace varnel
