// The program's window on Win32 with WebView2: the private origin served from the packed table,
// the bridge for our own top document only, and the same navigation verdicts as on Linux.
#include "win_host.hpp"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "atomic_file.hpp"
#include "bridge_wire.hpp"
#include "hand_off_gate.hpp"
#include "os.hpp"
#include "paths.hpp"
#include "serve.hpp"
#include "url_policy.hpp"
#include "win_options.hpp"
#include "win_placement.hpp"

namespace varnel {

std::unique_ptr<Host> make_host(const ConfigRecord& config, TestHooks hooks) {
  return std::make_unique<win::WinHost>(config, std::move(hooks));
}

namespace win {

namespace {

constexpr const wchar_t* kMainClass = L"VarnelMainWindow";
constexpr const wchar_t* kInstanceClass = L"VarnelInstance";
constexpr UINT kActivateMessage = WM_APP + 1;  // a second start asks for the front
constexpr UINT kTrayMessage = WM_APP + 2;      // the notification area icon's own messages
constexpr UINT kTrayId = 1;

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

NavigationRules rules_of(const ConfigRecord& config) {
  return {config.origin(), "https://" + config.frame_host, config.dev_server_url};
}

HINSTANCE this_module() { return ::GetModuleHandleW(nullptr); }

std::filesystem::path local_app_data() {
  CoTaskString known;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, known.put()) != S_OK) return {};
  return std::filesystem::path(known.view());
}

HICON program_icon(int size) {
  return static_cast<HICON>(::LoadImageW(this_module(), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// The page's addresses come back from the web view as UTF-16; anything unreadable is nobody's.
std::string text_of(const CoTaskString& s) { return narrow(s.view()).value_or(std::string()); }

std::vector<ScreenArea> monitor_work_areas(size_t& primary) {
  struct Found {
    std::vector<ScreenArea> areas;
    size_t primary = 0;
  } found;
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        auto& f = *reinterpret_cast<Found*>(data);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (::GetMonitorInfoW(monitor, &info)) {
          if (info.dwFlags & MONITORINFOF_PRIMARY) f.primary = f.areas.size();
          const RECT& r = info.rcWork;
          f.areas.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  primary = found.primary;
  return found.areas;
}

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

// The frame around a client area at `dpi`: what is added to a client size to get the window's.
SIZE frame_extra(UINT dpi) {
  RECT r{0, 0, 100, 100};
  ::AdjustWindowRectExForDpi(&r, kWindowStyle, FALSE, 0, dpi);
  return {r.right - r.left - 100, r.bottom - r.top - 100};
}

LRESULT CALLBACK main_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* host = reinterpret_cast<WinHost*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (host) return host->handle_message(window, message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// A visible window of this thread: the main window, or a message box shown before it.
HWND visible_window_of_this_thread() {
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND w, LPARAM data) -> BOOL {
        if (!::IsWindowVisible(w)) return TRUE;
        *reinterpret_cast<HWND*>(data) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

LRESULT CALLBACK instance_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kActivateMessage) {
    if (HWND front = visible_window_of_this_thread()) {
      if (::IsIconic(front)) ::ShowWindow(front, SW_RESTORE);
      ::SetForegroundWindow(front);
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

std::wstring instance_name(const ConfigRecord& config) {
  // "Local\" is the signed-in user's own session.
  return L"Local\\" + wide_lossy(config.identity.identifier) + L".instance";
}

// Another start of the program holds the instance: ask it to come to the front. It may still be
// starting, so look for a moment.
void hand_over(const std::wstring& name) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (HWND other = ::FindWindowExW(HWND_MESSAGE, nullptr, kInstanceClass, name.c_str())) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(other, &process);
      ::AllowSetForegroundWindow(process);
      ::PostMessageW(other, kActivateMessage, 0, 0);
      return;
    }
    ::Sleep(100);
  }
}

std::unique_ptr<WinHttpFetcher> make_fetcher(const ConfigRecord& config, const TestHooks& hooks, WinHttpFetcher*& out) {
  auto fetcher = std::make_unique<WinHttpFetcher>(L"Varnel/" + wide_lossy(config.identity.version),
                                                  updater_settings(config, hooks).timeout_seconds);
  out = fetcher.get();
  return fetcher;
}

}  // namespace

WinHost::WinHost(const ConfigRecord& config, TestHooks hooks)
    : config_(config),
      hooks_(std::move(hooks)),
      updater_(updater_settings(config, hooks_), make_fetcher(config, hooks_, fetcher_), start_installer),
      bridge_(config, *this),
      window_state_file_(config_dir(config.identity.identifier) / kWindowStateFile),
      theme_file_(config_dir(config.identity.identifier) / kThemeFile) {}

WinHost::~WinHost() {
  *alive_ = false;
  if (tray_icon_ && window_) {
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window_;
    icon.uID = kTrayId;
    ::Shell_NotifyIconW(NIM_DELETE, &icon);
  }
  if (instance_window_) ::DestroyWindow(instance_window_);
}

void WinHost::trace(const std::string& line) const {
  if (hooks_.trace) std::cout << line << std::endl;
}

int WinHost::run() {
  const ComApartment com;
  if (!com) return -1;
  // Before any window: scaled sizes and the monitors' areas are in real pixels from here on.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  const std::wstring name = instance_name(config_);
  instance_ = Handle(::CreateMutexW(nullptr, TRUE, name.c_str()));
  if (instance_ && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    instance_.reset();
    trace("[instance] handed over to the running one");
    hand_over(name);
    return 0;
  }
  WNDCLASSEXW instance_class{};
  instance_class.cbSize = sizeof instance_class;
  instance_class.lpfnWndProc = instance_procedure;
  instance_class.hInstance = this_module();
  instance_class.lpszClassName = kInstanceClass;
  ::RegisterClassExW(&instance_class);
  instance_window_ =
      ::CreateWindowExW(0, kInstanceClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), nullptr);

  remove_abandoned_work();

  const std::wstring title = wide_lossy(config_.window.title);
  loader_ = load_webview_loader(os::running_executable().parent_path());
  if (!loader_) return report_broken_install(nullptr, title);
  const std::wstring runtime = available_runtime_version(loader_);
  if (runtime.empty()) {
    trace("[webview] no runtime");
    return report_missing_runtime(nullptr, title);
  }
  trace("[webview] runtime " + narrow_lossy(runtime));

  theme_ = load_start_theme(theme_file_);
  if (!create_window()) return -1;
  create_web_view();

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  *alive_ = false;
  updater_.shutdown();
  if (controller_) controller_->Close();
  web_view_.Reset();
  controller_.Reset();
  environment_.Reset();
  power_request_.reset();
  if (start_failure_) return start_failure_;
  return end_.kind() == EndOfRun::Kind::Exit ? end_.exit_code() : 0;
}

bool WinHost::create_window() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = main_procedure;
  window_class.hInstance = this_module();
  window_class.hIcon = program_icon(::GetSystemMetrics(SM_CXICON));
  window_class.hIconSm = program_icon(::GetSystemMetrics(SM_CXSMICON));
  if (!window_class.hIcon) window_class.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kMainClass;
  if (!::RegisterClassExW(&window_class)) return false;

  const UINT dpi = ::GetDpiForSystem();
  const SIZE extra = frame_extra(dpi);
  WindowState state;
  state.width = scale_for_dpi(config_.window.width, dpi);
  state.height = scale_for_dpi(config_.window.height, dpi);
  const int min_width = scale_for_dpi(config_.window.min_width, dpi);
  const int min_height = scale_for_dpi(config_.window.min_height, dpi);
  if (auto saved = load_window_state(window_state_file_, min_width, min_height)) state = *saved;
  size_t primary = 0;
  const auto areas = monitor_work_areas(primary);
  const WindowState outer =
      fit_to_screen(with_frame(state, extra.cx, extra.cy), areas, primary, min_width + extra.cx, min_height + extra.cy);
  normal_ = without_frame(outer, extra.cx, extra.cy);

  const std::wstring title = wide_lossy(config_.window.title);
  window_ = ::CreateWindowExW(0, kMainClass, title.c_str(), kWindowStyle, outer.x.value_or(CW_USEDEFAULT),
                              outer.y.value_or(CW_USEDEFAULT), outer.width, outer.height, nullptr, nullptr,
                              this_module(), this);
  if (!window_) return false;
  fetcher_->set_window(window_);
  ::ShowWindow(window_, state.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  ::UpdateWindow(window_);
  return true;
}

void WinHost::create_web_view() {
  const auto options = make_environment_options(config_.scheme, config_.origin());
  const auto user_data = local_app_data() / os::path_from_utf8(config_.identity.identifier) / "WebView2";
  const HRESULT started = loader_.create_environment(
      nullptr, user_data.c_str(), options.Get(),
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this, alive = alive_](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (!*alive) return S_OK;
            if (FAILED(result) || !environment) {
              show_start_failure(result);
              return S_OK;
            }
            environment_ = environment;
            return environment->CreateCoreWebView2Controller(
                window_, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                             IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                             [this, alive](HRESULT made, ICoreWebView2Controller* controller) -> HRESULT {
                               if (!*alive) return S_OK;
                               if (FAILED(made) || !controller) {
                                 show_start_failure(made);
                                 return S_OK;
                               }
                               return web_view_ready(controller);
                             })
                             .Get());
          })
          .Get());
  if (FAILED(started)) show_start_failure(started);
}

