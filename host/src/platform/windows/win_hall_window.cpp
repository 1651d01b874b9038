/*
 * Runs a second top-level window with its own web view, placed from its saved state, the monitors
 * present and the main window's area. The window procedure finds the object through a pointer
 * stored in the window and passes messages on to it. Opening, restoring and losing a monitor share
 * one routine that places the window and puts it in full screen where asked. Closing is requested
 * from the host, which destroys the object later from a message of its own, so a handler never
 * deletes the object it is running in.
 */
#include "win_hall_window.hpp"

#include "os.hpp"
#include "paths.hpp"
#include "win_host.hpp"
#include "win_placement.hpp"

namespace varnel::win {

namespace {
constexpr const wchar_t* kHallClass = L"VarnelHallWindow";
constexpr const char* kHallPath = "/hall";

LRESULT CALLBACK hall_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The constructor's this arrives as the last argument of CreateWindowExW. Messages sent before
  // WM_NCCREATE find no pointer yet and get the default handling.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* hall = reinterpret_cast<WinHallWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (hall) return hall->handle_message(window, message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}
}  // namespace

WinHallWindow::WinHallWindow(WinHost& host, ICoreWebView2Environment* environment)
    : host_(host),
      bridge_(host.config(), *this),
      state_file_(config_dir(host.config().identity.identifier) / kHallWindowStateFile),
      view_(host.config(), bridge_, host.web_view_events()) {
  // A static local, so the class is registered once per process: the hall can be closed and opened
  // again, and registering the same name twice would fail.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = hall_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hIcon = program_icon(::GetSystemMetrics(SM_CXICON));
    window_class.hIconSm = program_icon(::GetSystemMetrics(SM_CXSMICON));
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kHallClass;
    return ::RegisterClassExW(&window_class) != 0;
  }();
  // An early return leaves window_ null; created() then reports false and the host drops the
  // object.
  if (!registered) return;
  const std::wstring title = wide_lossy(host.config().window.title + " 大画面");
  window_ = ::CreateWindowExW(0, kHallClass, title.c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (!window_) return;

  size_t primary = 0;
  const auto monitors = current_monitors(primary);
  const UINT dpi = ::GetDpiForSystem();
  const auto saved =
      load_window_state(state_file_, scale_for_dpi(kHallMinWidth, dpi), scale_for_dpi(kHallMinHeight, dpi));
  apply(place_hall(monitors, primary, host.main_window_area(), saved), monitors);
  view_.create(environment, window_, host.start_theme(), kHallPath, [this](HRESULT made) {
    if (FAILED(made)) {
      host_.trace("[hall] no web view");
      return;
    }
    view_.fit(window_);
  });
  host.trace("[hall] opened " + std::to_string(monitors.size()) + " monitors");
}

WinHallWindow::~WinHallWindow() {
  // The order matters: the state is read from the live window, the web view closes before its
  // parent window goes, and the stored pointer is cleared so that messages sent by DestroyWindow
  // no longer reach this object.
  save_state();
  view_.close();
  if (window_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  host_.trace("[hall] closed");
}

void WinHallWindow::apply(const HallPlacement& placement, const std::vector<Monitor>& monitors) {
  normal_ = placement.state;
  // Full screen is left first, so that the placement applies to an ordinary window, and is entered
  // again last on the monitor asked for.
  if (fullscreen_.on()) fullscreen_.leave(window_);
  place_window(window_, placement.state);
  // An index past the list is ignored: with one monitor, index 1 leaves the window at its normal
  // place.
  if (placement.fullscreen_on && *placement.fullscreen_on < monitors.size()) {
    fullscreen_.enter_on(window_, monitors[*placement.fullscreen_on].geometry);
  }
}

void WinHallWindow::present() {
  if (!window_) return;
  // SetForegroundWindow does not restore a minimized window, so that is done first.
  if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
  ::SetForegroundWindow(window_);
}

LRESULT WinHallWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (handle_window_basics(window, message, lparam, {kHallMinWidth, kHallMinHeight}, view_, fullscreen_, normal_)) {
    return 0;
  }
  switch (message) {
    case WM_DISPLAYCHANGE: {
      // A monitor went away: a window left on none, or full screen on the one that went, comes back.
      size_t primary = 0;
      const auto monitors = current_monitors(primary);
      // MONITOR_DEFAULTTONULL gives null when the window touches no monitor; any other default
      // would name a remaining one and hide the loss.
      const bool gone = fullscreen_.on() && ::MonitorFromWindow(window, MONITOR_DEFAULTTONULL) == nullptr;
      if (const auto placement = hall_after_monitor_loss(normal_, gone, monitors, primary)) {
        host_.trace("[hall] monitor gone: back on the remaining monitors");
        apply(*placement, monitors);
      }
      return 0;
    }
    case WM_CLOSE:
      // Destroying the window here would delete this object while its handle_message is still on
      // the stack, so the host does it from a later message.
      host_.close_hall_later();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

WindowState WinHallWindow::current_state() const {
  // Place and size come from normal_, not from the current rectangle; the maximized and
  // full-screen flags are read live.
  WindowState s = normal_;
  s.maximized = window_ && ::IsZoomed(window_);
  s.fullscreen = fullscreen_.on();
  return s;
}

bool WinHallWindow::save_state() {
  if (!window_) return false;
  return varnel::save_window_state(state_file_, current_state());
}

bool WinHallWindow::restore_window_state() {
  if (!window_) return false;
  size_t primary = 0;
  const auto monitors = current_monitors(primary);
  const UINT dpi = ::GetDpiForWindow(window_);
  const auto saved =
      load_window_state(state_file_, scale_for_dpi(kHallMinWidth, dpi), scale_for_dpi(kHallMinHeight, dpi));
  if (!saved) return false;
  apply(place_hall(monitors, primary, host_.main_window_area(), saved), monitors);
  return true;
}

std::string WinHallWindow::window_state_path() { return os::path_to_utf8(state_file_); }

// In this window full screen is its lasting state, remembered with its place.
bool WinHallWindow::set_fullscreen(bool on) {
  if (!window_) return false;
  // Already being in full screen counts as success, without entering a second time.
  if (on) return fullscreen_.on() || fullscreen_.enter(window_);
  fullscreen_.leave(window_);
  return true;
}

// The fact asked for is not looked at: the whole set is read whichever one is wanted.
std::optional<WindowFacts> WinHallWindow::window_facts(WindowFact) {
  if (!window_) return std::nullopt;
  return read_window_facts(window_, host_.config().window.title + " 大画面", fullscreen_.on());
}

// The page asking is already in the hall window, so opening it just brings it to the front.
void WinHallWindow::open_hall(Reply reply) {
  present();
  reply.ok(nullptr);
}

void WinHallWindow::close_hall(Reply reply) {
  // Answered first, while the page's web view still exists; the closing itself waits for a later
  // message.
  reply.ok(nullptr);
  host_.close_hall_later();
}

void WinHallWindow::open_url(const std::string& url, Reply reply) { host_.open_url(url, std::move(reply)); }

void WinHallWindow::on_event(const std::string& name, const nlohmann::json&) {
  if (name != "ready") return;
  host_.trace("[hall] ready");
  ready_seen_ = true;
}

}  // namespace varnel::win
