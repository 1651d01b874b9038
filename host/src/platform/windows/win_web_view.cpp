/*
 * Runs one WebView2 control and stands between its page and the rest of the program. create starts
 * an asynchronous creation whose completion calls ready, which applies the settings, installs the
 * handlers and only then navigates. From there WebView2's events drive the code: requests for the
 * private origin go to serve, page messages go through receive to the bridge and return through
 * post, and navigations are put to decide_navigation. Late answers check alive_, the flag that
 * close turns off.
 */
#include "win_web_view.hpp"

#include <shlwapi.h>

#include <algorithm>

#include "bridge_wire.hpp"
#include "page_scripts.hpp"
#include "serve.hpp"
#include "url_policy.hpp"

namespace varnel::win {

namespace {

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

// The frame host is configured without a scheme and gets https here, so that it compares as an
// origin.
NavigationRules rules_of(const ConfigRecord& config) {
  return {config.origin(), "https://" + config.frame_host, config.dev_server_url};
}

// Addresses come back from the web view as UTF-16; anything unreadable is nobody's.
std::string text_of(const CoTaskString& s) { return narrow(s.view()).value_or(std::string()); }

// Maps 0..1 to 0..255, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128. Clamping comes first
// because converting an out-of-range double to BYTE is undefined.
BYTE channel(double v) { return static_cast<BYTE>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

}  // namespace

// config and bridge are kept as references, so both must outlive the view.
WinWebView::WinWebView(const ConfigRecord& config, Bridge& bridge, WebViewEvents events)
    : config_(config), bridge_(bridge), events_(std::move(events)) {}

WinWebView::~WinWebView() { close(); }

void WinWebView::close() {
  // Answers and callbacks of this view are dropped from now on; a view made again gets a new flag.
  *alive_ = false;
  // Pending callbacks share the old flag and keep reading false. Setting that one back to true
  // would bring them to life again, so the member gets a new one.
  alive_ = std::make_shared<bool>(true);
  // The control is shut down before its pointers are let go. With those null, a second close, such
  // as the destructor's after an explicit one, finds nothing to do, and create may be called
  // again.
  if (controller_) controller_->Close();
  view_.Reset();
  controller_.Reset();
  environment_.Reset();
}

// Returns before the view exists. `made` is called from the completion handler, or directly below
// if the creation could not even start. After a close in between it is not called at all.
void WinWebView::create(ICoreWebView2Environment* environment, HWND window, std::optional<StartTheme> theme,
                        const std::string& path, std::function<void(HRESULT)> made) {
  // Kept because serve needs the environment to build its responses.
  environment_ = environment;
  const HRESULT started = environment->CreateCoreWebView2Controller(
      window,
      callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
          [this, alive = alive_, theme, path, made](HRESULT result, ICoreWebView2Controller* controller) {
            // Must come before anything that touches `this`, which may be destroyed by now; the
            // captured flag is shared and still readable.
            if (!*alive) return S_OK;
            // A success code without a controller is turned into E_FAIL, so `made` never hears
            // success when there is no view.
            made(FAILED(result) || !controller ? (FAILED(result) ? result : E_FAIL) : ready(controller, theme, path));
            return S_OK;
          })
          .Get());
  if (FAILED(started)) made(started);
}

// Second half of create, run once the controller has arrived. Its order matters: WebView2 applies
// changed settings from the next navigation on, so they are set before Navigate.
HRESULT WinWebView::ready(ICoreWebView2Controller* controller, std::optional<StartTheme> theme,
                          const std::string& path) {
  controller_ = controller;
  if (FAILED(controller_->get_CoreWebView2(view_.GetAddressOf())) || !view_) return E_FAIL;
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.GetAddressOf())) && settings) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(kDebugBuild);
    settings->put_AreDevToolsEnabled(kDebugBuild);
    // The page reaches the host through web messages alone, so native objects are off while
    // messages must stay on for receive to be called.
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsZoomControlEnabled(FALSE);
  }
  if (theme) {
    // A runtime without this interface keeps its default background; the view works all the same.
    if (auto controller2 = query<ICoreWebView2Controller2>(controller_.Get(), IID_ICoreWebView2Controller2)) {
      const Rgb rgb = start_theme_background(*theme);
      // The colour's fields are in the order alpha, red, green, blue, with 255 for opaque. It
      // shows until the page paints its own.
      controller2->put_DefaultBackgroundColor({255, channel(rgb.red), channel(rgb.green), channel(rgb.blue)});
    }
  }
  // Must precede Navigate. Otherwise the first request for the private origin could go out with
  // nothing here to answer it, and the first document could start without the host object.
  install_handlers();
  const std::wstring start = wide_lossy(config_.origin() + path);
  view_->Navigate(start.c_str());
  // Says that the view exists and navigation was asked for, not that the page has loaded.
  return S_OK;
}