void WinHost::show_start_failure(HRESULT error) {
  std::cerr << "[webview] could not be created: 0x" << std::hex << static_cast<unsigned long>(error) << std::dec
            << std::endl;
  const std::wstring title = wide_lossy(config_.window.title);
  start_failure_ = error == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? report_missing_runtime(window_, title)
                                                                     : report_broken_install(window_, title);
  if (window_) ::DestroyWindow(window_);
}

HRESULT WinHost::web_view_ready(ICoreWebView2Controller* controller) {
  controller_ = controller;
  if (FAILED(controller_->get_CoreWebView2(web_view_.GetAddressOf())) || !web_view_) {
    show_start_failure(E_FAIL);
    return S_OK;
  }
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(web_view_->get_Settings(settings.GetAddressOf())) && settings) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(kDebugBuild);
    settings->put_AreDevToolsEnabled(kDebugBuild);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsZoomControlEnabled(FALSE);
  }
  if (theme_) {
    if (auto controller2 = query<ICoreWebView2Controller2>(controller_.Get(), IID_ICoreWebView2Controller2)) {
      const Rgb rgb = start_theme_background(*theme_);
      const auto channel = [](double v) { return static_cast<BYTE>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
      controller2->put_DefaultBackgroundColor({255, channel(rgb.red), channel(rgb.green), channel(rgb.blue)});
    }
  }
  install_handlers();
  fit_web_view();
  const std::wstring start = wide_lossy(config_.origin() + config_.window.initial_path);
  web_view_->Navigate(start.c_str());
  return S_OK;
}

