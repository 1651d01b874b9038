/*
 * Decides whether an address loads in the web view, goes to the default browser or is blocked.
 * Addresses are cut up as text: scheme first, then the authority up to the path, then user info
 * and port. Navigation compares origins to recognise the interface and consults the refusal rules
 * before handing anything outside. An empty string means "none" for a scheme, host or origin, but
 * "no objection" for a refusal.
 */
#include "url_policy.hpp"

#include <algorithm>
#include <cctype>

#include "ascii.hpp"
#include "url_text.hpp"

namespace varnel {

namespace {
constexpr size_t kMaxUrlLength = 32 * 1024;

// Bytes are taken as unsigned, since UTF-8 bytes above 0x7f would be negative in a signed char and
// pass for control characters.
bool has_control_or_space(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}
}  // namespace

std::string url_scheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (size_t i = 1; i < url.size(); ++i) {
    const unsigned char c = url[i];
    if (c == ':') return ascii_lower(url.substr(0, i));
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
  // A bracketed IPv6 host holds colons of its own, so it must be handled before the search for a
  // port.
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    return close == std::string_view::npos ? std::string() : ascii_lower(authority.substr(0, close + 1));
  }
  return ascii_lower(authority.substr(0, authority.find(':')));
}

std::string url_refusal(std::string_view url) {
  const std::string kinds = "only absolute http, https, mailto and tel addresses open";
  if (url.empty() || has_control_or_space(url)) return kinds;
  if (url.size() > kMaxUrlLength) return "the address is too long";
  // What a person reads must be where the address leads, and a link must not attach files.
  if (url_hides_characters(url)) return "the address holds invisible or direction-changing characters";
  if (mailto_has_attachment(url)) return "a mail address may not ask to attach files";
  const auto scheme = url_scheme(url);
  if (scheme == "http" || scheme == "https") {
    const auto host = url_host(url);
    // Other URL parsers may split or decode a host at a backslash or percent sign, and so reach a
    // different host from the one read here.
    return !host.empty() && host.find_first_of("\\%") == std::string::npos ? "" : kinds;
  }
  // Something must follow the colon: a bare "tel:" has 4 characters, no more than 3 + 1, and is
  // refused.
  if (scheme == "mailto" || scheme == "tel") return url.size() > scheme.size() + 1 ? "" : kinds;
  return kinds;
}

bool is_openable_url(std::string_view url) { return url_refusal(url).empty(); }

std::string url_origin(std::string_view url) {
  const auto scheme = url_scheme(url);
  if (scheme.empty()) return {};
  auto rest = url.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(0, close + 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return {};
    if (!after.empty()) port = after.substr(1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return {};
  }
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
  return scheme + "://" + ascii_lower(host) + (port.empty() ? "" : ":" + std::string(port));
}

bool is_interface_url(const NavigationRules& rules, std::string_view url) {
  const auto origin = url_origin(url);
  // Without this, an address with no origin, such as a mailto link, would equal a configured
  // origin that does not parse either.
  if (origin.empty()) return false;
  return origin == url_origin(rules.origin) ||
         (!rules.dev_server_url.empty() && origin == url_origin(rules.dev_server_url));
}

// The main frame is settled inside the switch, so a click there never opens the browser. Frames
// and new windows can fall through to the last test: a clicked https link to another site opens
// externally, and the same link without a gesture is blocked. A new window gets no exemption for
// the interface's own addresses.
NavigationVerdict decide_navigation(const NavigationRules& rules, std::string_view url, NavigationTarget target,
                                    bool user_gesture) {
  const bool own = is_interface_url(rules, url);
  // Blank documents and the outside site belong in frames; in the main frame they would
  // leave the interface with no way back.
  const bool frame_only = url == "about:blank" || url == "about:srcdoc" ||
                          (!rules.frame_origin.empty() && url_origin(url) == url_origin(rules.frame_origin));
  switch (target) {
    case NavigationTarget::MainFrame:
      // Asked once the load is known to be the main frame's: anything else stays out.
      return own ? NavigationVerdict::Allow : NavigationVerdict::Block;
    case NavigationTarget::Frame:
    case NavigationTarget::Unknown:
      if (own || frame_only) return NavigationVerdict::Allow;
      break;
    case NavigationTarget::NewWindow:
      break;  // no second window, ever
  }
  // Outside addresses never load here; a person's click hands them to the default browser.
  if (user_gesture && is_openable_url(url)) return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Block;
}

}  // namespace varnel