void WinWebView::install_handlers() {
  // WebResourceRequested is raised only for addresses that match a filter, so without this one
  // serve would never run.
  const std::wstring filter = wide_lossy(config_.origin() + "/*");
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  // One token is reused for the registrations because no handler is ever removed singly.
  EventRegistrationToken token{};
  view_->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            serve(args);
            return S_OK;
          })
          .Get(),
      &token);

  // Scripts added this way run before the page's own in each new document, so a page can use the
  // host object from its first line.
  const std::wstring script = wide_lossy(host_object_script(BridgeTransport::WebView2, config_.origin()));
  view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
  // WebView2 runs these in every frame: the guard leaves the top document alone.
  const std::wstring guard = wide_lossy(frame_clipboard_guard_script());
  view_->AddScriptToExecuteOnDocumentCreated(guard.c_str(), nullptr);
  view_->add_WebMessageReceived(callback<ICoreWebView2WebMessageReceivedEventHandler>(
                                    IID_ICoreWebView2WebMessageReceivedEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                                      receive(args);
                                      return S_OK;
                                    })
                                    .Get(),
                                &token);

  view_->add_NavigationStarting(callback<ICoreWebView2NavigationStartingEventHandler>(
                                    IID_ICoreWebView2NavigationStartingEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                                      navigation_starting(args, true);
                                      return S_OK;
                                    })
                                    .Get(),
                                &token);
  // Navigations inside frames raise this separate event. Both share one method, and the flag tells
  // decide_navigation which target to judge.
  view_->add_FrameNavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            navigation_starting(args, false);
            return S_OK;
          })
          .Get(),
      &token);

  view_->add_NewWindowRequested(callback<ICoreWebView2NewWindowRequestedEventHandler>(
                                    IID_ICoreWebView2NewWindowRequestedEventHandler,
                                    [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                                      // No window of ours ever shows another page: handled means no new window.
                                      args->put_Handled(TRUE);
                                      CoTaskString uri;
                                      // Stays FALSE if the getter fails, so an unknown origin
                                      // counts as not started by a person.
                                      BOOL user = FALSE;
                                      args->get_Uri(uri.put());
                                      args->get_IsUserInitiated(&user);
                                      const std::string url = text_of(uri);
                                      // Only OpenExternally does something here. Even an Allow
                                      // verdict ends in the trace, because the new window has
                                      // already been declined above.
                                      if (decide_navigation(rules_of(config_), url, NavigationTarget::NewWindow,
                                                            user) == NavigationVerdict::OpenExternally) {
                                        events_.hand_off(url, user);
                                      } else {
                                        events_.trace("[nav] blocked " + url);
                                      }
                                      return S_OK;
                                    })
                                    .Get(),
                                &token);

  view_->add_ProcessFailed(callback<ICoreWebView2ProcessFailedEventHandler>(
                               IID_ICoreWebView2ProcessFailedEventHandler,
                               [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                                 // The value reported if the getter fails.
                                 COREWEBVIEW2_PROCESS_FAILED_KIND kind =
                                     COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
                                 args->get_ProcessFailedKind(&kind);
                                 events_.process_failed(kind);
                                 return S_OK;
                               })
                               .Get(),
                           &token);

  // The program saves nothing a page offers for download.
  if (auto downloads = query<ICoreWebView2_4>(view_.Get(), IID_ICoreWebView2_4)) {
    downloads->add_DownloadStarting(
        callback<ICoreWebView2DownloadStartingEventHandler>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
              // Cancel stops the transfer; Handled keeps WebView2's own download window from
              // appearing.
              args->put_Cancel(TRUE);
              args->put_Handled(TRUE);
              events_.trace("[host] a download was refused");
              return S_OK;
            })
            .Get(),
        &token);
  }

  view_->add_PermissionRequested(
      callback<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            // If a getter fails, the kind stays unknown or the address empty. An unknown kind is
            // not the camera and is therefore denied.
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            CoTaskString uri;
            args->get_PermissionKind(&kind);
            args->get_Uri(uri.put());
            // The QR reader of our own page may read a camera; nothing else gets any device.
            // Notifications go through the host object, never the web view's own.
            const bool camera =
                kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA && is_interface_url(rules_of(config_), text_of(uri));
            // Set in both cases: leaving the default state would let WebView2 ask the user with a
            // prompt of its own.
            args->put_State(camera ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .Get(),
      &token);
}