void WinHost::install_handlers() {
  const std::wstring filter = wide_lossy(config_.origin() + "/*");
  web_view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EventRegistrationToken token{};
  web_view_->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            serve(args);
            return S_OK;
          })
          .Get(),
      &token);

  const std::wstring script = wide_lossy(host_object_script(BridgeTransport::WebView2, config_.origin()));
  web_view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
  web_view_->add_WebMessageReceived(
      callback<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            receive(sender, args);
            return S_OK;
          })
          .Get(),
      &token);

  web_view_->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            navigation_starting(args, true);
            return S_OK;
          })
          .Get(),
      &token);
  web_view_->add_FrameNavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            navigation_starting(args, false);
            return S_OK;
          })
          .Get(),
      &token);

  web_view_->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // No window of ours ever shows another page: handled means no new window.
            args->put_Handled(TRUE);
            CoTaskString uri;
            BOOL user = FALSE;
            args->get_Uri(uri.put());
            args->get_IsUserInitiated(&user);
            const std::string url = text_of(uri);
            if (decide_navigation(rules_of(config_), url, NavigationTarget::NewWindow, user) ==
                NavigationVerdict::OpenExternally) {
              hand_off(url, user);
            } else {
              trace("[nav] blocked " + url);
            }
            return S_OK;
          })
          .Get(),
      &token);

  web_view_->add_PermissionRequested(
      callback<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            CoTaskString uri;
            args->get_PermissionKind(&kind);
            args->get_Uri(uri.put());
            // The QR reader of our own page may read a camera; nothing else gets any device.
            const bool camera =
                kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA && is_interface_url(rules_of(config_), text_of(uri));
            // Notifications go through the host object, never the web view's own.
            args->put_State(camera ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .Get(),
      &token);
}

