// The program's main window on Win32 with WebView2, its services, and the single instance.
#include "win_host.hpp"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "atomic_file.hpp"
#include "os.hpp"
#include "page_scripts.hpp"
#include "paths.hpp"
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
// The main window also receives WM_APP + 3 (WinFileDialogs::kShowMessage) and WM_APP + 4
// (WinHttpFetcher::kDoneMessage), so a new message needs a number outside WM_APP + 1 to 5.
constexpr UINT kActivateMessage = WM_APP + 1;   // a second start asks for the front
constexpr UINT kTrayMessage = WM_APP + 2;       // the notification area icon's own messages
constexpr UINT kCloseHallMessage = WM_APP + 5;  // the hall window goes after the current event
constexpr UINT kTrayId = 1;

HINSTANCE this_module() { return ::GetModuleHandleW(nullptr); }

std::filesystem::path local_app_data() {
  CoTaskString known;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, known.put()) != S_OK) return {};
  return std::filesystem::path(known.view());
}

// Clamps to 0..1 and rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and 1.2 is clamped
// to 1.0 and gives 255.
BYTE channel(double v) { return static_cast<BYTE>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

LRESULT CALLBACK main_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The host pointer given to CreateWindowExW is stored here; messages that arrive before it is
  // stored get the default handling.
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
        // TRUE goes on to the next window, FALSE ends the search at the first visible one; with
        // none visible the result stays null.
        if (!::IsWindowVisible(w)) return TRUE;
        *reinterpret_cast<HWND*>(data) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

LRESULT CALLBACK instance_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kActivateMessage) {
    // A message box's own loop dispatches this message too, so a second start can bring up a box
    // shown before the main window exists. With nothing visible yet, the request is dropped.
    if (HWND front = visible_window_of_this_thread()) {
      if (::IsIconic(front)) ::ShowWindow(front, SW_RESTORE);
      ::SetForegroundWindow(front);
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// The one name serves both the mutex and the title of the message-only window, which is how
// hand_over() finds the running instance. Programs with different identifiers do not block each
// other.
std::wstring instance_name(const ConfigRecord& config) {
  // "Local\" is the signed-in user's own session.
  return L"Local\\" + wide_lossy(config.identity.identifier) + L".instance";
}

// Another start of the program holds the instance: ask it to come to the front. It may still be
// starting, so look for a moment.
void hand_over(const std::wstring& name) {
  // Fifty tries with 100 ms between them wait about five seconds; after that the search ends
  // quietly and this start ends all the same.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Message-only windows are not found among the top-level ones, so the search starts from
    // HWND_MESSAGE.
    if (HWND other = ::FindWindowExW(HWND_MESSAGE, nullptr, kInstanceClass, name.c_str())) {
      // Windows restricts which process may take the foreground. This one was just started by the
      // user, so it passes its right on to the running instance before asking it to come forward.
      DWORD process = 0;
      ::GetWindowThreadProcessId(other, &process);
      ::AllowSetForegroundWindow(process);
      ::PostMessageW(other, kActivateMessage, 0, 0);
      return;
    }
    ::Sleep(100);
  }
}

// The updater takes ownership of the fetcher; the raw pointer left in `out` lets the host give it
// the window and pass on finished transfers, and is valid only as long as the updater keeps the
// fetcher.
std::unique_ptr<WinHttpFetcher> make_fetcher(const ConfigRecord& config, const TestHooks& hooks, WinHttpFetcher*& out) {
  auto fetcher = std::make_unique<WinHttpFetcher>(L"Varnel/" + wide_lossy(config.identity.version),
                                                  updater_settings(config, hooks).timeout_seconds);
  out = fetcher.get();
  return fetcher;
}

}  // namespace

