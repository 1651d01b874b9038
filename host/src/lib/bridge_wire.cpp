#include "bridge_wire.hpp"

#include <charconv>
#include <limits>

namespace varnel {

namespace {

// WebKitGTK: answers come back as window messages posted by the relay; a call is an event on the
// top window, which only this page's scripts (and frames of its own origin) can dispatch.
constexpr std::string_view kWebKitTransport = R"JS(
  const listen = (take) => window.addEventListener('message', (event) => {
    if (event.source === window) take(event.data);
  });
  const send = (id, msg) => window.dispatchEvent(new CustomEvent('varnel:call', { detail: id + ' ' + msg }));
)JS";

// WebView2: the script runs in every frame of every document, so it stops unless it is in the
// top document of our own origin; the host checks each message's sender as well.
constexpr std::string_view kWebView2TransportHead = R"JS(
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top || window.location.origin !== )JS";
constexpr std::string_view kWebView2TransportTail = R"JS() return;
  const listen = (take) => webview.addEventListener('message', (event) => take(event.data));
  const send = (id, msg) => webview.postMessage(id + ' ' + msg);
)JS";

// The host object, and the notification constructor routed to the host.
constexpr std::string_view kHostObject = R"JS(
  const pending = new Map();
  let seq = 0;
  listen((d) => {
    if (!d || d.__varnel !== 'reply') return;
    const p = pending.get(d.id);
    if (!p) return;
    pending.delete(d.id);
    if (d.ok) p.resolve(d.value === undefined ? null : JSON.parse(d.value));
    else p.reject(new Error(d.error));
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    let msg;
    try { msg = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }); }
    catch (e) { reject(e); return; }
    const id = ++seq;
    pending.set(id, { resolve, reject });
    send(id, msg);
  });
  Object.defineProperty(window, '__VARNEL__', {
    value: Object.freeze({ platform: 'desktop', invoke }), configurable: false, enumerable: false, writable: false,
  });

  let permission = 'default';
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      const o = options || {};
      this.title = String(title);
      this.body = o.body === undefined ? '' : String(o.body);
      this.tag = o.tag === undefined ? '' : String(o.tag);
      this.data = o.data === undefined ? null : o.data;
      this.onclick = this.onshow = this.onerror = this.onclose = null;
      const args = { title: this.title, body: this.body };
      if (o.sound !== undefined && o.sound !== null) args.sound = String(o.sound);
      invoke('notification.notify', args).then(
        () => { const e = new Event('show'); this.dispatchEvent(e); if (this.onshow) this.onshow(e); },
        () => { const e = new Event('error'); this.dispatchEvent(e); if (this.onerror) this.onerror(e); });
    }
    close() {}
    static get permission() { return permission; }
    static requestPermission(callback) {
      return invoke('notification.request_permission').then((state) => {
        permission = state === 'granted' || state === 'denied' ? state : 'default';
        if (typeof callback === 'function') callback(permission);
        return permission;
      });
    }
  }
  Object.defineProperty(Notification, 'maxActions', { value: 0 });
  // As the Windows web view does: "default" while loading, "denied" once loaded until a request grants.
  window.addEventListener('load', () => { if (permission === 'default') permission = 'denied'; }, { once: true });
  Object.defineProperty(window, 'Notification', { value: Notification, configurable: true, writable: true });
})();)JS";

}  // namespace

std::string host_object_script(BridgeTransport transport, std::string_view origin) {
  std::string script = "(() => {";
  if (transport == BridgeTransport::WebKitRelay) {
    script += kWebKitTransport;
  } else {
    script += kWebView2TransportHead;
    script += nlohmann::json(std::string(origin)).dump();
    script += kWebView2TransportTail;
  }
  script += kHostObject;
  return script;
}

std::optional<TaggedCall> parse_tagged_call(std::string_view text) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const std::string_view digits = text.substr(0, space);
  if (digits.front() == '0') return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The page counts with doubles: past 2^53 its ids would no longer be its own.
  constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;
  if (error != std::errc() || end != digits.data() + digits.size() || id > kMaxSafeInteger) return std::nullopt;
  return TaggedCall{id, text.substr(space + 1)};
}

std::string reply_message(std::uint64_t id, const nlohmann::json& value) {
  const auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json{{"__varnel", "reply"}, {"id", id}, {"ok", true}, {"value", text}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string failure_message(std::uint64_t id, std::string_view error) {
  return nlohmann::json{{"__varnel", "reply"}, {"id", id}, {"ok", false}, {"error", std::string(error)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace varnel
