#pragma once
// The hall window: the round clock in a second top-level window (for a projector), with a web view
// of its own that shares the main view's web process and storage. Its page gets a bridge of its own,
// answered by this window: it may read and change this window, and nothing that acts for the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "bridge.hpp"
#include "hall_placement.hpp"

namespace varnel {

class GtkHost;

class GtkHallWindow final : public HostServices {
 public:
  GtkHallWindow(GtkHost& host, WebKitWebView* related);
  ~GtkHallWindow() override;
  GtkHallWindow(const GtkHallWindow&) = delete;
  GtkHallWindow& operator=(const GtkHallWindow&) = delete;

  bool created() const { return view_ != nullptr; }
  void present();
  bool save_state();

  // HostServices: this window's own facts, full screen and placement.
  std::optional<WindowFacts> window_facts(WindowFact wanted) override;
  bool save_window_state() override { return save_state(); }
  bool restore_window_state() override;
  std::string window_state_path() override { return state_file_.string(); }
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

  // Called by the window's signal handlers.
  void track_geometry();
  void state_changed(GdkEventWindowState* event);
  void monitor_removed(GdkMonitor* monitor);

 private:
  void apply(const HallPlacement& placement, bool at_creation);
  WindowState current_state() const;

  GtkHost& host_;
  Bridge bridge_;
  std::filesystem::path state_file_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowState normal_;
  bool fullscreen_ = false;
  bool maximized_ = false;
  GdkMonitor* fullscreen_monitor_ = nullptr;  // compared only, never dereferenced
  gulong monitor_watch_ = 0;
  bool ready_seen_ = false;
};

}  // namespace varnel
