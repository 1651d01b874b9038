// No outside page ever loads in the window: allowed schemes go to the default browser.
#include "gtk_host.hpp"
#include "url_policy.hpp"

namespace varnel {

namespace {
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const NavigationRules rules{host->config().origin(), host->config().frame_host, host->config().dev_server_url};
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const auto verdict = decide_navigation(rules, uri, new_window, webkit_navigation_action_is_user_gesture(action));
  if (verdict == NavigationVerdict::Allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  host->trace(std::string(verdict == NavigationVerdict::OpenExternally ? "[nav] external " : "[nav] blocked ") + uri);
  if (verdict == NavigationVerdict::OpenExternally) {
    host->open_url(uri, Reply{[](nlohmann::json) {}, [](std::string) {}});
  }
  return TRUE;
}

// WebKit asks for a new view only when a new-window request got through; never give one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
}  // namespace

void install_navigation_policy(WebKitWebView* view, GtkHost& host) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &host);
}

}  // namespace varnel