// The parameter hooks is moved from, so later initializers read hooks_. Members are initialized in
// the order of their declaration, which must put config_, hooks_ and fetcher_ before updater_:
// making the updater reads the first two and writes the third.
WinHost::WinHost(const ConfigRecord& config, TestHooks hooks)
    : config_(config),
      hooks_(std::move(hooks)),
      updater_(updater_settings(config, hooks_), make_fetcher(config, hooks_, fetcher_), start_installer),
      bridge_(config, *this),
      window_state_file_(config_dir(config.identity.identifier) / kWindowStateFile),
      theme_file_(config_dir(config.identity.identifier) / kThemeFile),
      view_(config, bridge_, web_view_events()) {}

WinHost::~WinHost() {
  *alive_ = false;
  // The hall window's destructor saves its state and traces through this host, so it goes while
  // the host's members are still whole.
  hall_.reset();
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

// The hall's web view is given these same callbacks, so a link followed there or a web process
// that dies there is handled by the host as well.
WebViewEvents WinHost::web_view_events() {
  return {[this](const std::string& url, bool user) { hand_off(url, user); },
          [this](COREWEBVIEW2_PROCESS_FAILED_KIND kind) { web_process_failed(kind); },
          [this](const std::string& line) { trace(line); }};
}

bool WinHost::claim_instance() {
  const std::wstring name = instance_name(config_);
  // CreateMutexW gives a valid handle even when the mutex already exists; only the last error
  // tells the two cases apart, so it must be read before another Win32 call can change it.
  instance_ = Handle(::CreateMutexW(nullptr, TRUE, name.c_str()));
  if (instance_ && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Closed at once, so that this process does not keep the name alive while it waits in
    // hand_over().
    instance_.reset();
    trace("[instance] handed over to the running one");
    hand_over(name);
    return false;
  }
  WNDCLASSEXW instance_class{};
  instance_class.cbSize = sizeof instance_class;
  instance_class.lpfnWndProc = instance_procedure;
  instance_class.hInstance = this_module();
  instance_class.lpszClassName = kInstanceClass;
  ::RegisterClassExW(&instance_class);
  // Made before the main window, so that another start finds something to talk to while this one
  // is still loading.
  instance_window_ =
      ::CreateWindowExW(0, kInstanceClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), nullptr);
  return true;
}

int WinHost::run() {
  // Declared first and so destroyed last: the web view and its environment are released at the end
  // of run(), before COM is closed on this thread.
  const ComApartment com;
  if (!com) return -1;
  // Before any window: scaled sizes and the monitors' areas are in real pixels from here on.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // Handing over to the running instance is a normal end, hence status 0.
  if (!claim_instance()) return 0;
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

  // Loaded before the window is made, because WM_ERASEBKGND paints with it as soon as the window
  // shows.
  theme_ = load_start_theme(theme_file_);
  if (!create_window()) return -1;
  create_web_view();

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop on
  // both.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  *alive_ = false;
  // Transfers stop first, then the hall window and the main view go, and the environment both were
  // made from is released after them. alive_ is already false, so a late completion leaves the
  // host alone.
  updater_.shutdown();
  hall_.reset();
  view_.close();
  environment_.Reset();
  power_request_.reset();
  // A start failure also ends the loop by destroying the window, like an ordinary close, so its
  // code is checked first. A restart returns 0 here.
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
  // A saved state replaces the configured size as a whole; without one the configured size stands,
  // with no position set.
  if (auto saved = load_window_state(window_state_file_, min_width, min_height)) state = *saved;
  size_t primary = 0;
  const auto areas = work_areas(current_monitors(primary));
  // Fitting is done on the outer window while states hold the size without the frame. With a frame
  // 16 wide, a width of 1000 is fitted as 1016, and the minimum grows by the same 16; normal_ then
  // gets the result with the frame taken off again.
  const WindowState outer =
      fit_to_screen(with_frame(state, extra.cx, extra.cy), areas, primary, min_width + extra.cx, min_height + extra.cy);
  normal_ = without_frame(outer, extra.cx, extra.cy);

  const std::wstring title = wide_lossy(config_.window.title);
  // A state without a position passes CW_USEDEFAULT, which lets Windows choose one. The last
  // argument, this, is what main_procedure stores.
  window_ = ::CreateWindowExW(0, kMainClass, title.c_str(), kWindowStyle, outer.x.value_or(CW_USEDEFAULT),
                              outer.y.value_or(CW_USEDEFAULT), outer.width, outer.height, nullptr, nullptr,
                              this_module(), this);
  if (!window_) return false;
  // Finished transfers are announced to this window, so the fetcher must know it before the page
  // is loaded and can ask for an update.
  fetcher_->set_window(window_);
  ::ShowWindow(window_, state.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  ::UpdateWindow(window_);
  return true;
}

void WinHost::create_web_view() {
  const auto options = make_environment_options(config_.scheme, config_.origin());
  // Set explicitly because WebView2 would otherwise put its data beside the executable, where an
  // installed program often may not write.
  const auto user_data = local_app_data() / os::path_from_utf8(config_.identity.identifier) / "WebView2";
  const HRESULT started = loader_.create_environment(
      nullptr, user_data.c_str(), options.Get(),
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this, alive = alive_](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            // The environment is completed later, through the message loop. The lambda holds its
            // own copy of alive_, so it can tell that the host has ended without touching this.
            if (!*alive) return S_OK;
            if (FAILED(result) || !environment) {
              show_start_failure(result);
              return S_OK;
            }
            // The pointer is lent for the call only; environment_ takes a reference, and
            // open_hall() later makes the hall's web view from it.
            environment_ = environment;
            view_.create(environment, window_, theme_, config_.window.initial_path, [this](HRESULT made) {
              if (FAILED(made)) return show_start_failure(made);
              view_.fit(window_);
            });
            return S_OK;
          })
          .Get());
  if (FAILED(started)) show_start_failure(started);
}