// Answers a request for the private origin from the program itself. No deferral is taken, so the
// response has to be set before this returns.
void WinWebView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  // Returning without a response lets WebView2 carry on with the request as usual.
  if (FAILED(args->get_Request(request.GetAddressOf())) || !request || !environment_) return;
  CoTaskString uri, method;
  request->get_Uri(uri.put());
  request->get_Method(method.put());
  const std::string url = text_of(uri);
  const std::string verb = text_of(method);
  ServedResponse served;
  if (const auto path = private_origin_path(config_, url)) {
    // A method that could not be read is treated as GET.
    served = serve_request(config_, verb.empty() ? "GET" : verb, *path);
  } else {
    served.status = 404;
    served.reason = "unknown host";
  }
  ComPtr<IStream> body;
  // HEAD and any status other than 200 leave the stream null, which gives a response without a
  // body.
  if (verb != "HEAD" && served.status == 200) {
    // Attach takes over the reference that SHCreateMemStream returns; assigning would add a second
    // one and leak the stream. The bytes are copied into it, so it does not depend on `served`
    // staying alive.
    body.Attach(
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(served.body.data()), static_cast<UINT>(served.body.size())));
  }
  const std::wstring reason = wide_lossy(served.status == 200 ? "OK" : served.reason);
  const std::wstring headers = wide_lossy(header_block(served.headers));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(body.Get(), served.status, reason.c_str(), headers.c_str(),
                                                        response.GetAddressOf()))) {
    args->put_Response(response.Get());
  }
}

// Takes a page's message through three gates, the sender, the type and the format, before the
// bridge sees it. The bridge may answer later, through either of the two callbacks in Reply.
void WinWebView::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString source;
  args->get_Source(source.put());
  // Every message's sender is checked: only our own pages may call the host.
  if (!is_interface_url(rules_of(config_), text_of(source))) {
    events_.trace("[bridge] message from another page refused");
    return;
  }
  CoTaskString text;
  // Fails when the page posted something other than a string; such a message is dropped without a
  // trace.
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) return;
  const auto message = narrow(text.view());
  // The strict conversion is used here, so text with a broken surrogate is refused as malformed
  // instead of being altered and passed on.
  const auto call = message ? parse_tagged_call(*message) : std::nullopt;
  if (!call) {
    events_.trace("[bridge] malformed message refused");
    return;
  }
  // Copied out because the callbacks may run after `call` is gone. The id goes back with the
  // answer, so the page can match it to its call.
  const std::uint64_t id = call->id;
  bridge_.handle(call->message, Reply{[this, alive = alive_, id](nlohmann::json value) {
                                        // The flag is checked before post, since `this` may no
                                        // longer exist. It is a plain bool, and WebView2 is bound
                                        // to the thread that made it, so replies have to arrive on
                                        // that thread.
                                        if (*alive) post(reply_message(id, value));
                                      },
                                      [this, alive = alive_, id](std::string error) {
                                        if (*alive) post(failure_message(id, error));
                                      }});
}

// Sends an answer as JSON, which the page receives already parsed. Without a view there is nobody
// to hear it, so it is dropped.
void WinWebView::post(const std::string& json) {
  if (!view_) return;
  const std::wstring text = wide_lossy(json);
  view_->PostWebMessageAsJson(text.c_str());
}

// Common to the top document and frames. Allow leaves the event untouched. The other verdicts
// cancel the load here, and OpenExternally then passes the address on to hand_off.
void WinWebView::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool main_frame) {
  CoTaskString uri;
  BOOL user = FALSE;
  args->get_Uri(uri.put());
  args->get_IsUserInitiated(&user);
  const std::string url = text_of(uri);
  const auto verdict = decide_navigation(rules_of(config_), url,
                                         main_frame ? NavigationTarget::MainFrame : NavigationTarget::Frame, user);
  if (verdict == NavigationVerdict::Allow) return;
  args->put_Cancel(TRUE);
  if (verdict == NavigationVerdict::OpenExternally) {
    events_.hand_off(url, user);
  } else {
    events_.trace("[nav] blocked " + url);
  }
}

// Bounds are in the parent's client coordinates, just what GetClientRect gives. Calls before the
// controller arrives do nothing and ready sets no bounds, so the owner has to call this again once
// the view is made.
void WinWebView::fit(HWND window) {
  if (!controller_ || !window) return;
  RECT bounds{};
  ::GetClientRect(window, &bounds);
  controller_->put_Bounds(bounds);
}

void WinWebView::parent_moved() {
  // WebView2 does not notice moves of the parent by itself and needs this to place its popups,
  // such as drop-down lists, correctly.
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WinWebView::reload() {
  if (view_) view_->Reload();
}

// Replaces the page with the given text. The new document does not have the private origin as its
// address, and NavigateToString takes at most 2 MB.
void WinWebView::show_html(const std::string& html) {
  if (!view_) return;
  const std::wstring text = wide_lossy(html);
  view_->NavigateToString(text.c_str());
}

}  // namespace varnel::win
