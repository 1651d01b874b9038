// The window shows the interface alone: outside pages load only in frames, and addresses the
// page may not show go to the default browser after a click, or nowhere.
#include <iostream>

#include "gtk_host.hpp"
#include "hand_off_gate.hpp"
#include "url_policy.hpp"

namespace varnel {

namespace {
// What the navigation handlers share; lives as long as the web view.
struct Navigation {
  GtkHost* host;
  HandOffGate gate;
};

NavigationRules rules_of(const ConfigRecord& config) {
  return {config.origin(), "https://" + config.frame_host, config.dev_server_url};
}

// A page's gesture flag lasts past the click that set it and covers every call in between;
// the gate lets one address through per press on the window.
void hand_off(Navigation& nav, const std::string& uri) {
  GtkHost& host = *nav.host;
  switch (nav.gate.ask(HandOffGate::Clock::now())) {
    case HandOffGate::Verdict::HandOff:
      host.trace("[nav] external " + uri);
      host.open_url(uri, Reply{[](nlohmann::json) {},
                               [uri](std::string error) {
                                 std::cerr << "[opener] could not hand " << uri << " to the default browser: " << error
                                           << std::endl;
                               }});
      return;
    case HandOffGate::Verdict::Refuse:
      std::cerr << "[nav] not handed to the default browser, one address per click or key press: " << uri
                << " (further ones from the same action are not logged)" << std::endl;
      break;
    case HandOffGate::Verdict::RefuseQuietly:
      break;
  }
  host.trace("[nav] hand-off refused " + uri);
}

void handle_new_window(Navigation& nav, WebKitNavigationAction* action) {
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto verdict = decide_navigation(rules_of(nav.host->config()), uri, NavigationTarget::NewWindow,
                                         webkit_navigation_action_is_user_gesture(action));
  if (verdict == NavigationVerdict::OpenExternally) return hand_off(nav, uri);
  nav.host->trace("[nav] blocked " + uri);
}

gboolean on_user_action(GtkWidget*, GdkEvent* event, gpointer data) {
  if (event->type != GDK_TOUCH_UPDATE && event->type != GDK_TOUCH_END)
    static_cast<Navigation*>(data)->gate.user_action();
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& nav_state = *static_cast<Navigation*>(data);
  auto* host = nav_state.host;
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
  if (verdict == NavigationVerdict::OpenExternally) {
    hand_off(nav_state, uri);
  } else {
    host->trace("[nav] blocked " + uri);
  }
  return TRUE;
}

// Loads that skip the response check (blank documents, history, pages from the cache) are
// caught here: a main frame that committed anything but the interface goes back to /app.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* host = static_cast<Navigation*>(data)->host;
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
  handle_new_window(*static_cast<Navigation*>(data), action);
  return nullptr;
}
}  // namespace

void install_navigation_policy(WebKitWebView* view, GtkHost& host) {
  auto* nav = new Navigation{&host, {}};
  g_object_set_data_full(G_OBJECT(view), "varnel-navigation", nav,
                         [](gpointer p) { delete static_cast<Navigation*>(p); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nav);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nav);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nav);
  // Connected ahead of the web view's own handlers: the press is counted before the page sees it.
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(on_user_action), nav);
  }
  install_download_policy(view, host);
  install_frame_clipboard_guard(view, host);
  // Test builds only: the stand-in for the card site is a loopback server with its own certificate.
  if (!host.hooks().frame_certificate.empty()) {
    GError* error = nullptr;
    const auto cert = adopt_object(g_tls_certificate_new_from_file(host.hooks().frame_certificate.c_str(), &error));
    const GErrorPtr owned(error);
    if (cert) {
      const auto frame_host = url_host("https://" + host.config().frame_host);
      webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), cert.get(),
                                                        frame_host.c_str());
    } else {
      g_warning("test frame certificate: %s", error ? error->message : "unreadable");
    }
  }
}

}  // namespace varnel