void WinHost::show_start_failure(HRESULT error) {
  std::cerr << "[webview] could not be created: 0x" << std::hex << static_cast<unsigned long>(error) << std::dec
            << std::endl;
  const std::wstring title = wide_lossy(config_.window.title);
  // WebView2 reports a missing runtime as "file not found"; other errors are shown as a broken
  // installation. The code returned here becomes the result of run().
  start_failure_ = error == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? report_missing_runtime(window_, title)
                                                                     : report_broken_install(window_, title);
  // Comes after the report, which uses the window as its owner. WM_DESTROY is handled during this
  // call: it drops the hall, clears window_ and posts the quit message.
  if (window_) ::DestroyWindow(window_);
}

void WinHost::web_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  trace("[web-process] failed " + std::to_string(static_cast<int>(kind)));
  // While the program is ending, or when there is no view, a process that goes away needs no
  // repair.
  if (!view_ || ending()) return;
  const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  // Only the loss of the browser process or of a page's renderer is acted on; other kinds are just
  // traced.
  if (!browser && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
  // The tick count is in milliseconds and does not follow changes of the clock: 90500 becomes 90.5
  // seconds. A false answer means no further reload, and the crash page or the failure report
  // follows.
  if (crashes_.reload_after_crash(static_cast<double>(::GetTickCount64()) / 1000.0)) {
    std::cerr << "[host] web process ended unexpectedly; reloading the interface" << std::endl;
    // After a renderer crash the view itself still exists, so reloading its page is enough.
    if (!browser) return view_.reload();
    // The whole web view went with the browser process: make it again.
    hall_.reset();
    // What was made from the dead environment is dropped before the environment itself;
    // create_web_view() then fills both again by the same path as at the start. The hall window is
    // not reopened.
    view_.close();
    environment_.Reset();
    create_web_view();
    return;
  }
  std::cerr << "[host] web process keeps ending; showing the crash page instead of reloading" << std::endl;
  // Without a browser process no view is left to show a page in, so the failure is reported in a
  // box and the program ends. E_FAIL leads to the broken-installation report.
  if (browser) return show_start_failure(E_FAIL);
  view_.show_html(crash_page_html(config_.window.title, config_.origin() + config_.window.initial_path,
                                  theme_ == StartTheme::Dark));
}

