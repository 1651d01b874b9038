#pragma once
// The hall window: the round clock in a second top-level window (for a projector), with a web view
// of its own from the main view's environment, so the two pages share storage and talk directly.
// Its page gets a bridge of its own, answered by this window: it may read and change this window,
// and nothing that acts for the program.
#include <filesystem>
#include <optional>

#include "bridge.hpp"
#include "hall_placement.hpp"
#include "win_handles.hpp"
#include "win_web_view.hpp"
#include "win_window.hpp"

namespace varnel::win {

class WinHost;

class WinHallWindow final : public HostServices {
 public:
  WinHallWindow(WinHost& host, ICoreWebView2Environment* environment);
  ~WinHallWindow() override;
  WinHallWindow(const WinHallWindow&) = delete;
  WinHallWindow& operator=(const WinHallWindow&) = delete;

  bool created() const { return window_ != nullptr; }
  void present();
  bool save_state();
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // HostServices: this window's own facts, full screen and placement.
  std::optional<WindowFacts> window_facts(WindowFact wanted) override;
  bool save_window_state() override { return save_state(); }
  bool restore_window_state() override;
  std::string window_state_path() override;
  bool set_fullscreen(bool on) override;
  void open_hall(Reply reply) override;
  void close_hall(Reply reply) override;
  void on_event(const std::string& name, const nlohmann::json& payload) override;
  // What acts for the whole program comes from the main window only: one notifier, one updater.
  void open_url(const std::string& url, Reply reply) override;
  void notify(const NotificationRequest&, Reply reply) override {
    reply.fail("notifications come from the main window");
  }
  void exit(int) override {}
  bool ending() const override { return true; }  // exit and restart are refused here
  void restart(Reply reply) override { reply.fail("not from the hall window"); }
  void update_check(Reply reply) override { reply.fail("not from the hall window"); }
  void update_download(const std::optional<std::string>&, bool, Reply reply) override {
    reply.fail("not from the hall window");
  }
  void update_install(const std::optional<std::string>&, Reply reply) override {
    reply.fail("not from the hall window");
  }

 private:
  void apply(const HallPlacement& placement, const std::vector<Monitor>& monitors);
  WindowState current_state() const;

  WinHost& host_;
  Bridge bridge_;
  std::filesystem::path state_file_;
  HWND window_ = nullptr;
  WinWebView view_;
  WindowState normal_;
  FullScreen fullscreen_;
  bool ready_seen_ = false;
};

}  // namespace varnel::win
