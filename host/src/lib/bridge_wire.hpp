#pragma once
// The page's side of the bridge and the messages that cross it, the same on every platform:
// the host object the interface finds at `window.__VARNEL__`, and how a call and its answer are
// written where the web view carries plain text (WebView2's web messages).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// How calls leave the page: WebKitGTK's relay in an isolated script world (an event on the top
// window), or WebView2's `chrome.webview` messages.
enum class BridgeTransport { WebKitRelay, WebView2 };

// The script run at the start of every interface document. The WebView2 one also checks that
// it runs in the top document of `origin`: WebView2 runs such scripts in every frame.
std::string host_object_script(BridgeTransport transport, std::string_view origin);

// A call as the page sends it: "<id> <json>", the id a positive safe integer.
struct TaggedCall {
  std::uint64_t id = 0;
  std::string_view message;  // the {"cmd":…,"args":…} text, for Bridge::handle
};
std::optional<TaggedCall> parse_tagged_call(std::string_view text);

// The answer to call `id`, as JSON text for the page: the value travels as JSON text, so the page
// parses exactly what the host wrote.
std::string reply_message(std::uint64_t id, const nlohmann::json& value);
std::string failure_message(std::uint64_t id, std::string_view error);

}  // namespace varnel
