#pragma once
// The window, the web view and the native services on Win32 + WebView2.
#include "win_handles.hpp"
// After windows.h.
#include <WebView2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bridge.hpp"
#include "config.hpp"
#include "crash_reload.hpp"
#include "hand_off_gate.hpp"
#include "host.hpp"
#include "process.hpp"
#include "services/update_flow.hpp"
#include "services/window_state.hpp"
#include "start_theme.hpp"
#include "win_fetcher.hpp"
#include "win_file_dialogs.hpp"
#include "win_hall_window.hpp"
#include "win_runtime.hpp"
#include "win_web_view.hpp"
#include "win_window.hpp"

namespace varnel::win {

class WinHost final : public Host, public HostServices {
 public:
  WinHost(const ConfigRecord& config, TestHooks hooks);
  ~WinHost() override;
  WinHost(const WinHost&) = delete;
  WinHost& operator=(const WinHost&) = delete;

  // Host
  int run() override;
  bool restart_requested() const override { return end_.kind() == EndOfRun::Kind::Restart; }

  // HostServices
  void open_url(const std::string& url, Reply reply) override;
  void notify(const NotificationRequest& request, Reply reply) override;
  void exit(int code) override;
  bool ending() const override { return end_.kind() != EndOfRun::Kind::None; }
  void restart(Reply reply) override;
  void wake_lock(bool held, Reply reply) override;
  std::optional<WindowFacts> window_facts(WindowFact wanted) override;
  bool save_window_state() override;
  bool restore_window_state() override;
  std::string window_state_path() override;
  bool set_fullscreen(bool on) override;
  void update_check(Reply reply) override;
  void update_download(const std::optional<std::string>& version, bool then_install, Reply reply) override;
  void update_install(const std::optional<std::string>& version, Reply reply) override;
  void on_event(const std::string& name, const nlohmann::json& payload) override;
  void open_hall(Reply reply) override;
  void close_hall(Reply reply) override;
  void save_file(const FileKindInfo& kind, const std::string& suggested_name, std::string bytes, Reply reply) override {
    files_.save(window_, kind, suggested_name, std::move(bytes), std::move(reply));
  }
  void open_file(const FileKindInfo& kind, Reply reply) override { files_.open(window_, kind, std::move(reply)); }

  // For the window procedure and the hall window.
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  const ConfigRecord& config() const { return config_; }
  void trace(const std::string& line) const;
  WebViewEvents web_view_events();
  std::optional<StartTheme> start_theme() const { return theme_; }
  // Where the main window is on the screen, when it is shown.
  std::optional<ScreenArea> main_window_area() const;
  // The hall window goes once the current event is handled (it may be its own page's call).
  void close_hall_later();

 private:
  bool claim_instance();
  bool create_window();
  void create_web_view();
  void show_start_failure(HRESULT error);
  void web_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void hand_off(const std::string& url, bool user_initiated);
  void close_window();
  void apply_window_state(const WindowState& state);
  WindowState current_window_state() const;
  void remove_abandoned_work() const;
  // The installer is running: the program ends so that its files can be replaced.
  Reply ending_after_install(Reply reply);

  const ConfigRecord& config_;
  TestHooks hooks_;
  WinHttpFetcher* fetcher_ = nullptr;  // the updater's, which owns it
  UpdateFlow updater_;
  Bridge bridge_;
  EndOfRun end_;
  WebViewLoader loader_;
  std::filesystem::path window_state_file_;
  std::filesystem::path theme_file_;
  std::optional<StartTheme> theme_;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  WinWebView view_;
  std::unique_ptr<WinHallWindow> hall_;
  WindowState normal_;     // last size and position while neither maximized nor full screen
  FullScreen fullscreen_;  // by the page's request: never saved
  Handle power_request_;
  HandOffGate gate_;
  WinFileDialogs files_;
  Handle instance_;                 // the per-user mutex: held while this is the running instance
  HWND instance_window_ = nullptr;  // message-only: a second start finds it and asks for the front
  bool tray_icon_ = false;          // the notification area icon that balloons come from
  bool ready_seen_ = false;
  CrashReloadLimit crashes_;
  int start_failure_ = 0;  // the exit status when the web view could not be made
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace varnel::win