void WinHost::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.GetAddressOf())) || !request) return;
  CoTaskString uri, method;
  request->get_Uri(uri.put());
  request->get_Method(method.put());
  const std::string url = text_of(uri);
  const std::string verb = text_of(method);
  ServedResponse served;
  if (const auto path = private_origin_path(config_, url)) {
    served = serve_request(config_, verb.empty() ? "GET" : verb, *path);
  } else {
    served.status = 404;
    served.reason = "unknown host";
  }
  ComPtr<IStream> body;
  if (verb != "HEAD" && served.status == 200) {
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

void WinHost::receive(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString source;
  args->get_Source(source.put());
  // Every message's sender is checked: only our own pages may call the host.
  if (!is_interface_url(rules_of(config_), text_of(source))) {
    trace("[bridge] message from another page refused");
    return;
  }
  CoTaskString text;
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) return;
  const auto message = narrow(text.view());
  const auto call = message ? parse_tagged_call(*message) : std::nullopt;
  if (!call) {
    trace("[bridge] malformed message refused");
    return;
  }
  const std::uint64_t id = call->id;
  bridge_.handle(call->message, Reply{[this, alive = alive_, id](nlohmann::json value) {
                                        if (*alive) post_to_page(reply_message(id, value));
                                      },
                                      [this, alive = alive_, id](std::string error) {
                                        if (*alive) post_to_page(failure_message(id, error));
                                      }});
}

void WinHost::post_to_page(const std::string& json) {
  if (!web_view_) return;
  const std::wstring text = wide_lossy(json);
  web_view_->PostWebMessageAsJson(text.c_str());
}

void WinHost::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool main_frame) {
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
    hand_off(url, user);
  } else {
    trace("[nav] blocked " + url);
  }
}

void WinHost::hand_off(const std::string& url, bool user_initiated) {
  // WebView2 says which navigations a person started; those count as the action that lets one
  // address through.
  if (user_initiated) gate_.user_action();
  switch (gate_.ask(HandOffGate::Clock::now())) {
    case HandOffGate::Verdict::HandOff:
      trace("[nav] external " + url);
      open_url(url, Reply{[](nlohmann::json) {},
                          [url](std::string error) {
                            std::cerr << "[opener] could not hand " << url << " to the default browser: " << error
                                      << std::endl;
                          }});
      return;
    case HandOffGate::Verdict::Refuse:
      std::cerr << "[nav] not handed to the default browser, one address per click or key press: " << url << std::endl;
      break;
    case HandOffGate::Verdict::RefuseQuietly:
      break;
  }
}

