#pragma once
#include <string>
#include <string_view>

namespace varnel {

// Lower-cased scheme of an absolute URL, or empty when the text has none.
std::string url_scheme(std::string_view url);
// Host of an http(s) URL, lower-cased, without port or user info; empty if absent.
std::string url_host(std::string_view url);
// "scheme://host[:port]" of a URL with an authority, lower-cased, default port dropped;
// empty when the URL has no host.
std::string url_origin(std::string_view url);

// Only http and https with a host, mailto and tel may reach the default handler; nothing
// with control characters or whitespace, nothing relative.
bool is_openable_url(std::string_view url);
// Why the default handler may not have this URL, in words for the page; empty when it may.
std::string url_refusal(std::string_view url);

enum class NavigationVerdict { Allow, Block, OpenExternally };

struct NavigationRules {
  std::string origin;          // "varnel://localhost"
  std::string frame_origin;    // "https://<card site>": the one outside site frames may show
  std::string dev_server_url;  // empty unless a development build
};

// Where a navigation lands. WebKit's navigation policy does not say which frame a load is
// for (Unknown); its response policy and the load commit know the main frame.
enum class NavigationTarget { MainFrame, Frame, Unknown, NewWindow };

// Whether the interface's own pages are at this address: only these get the bridge.
bool is_interface_url(const NavigationRules& rules, std::string_view url);

// What happens to a navigation or new-window request of the web view. The main frame shows
// the interface alone; frames may also show the outside site and blank documents.
NavigationVerdict decide_navigation(const NavigationRules& rules, std::string_view url, NavigationTarget target,
                                    bool user_gesture);

}  // namespace varnel