void WinHost::hand_off(const std::string& url, bool user_initiated) {
  // WebView2 says which navigations a person started; those count as the action that lets one
  // address through.
  if (user_initiated) gate_.user_action();
  switch (gate_.ask(HandOffGate::Clock::now())) {
    case HandOffGate::Verdict::HandOff:
      trace("[nav] external " + url);
      // No page waits for this answer, so the reply is made here: success is ignored and a failure
      // goes to the error output.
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

LRESULT WinHost::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The handling shared with the hall window comes first; a message it takes never reaches the
  // switch below.
  if (handle_window_basics(window, message, lparam, {config_.window.min_width, config_.window.min_height}, view_,
                           fullscreen_, normal_)) {
    return 0;
  }
  switch (message) {
    case WM_ERASEBKGND: {
      // Before the web view's first paint: the page's own background, not a white flash.
      if (!theme_) break;
      const Rgb rgb = start_theme_background(*theme_);
      RECT area{};
      ::GetClientRect(window, &area);
      const HBRUSH brush = ::CreateSolidBrush(RGB(channel(rgb.red), channel(rgb.green), channel(rgb.blue)));
      ::FillRect(reinterpret_cast<HDC>(wparam), &area, brush);
      ::DeleteObject(brush);
      // A nonzero result tells Windows that the background is already painted.
      return 1;
    }
    case WinHttpFetcher::kDoneMessage:
      fetcher_->deliver(wparam);
      return 0;
    case WinFileDialogs::kShowMessage:
      files_.show_pending();
      return 0;
    case kCloseHallMessage:
      // Runs from the main window's own message, when the hall's handler that asked for it has
      // returned. A second request finds hall_ empty and does nothing.
      hall_.reset();
      return 0;
    case kTrayMessage:
      // Under NOTIFYICON_VERSION_4 the low word of lparam holds the event and the high word the
      // icon's id, so the whole value must not be compared. A click on the notification and one on
      // the icon both bring the window back.
      if (LOWORD(lparam) == NIN_BALLOONUSERCLICK || LOWORD(lparam) == WM_LBUTTONUP) {
        if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
        ::SetForegroundWindow(window);
      }
      return 0;
    // exit() and restart() arrive here too, through a posted WM_CLOSE, so request_exit(0) must
    // leave an end already asked for unchanged; otherwise exit(3) would come out of run() as 0.
    case WM_CLOSE:
      // The close button ends the run as an exit with status 0 would, the hall window with it.
      end_.request_exit(0);
      close_window();
      return 0;
    case WM_DESTROY:
      // Reached from close_window() and from show_start_failure(). With window_ null, later calls
      // that need the window refuse or do nothing, and the quit message ends the loop in run().
      hall_.reset();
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
  if (hall_) hall_->save_state();
  // Saved before DestroyWindow, because the maximized flag is read from the live window. A failed
  // save is reported but does not keep the window open.
  if (!save_window_state()) std::cerr << "[host] window state not saved" << std::endl;
  ::DestroyWindow(window_);
}

WindowState WinHost::current_window_state() const {
  // Place and size come from normal_, not from the window's current rectangle, and a window in
  // full screen is recorded as not maximized.
  WindowState state = normal_;
  state.maximized = window_ && !fullscreen_.on() && ::IsZoomed(window_);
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
  // The window may have moved to a monitor with another scale since the start, so the minimum uses
  // its own DPI and not the system's.
  const UINT dpi = ::GetDpiForWindow(window_);
  const auto saved = load_window_state(window_state_file_, scale_for_dpi(config_.window.min_width, dpi),
                                       scale_for_dpi(config_.window.min_height, dpi));
  if (!saved) return false;
  apply_window_state(*saved);
  return true;
}

void WinHost::apply_window_state(const WindowState& state) {
  const UINT dpi = ::GetDpiForWindow(window_);
  const SIZE extra = frame_extra(dpi);
  size_t primary = 0;
  const auto areas = work_areas(current_monitors(primary));
  const WindowState outer = fit_to_screen(with_frame(state, extra.cx, extra.cy), areas, primary,
                                          scale_for_dpi(config_.window.min_width, dpi) + extra.cx,
                                          scale_for_dpi(config_.window.min_height, dpi) + extra.cy);
  // Full screen is left before placing, so that the new size applies to an ordinary window.
  // place_window() is given the size without the frame, as in normal_.
  fullscreen_.leave(window_);
  place_window(window_, without_frame(outer, extra.cx, extra.cy));
}

std::string WinHost::window_state_path() { return os::path_to_utf8(window_state_file_); }

bool WinHost::set_fullscreen(bool on) {
  if (!window_) return false;
  if (on) return fullscreen_.on() || fullscreen_.enter(window_);
  fullscreen_.leave(window_);
  return true;
}

std::optional<WindowFacts> WinHost::window_facts(WindowFact) {
  if (!window_) return std::nullopt;
  return read_window_facts(window_, config_.window.title, fullscreen_.on());
}

std::optional<ScreenArea> WinHost::main_window_area() const {
  // A hidden window counts as having no area, so the hall is then placed without regard to it.
  if (!window_ || !::IsWindowVisible(window_)) return std::nullopt;
  RECT r{};
  ::GetWindowRect(window_, &r);
  // The right and bottom edges are exclusive: a window from (100, 50) to (1100, 850) is 1000 wide
  // and 800 high. Left and top can be negative on a monitor left of or above the primary one.
  return ScreenArea{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void WinHost::open_hall(Reply reply) {
  // environment_ stays empty until WebView2 has answered, so a request before that is refused.
  if (!window_ || !environment_ || ending()) return reply.fail("the program has no main window");
  if (!hall_) {
    hall_ = std::make_unique<WinHallWindow>(*this, environment_.Get());
    // The constructor cannot return an error, so a missing window is its sign of failure. Dropping
    // the object lets the next request try again from the start.
    if (!hall_->created()) {
      hall_.reset();
      return reply.fail("the hall window could not be created");
    }
  }
  hall_->present();
  reply.ok(nullptr);
}

void WinHost::close_hall(Reply reply) {
  reply.ok(nullptr);
  close_hall_later();
}

void WinHost::close_hall_later() {
  // Posted and not done here, because the request can come from the hall's own page or its
  // WM_CLOSE, and destroying it now would delete an object still in use up the stack.
  if (hall_ && window_) ::PostMessageW(window_, kCloseHallMessage, 0, 0);
}

void WinHost::open_url(const std::string& url, Reply reply) {
  // Checked again here: nothing reaches the default handler without passing the allow-list.
  if (const auto refusal = url_refusal(url); !refusal.empty()) return reply.fail(refusal);
  // Text that is not valid UTF-8 gives no value and is refused, so the address opened is exactly
  // the one that was checked.
  const auto target = wide(url);
  if (!target) return reply.fail("refused url");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // SEE_MASK_NOASYNC has the launch finish before the call returns, and SEE_MASK_FLAG_NO_UI keeps
  // Windows from showing its own error box, since the reply carries the error.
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
  // The icon is added with the first notification and kept for later ones. tray_icon_ is set only
  // after adding succeeds, so a failure is tried again next time.
  if (!tray_icon_) {
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    icon.uCallbackMessage = kTrayMessage;
    icon.hIcon = program_icon(::GetSystemMetrics(SM_CXSMICON));
    copy_truncated(wide_lossy(config_.window.title), icon.szTip, std::size(icon.szTip));
    if (!::Shell_NotifyIconW(NIM_ADD, &icon)) return reply.fail("the notification area is not available");
    // The version can be set only once the icon exists; it decides the layout of lparam that the
    // kTrayMessage case reads.
    icon.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &icon);
    tray_icon_ = true;
  }
  // Replaces the flags used for adding, so that NIM_MODIFY changes the notification and leaves the
  // icon, the tip and the callback message as they are.
  icon.uFlags = NIF_INFO;
  icon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | (request.sound ? 0 : NIIF_NOSOUND);
  icon.hBalloonIcon = program_icon(::GetSystemMetrics(SM_CXICON));
  // Both fields are fixed arrays, 64 characters for the title and 256 for the text with the
  // closing null included, so longer texts are cut.
  copy_truncated(wide_lossy(request.title), icon.szInfoTitle, std::size(icon.szInfoTitle));
  copy_truncated(wide_lossy(request.body), icon.szInfo, std::size(icon.szInfo));
  if (!::Shell_NotifyIconW(NIM_MODIFY, &icon)) return reply.fail("the notification could not be shown");
  reply.ok(nullptr);
}

// The window closes once the web view's event that asked for it has returned.
void WinHost::exit(int code) {
  // When an end was already asked for, nothing more is posted, so a second exit does not close the
  // window twice.
  if (!end_.request_exit(code) || !window_) return;
  ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

void WinHost::restart(Reply reply) {
  if (!end_.request_restart()) return reply.fail("already ending");
  // Answered before the close is posted, while the page that asked still has its web view.
  reply.ok(nullptr);
  if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

void WinHost::wake_lock(bool held, Reply reply) {
  if (!held) {
    power_request_.reset();
    return reply.ok(nullptr);
  }
  // Holding is not counted: a second request to hold changes nothing, and a single release ends
  // it.
  if (power_request_) return reply.ok(nullptr);
  std::wstring why = L"Varnel: the round timer is running";
  REASON_CONTEXT context{};
  context.Version = POWER_REQUEST_CONTEXT_VERSION;
  context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  context.Reason.SimpleReasonString = why.data();
  Handle request(::PowerCreateRequest(&context));
  // Both requests must succeed, one for the display and one for the system. If either fails, the
  // local handle closes on return and no half-set request stays behind.
  if (!request || !::PowerSetRequest(request.get(), PowerRequestDisplayRequired) ||
      !::PowerSetRequest(request.get(), PowerRequestSystemRequired)) {
    return reply.fail("idle inhibition not offered");
  }
  // Closing the request's handle clears it.
  power_request_ = std::move(request);
  reply.ok(nullptr);
}

void WinHost::remove_abandoned_work() const {
  const std::string removed = varnel::remove_abandoned_work(installed_executable(), window_state_file_.parent_path());
  if (!removed.empty()) trace(removed);
}

Reply WinHost::ending_after_install(Reply reply) {
  // The page gets its answer first and the program ends after it. Answering may outlast the host,
  // so alive is checked before this is used again. The failure side is passed on unchanged, so a
  // failed install leaves the program running.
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
  // Only a download that goes on to install gets the reply that ends the program; a plain download
  // leaves it running.
  updater_.download(version, then_install, then_install ? ending_after_install(std::move(reply)) : std::move(reply));
}

void WinHost::update_install(const std::optional<std::string>& version, Reply reply) {
  trace("[updater] updater.install");
  updater_.install(version, ending_after_install(std::move(reply)));
}

void WinHost::on_event(const std::string& name, const nlohmann::json& payload) {
  if (name == kThemeEvent) {
    const auto theme = start_theme_from_event(payload);
    // An event without a readable theme is ignored, and a repeated one does not write the file
    // again.
    if (!theme || theme == theme_) return;
    // Kept in memory before saving, so a web view made again in this run uses the new theme even
    // if the file cannot be written.
    theme_ = theme;
    if (!save_start_theme(theme_file_, *theme)) std::cerr << "[host] theme not remembered" << std::endl;
    trace(std::string("[theme] ") + std::string(start_theme_name(*theme)));
    return;
  }
  // A page loaded again can send "ready" once more; only the first one is traced.
  if (name != "ready" || ready_seen_) return;
  ready_seen_ = true;
  trace("[ready]");
}

}  // namespace win
}  // namespace varnel
