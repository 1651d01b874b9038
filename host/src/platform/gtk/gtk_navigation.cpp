// The window shows the interface alone: outside pages load only in frames, and addresses the
// page may not show go to the default browser after a click, or nowhere.
#include <iostream>

#include "gtk_host.hpp"
#include "url_policy.hpp"

namespace varnel {

namespace {
NavigationRules rules_of(const ConfigRecord& config) {
  return {config.origin(), "https://" + config.frame_host, config.dev_server_url};
}

void hand_off(GtkHost& host, const std::string& uri) {
  host.open_url(uri, Reply{[](nlohmann::json) {},
                           [uri](std::string error) {
                             std::cerr << "[opener] could not hand " << uri << " to the default browser: " << error
                                       << std::endl;
                           }});
}

void handle_new_window(GtkHost& host, WebKitNavigationAction* action) {
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto verdict = decide_navigation(rules_of(host.config()), uri, NavigationTarget::NewWindow,
                                         webkit_navigation_action_is_user_gesture(action));
  host.trace(std::string(verdict == NavigationVerdict::OpenExternally ? "[nav] external " : "[nav] blocked ") + uri);
  if (verdict == NavigationVerdict::OpenExternally) hand_off(host, uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  const auto rules = rules_of(host->config());
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The one place WebKit tells the main frame apart before a page commits.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const std::string uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (decide_navigation(rules, uri, NavigationTarget::MainFrame, false) == NavigationVerdict::Allow) return FALSE;
    webkit_policy_decision_ignore(decision);
    host->trace("[nav] blocked in the main frame " + uri);
    return TRUE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto target =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationTarget::NewWindow : NavigationTarget::Unknown;
  const auto verdict = decide_navigation(rules, uri, target, webkit_navigation_action_is_user_gesture(action));
  if (verdict == NavigationVerdict::Allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  host->trace(std::string(verdict == NavigationVerdict::OpenExternally ? "[nav] external " : "[nav] blocked ") + uri);
  if (verdict == NavigationVerdict::OpenExternally) hand_off(*host, uri);
  return TRUE;
}

// Loads that skip the response check (blank documents, history, pages from the cache) are
// caught here: a main frame that committed anything but the interface goes back to /app.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* host = static_cast<GtkHost*>(data);
  host->document_committed();
  const auto& config = host->config();
  const char* uri = webkit_web_view_get_uri(view);
  if (decide_navigation(rules_of(config), uri ? uri : "", NavigationTarget::MainFrame, false) ==
      NavigationVerdict::Allow) {
    return;
  }
  host->trace(std::string("[nav] main frame sent back from ") + (uri ? uri : ""));
  const std::string app = (config.dev_server_url.empty() ? config.origin() : config.dev_server_url) + "/app";
  webkit_web_view_load_uri(view, app.c_str());
}

// window.open asks for a new view without a new-window policy decision first. No view is
// ever given; a clicked pop-up's address goes to the default browser.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  handle_new_window(*static_cast<GtkHost*>(data), action);
  return nullptr;
}
}  // namespace

void install_navigation_policy(WebKitWebView* view, GtkHost& host) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &host);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &host);
  // Test builds only: the stand-in for the card site is a loopback server with its own certificate.
  if (!host.hooks().frame_certificate.empty()) {
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(host.hooks().frame_certificate.c_str(), &error);
    if (cert) {
      const auto frame_host = url_host("https://" + host.config().frame_host);
      webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), cert, frame_host.c_str());
      g_object_unref(cert);
    } else {
      g_warning("test frame certificate: %s", error ? error->message : "unreadable");
      g_clear_error(&error);
    }
  }
}

}  // namespace varnel