void WinHost::fit_web_view() {
  if (!controller_ || !window_) return;
  RECT bounds{};
  ::GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

LRESULT WinHost::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const UINT dpi = ::GetDpiForWindow(window);
      const SIZE extra = frame_extra(dpi);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = scale_for_dpi(config_.window.min_width, dpi) + extra.cx;
      info->ptMinTrackSize.y = scale_for_dpi(config_.window.min_height, dpi) + extra.cy;
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      fit_web_view();
      remember_normal_placement();
      return 0;
    case WM_MOVE:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      remember_normal_placement();
      return 0;
    case WM_ERASEBKGND: {
      // Before the web view's first paint: the page's own background, not a white flash.
      if (!theme_) break;
      const Rgb rgb = start_theme_background(*theme_);
      const auto channel = [](double v) { return static_cast<BYTE>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
      RECT area{};
      ::GetClientRect(window, &area);
      const HBRUSH brush = ::CreateSolidBrush(RGB(channel(rgb.red), channel(rgb.green), channel(rgb.blue)));
      ::FillRect(reinterpret_cast<HDC>(wparam), &area, brush);
      ::DeleteObject(brush);
      return 1;
    }
    case WinHttpFetcher::kDoneMessage:
      fetcher_->deliver(wparam);
      return 0;
    case WinFileDialogs::kShowMessage:
      files_.show_pending();
      return 0;
    case kTrayMessage:
      if (LOWORD(lparam) == NIN_BALLOONUSERCLICK || LOWORD(lparam) == WM_LBUTTONUP) {
        if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
        ::SetForegroundWindow(window);
      }
      return 0;
    case WM_CLOSE:
      // The close button ends the run as an exit with status 0 would.
      end_.request_exit(0);
      close_window();
      return 0;
    case WM_DESTROY:
      window_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void WinHost::close_window() {
  if (!window_) return;
  if (!save_window_state()) std::cerr << "[host] window state not saved" << std::endl;
  ::DestroyWindow(window_);
}

void WinHost::remember_normal_placement() {
  if (!window_ || fullscreen_ || ::IsIconic(window_) || ::IsZoomed(window_)) return;
  RECT outer{}, client{};
  ::GetWindowRect(window_, &outer);
  ::GetClientRect(window_, &client);
  normal_.x = outer.left;
  normal_.y = outer.top;
  normal_.width = client.right - client.left;
  normal_.height = client.bottom - client.top;
}

WindowState WinHost::current_window_state() const {
  WindowState state = normal_;
  state.maximized = window_ && !fullscreen_ && ::IsZoomed(window_);
  state.fullscreen = false;  // the page's full screen is never the window's saved state
  state.visible = true;
  state.decorated = true;
  return state;
}

bool WinHost::save_window_state() {
  if (!window_) return false;
  return varnel::save_window_state(window_state_file_, current_window_state());
}

bool WinHost::restore_window_state() {
  if (!window_) return false;
  const UINT dpi = ::GetDpiForWindow(window_);
  const int min_width = scale_for_dpi(config_.window.min_width, dpi);
  const int min_height = scale_for_dpi(config_.window.min_height, dpi);
  const auto saved = load_window_state(window_state_file_, min_width, min_height);
  if (!saved) return false;
  apply_window_state(*saved);
  return true;
}

void WinHost::apply_window_state(const WindowState& state) {
  const UINT dpi = ::GetDpiForWindow(window_);
  const SIZE extra = frame_extra(dpi);
  size_t primary = 0;
  const auto areas = monitor_work_areas(primary);
  const WindowState outer = fit_to_screen(with_frame(state, extra.cx, extra.cy), areas, primary,
                                          scale_for_dpi(config_.window.min_width, dpi) + extra.cx,
                                          scale_for_dpi(config_.window.min_height, dpi) + extra.cy);
  if (fullscreen_) set_fullscreen(false);
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::SetWindowPos(window_, nullptr, outer.x.value_or(0), outer.y.value_or(0), outer.width, outer.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  if (state.maximized) ::ShowWindow(window_, SW_SHOWMAXIMIZED);
}

std::string WinHost::window_state_path() { return os::path_to_utf8(window_state_file_); }

bool WinHost::set_fullscreen(bool on) {
  if (!window_ || on == fullscreen_) return window_ != nullptr;
  if (on) {
    windowed_style_ = ::GetWindowLongPtrW(window_, GWL_STYLE);
    windowed_placement_.length = sizeof windowed_placement_;
    ::GetWindowPlacement(window_, &windowed_placement_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
    fullscreen_ = true;
    ::SetWindowLongPtrW(window_, GWL_STYLE, windowed_style_ & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    const RECT& r = monitor.rcMonitor;
    ::SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  } else {
    fullscreen_ = false;
    ::SetWindowLongPtrW(window_, GWL_STYLE, windowed_style_);
    ::SetWindowPlacement(window_, &windowed_placement_);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  return true;
}

std::optional<WindowFacts> WinHost::window_facts(WindowFact) {
  if (!window_) return std::nullopt;
  WindowFacts facts;
  facts.title = config_.window.title;
  RECT client{}, outer{};
  ::GetClientRect(window_, &client);
  ::GetWindowRect(window_, &outer);
  facts.width = client.right - client.left;
  facts.height = client.bottom - client.top;
  facts.x = outer.left;
  facts.y = outer.top;
  facts.maximized = ::IsZoomed(window_) != 0;
  facts.fullscreen = fullscreen_;
  facts.visible = ::IsWindowVisible(window_) != 0;
  facts.decorated = (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  facts.scale_factor = std::max(1, static_cast<int>((::GetDpiForWindow(window_) + 48) / 96));
  facts.dark = apps_use_dark_theme();
  return facts;
}

void WinHost::open_url(const std::string& url, Reply reply) {
  // Checked again here: nothing reaches the default handler without passing the allow-list.
  if (const auto refusal = url_refusal(url); !refusal.empty()) return reply.fail(refusal);
  const auto target = wide(url);
  if (!target) return reply.fail("refused url");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = window_;
  info.lpVerb = L"open";
  info.lpFile = target->c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    return reply.fail("no default handler: " + std::to_string(::GetLastError()));
  }
  reply.ok(nullptr);
}

void WinHost::notify(const NotificationRequest& request, Reply reply) {
  if (!window_) return reply.fail("no window");
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window_;
  icon.uID = kTrayId;
  if (!tray_icon_) {
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    icon.uCallbackMessage = kTrayMessage;
    icon.hIcon = program_icon(::GetSystemMetrics(SM_CXSMICON));
    if (!icon.hIcon) icon.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    copy_truncated(wide_lossy(config_.window.title), icon.szTip, std::size(icon.szTip));
    if (!::Shell_NotifyIconW(NIM_ADD, &icon)) return reply.fail("the notification area is not available");
    icon.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &icon);
    tray_icon_ = true;
  }
  icon.uFlags = NIF_INFO;
  icon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | (request.sound ? 0 : NIIF_NOSOUND);
  icon.hBalloonIcon = program_icon(::GetSystemMetrics(SM_CXICON));
  copy_truncated(wide_lossy(request.title), icon.szInfoTitle, std::size(icon.szInfoTitle));
  copy_truncated(wide_lossy(request.body), icon.szInfo, std::size(icon.szInfo));
  if (!::Shell_NotifyIconW(NIM_MODIFY, &icon)) return reply.fail("the notification could not be shown");
  reply.ok(nullptr);
}

void WinHost::exit(int code) {
  if (!end_.request_exit(code)) return;
  close_window();
}

void WinHost::restart(Reply reply) {
  if (!end_.request_restart()) return reply.fail("already ending");
  reply.ok(nullptr);
  close_window();
}

void WinHost::wake_lock(bool held, Reply reply) {
  if (!held) {
    power_request_.reset();
    return reply.ok(nullptr);
  }
  if (power_request_) return reply.ok(nullptr);
  std::wstring why = L"Varnel: the round timer is running";
  REASON_CONTEXT context{};
  context.Version = POWER_REQUEST_CONTEXT_VERSION;
  context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  context.Reason.SimpleReasonString = why.data();
  Handle request(::PowerCreateRequest(&context));
  if (!request || !::PowerSetRequest(request.get(), PowerRequestDisplayRequired) ||
      !::PowerSetRequest(request.get(), PowerRequestSystemRequired)) {
    return reply.fail("idle inhibition not offered");
  }
  // Closing the request's handle clears it.
  power_request_ = std::move(request);
  reply.ok(nullptr);
}

void WinHost::remove_abandoned_work() const {
  const auto& exe = installed_executable();
  const size_t downloads = remove_abandoned_files(
      exe.parent_path(), [&](std::string_view name) { return is_download_file_name(name, exe); });
  const size_t settings = remove_abandoned_files(window_state_file_.parent_path(), is_atomic_temp_name);
  if (downloads + settings) {
    trace("[abandoned] removed " + std::to_string(downloads) + " downloads, " + std::to_string(settings) +
          " temporary files");
  }
}

Reply WinHost::ending_after_install(Reply reply) {
  return Reply{[this, alive = alive_, ok = std::move(reply.ok)](nlohmann::json value) {
                 ok(std::move(value));
                 if (!*alive) return;
                 trace("[updater] the installer runs; ending");
                 exit(0);
               },
               std::move(reply.fail)};
}

void WinHost::update_check(Reply reply) {
  trace("[updater] updater.check");
  updater_.check(std::move(reply));
}

void WinHost::update_download(const std::optional<std::string>& version, bool then_install, Reply reply) {
  trace(then_install ? "[updater] updater.download_and_install" : "[updater] updater.download");
  updater_.download(version, then_install, then_install ? ending_after_install(std::move(reply)) : std::move(reply));
}

void WinHost::update_install(const std::optional<std::string>& version, Reply reply) {
  trace("[updater] updater.install");
  updater_.install(version, ending_after_install(std::move(reply)));
}

void WinHost::on_event(const std::string& name, const nlohmann::json& payload) {
  if (name == kThemeEvent) {
    const auto theme = start_theme_from_event(payload);
    if (!theme || theme == theme_) return;
    theme_ = theme;
    if (!save_start_theme(theme_file_, *theme)) std::cerr << "[host] theme not remembered" << std::endl;
    trace(std::string("[theme] ") + std::string(start_theme_name(*theme)));
    return;
  }
  if (name != "ready" || ready_seen_) return;
  ready_seen_ = true;
  trace("[ready]");
}

}  // namespace win
}  // namespace varnel
