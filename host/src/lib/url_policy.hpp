#pragma once
#include <string>
#include <string_view>

namespace varnel {

// Lower-cased scheme of an absolute URL, or empty when the text has none.
std::string url_scheme(std::string_view url);
// Host of an http(s) URL, lower-cased, without port or user info; empty if absent.
std::string url_host(std::string_view url);

// Only http and https with a host, mailto and tel may reach the default handler; nothing
// with control characters or whitespace, nothing relative.
bool is_openable_url(std::string_view url);

enum class NavigationVerdict { Allow, Block, OpenExternally };

struct NavigationRules {
  std::string origin;          // "varnel://localhost"
  std::string frame_host;      // the one outside site frames may show
  std::string dev_server_url;  // empty in release builds
};

// What happens to a navigation or new-window request of the web view.
NavigationVerdict decide_navigation(const NavigationRules& rules, std::string_view url, bool new_window,
                                    bool user_gesture);

}  // namespace varnel
