#include "url_policy.hpp"

#include <algorithm>
#include <cctype>

namespace varnel {

namespace {
constexpr size_t kMaxUrlLength = 32 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool has_control_or_space(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}
}  // namespace

std::string url_scheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (size_t i = 1; i < url.size(); ++i) {
    const unsigned char c = url[i];
    if (c == ':') return lower(url.substr(0, i));
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

std::string url_host(std::string_view url) {
  const auto scheme = url_scheme(url);
  if (scheme.empty()) return {};
  auto rest = url.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    return close == std::string_view::npos ? std::string() : lower(authority.substr(0, close + 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

bool is_openable_url(std::string_view url) {
  if (url.empty() || url.size() > kMaxUrlLength || has_control_or_space(url)) return false;
  const auto scheme = url_scheme(url);
  if (scheme == "http" || scheme == "https") {
    const auto host = url_host(url);
    return !host.empty() && host.find_first_of("\\%") == std::string::npos;
  }
  if (scheme == "mailto" || scheme == "tel") return url.size() > scheme.size() + 1;
  return false;
}

namespace {
bool same_origin(std::string_view url, std::string_view origin) {
  if (origin.empty() || !url.starts_with(origin)) return false;
  return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
         url[origin.size()] == '#';
}
}  // namespace

NavigationVerdict decide_navigation(const NavigationRules& rules, std::string_view url, bool new_window,
                                    bool user_gesture) {
  if (!new_window) {
    if (same_origin(url, rules.origin) || same_origin(url, rules.dev_server_url)) return NavigationVerdict::Allow;
    if (url == "about:blank" || url == "about:srcdoc") return NavigationVerdict::Allow;
    if (url_scheme(url) == "https" && !rules.frame_host.empty() && url_host(url) == lower(rules.frame_host)) {
      return NavigationVerdict::Allow;
    }
  }
  // Outside addresses never load here; a person's click hands them to the default browser.
  if (user_gesture && is_openable_url(url)) return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Block;
}

}  // namespace varnel
