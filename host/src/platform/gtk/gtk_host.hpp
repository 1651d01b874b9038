#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.hpp"
#include "config.hpp"
#include "crash_reload.hpp"
#include "glib_handles.hpp"
#include "gtk_file_dialogs.hpp"
#include "gtk_hall_window.hpp"
#include "host.hpp"
#include "linux_process.hpp"
#include "paths.hpp"
#include "services/idle_inhibit.hpp"
#include "services/notifications.hpp"
#include "services/opener.hpp"
#include "services/soup_fetcher.hpp"
#include "services/update_flow.hpp"
#include "services/venue_service.hpp"
#include "services/window_state.hpp"
#include "start_theme.hpp"
#include "startup_trace.hpp"

namespace varnel {

class GtkHost;

// What only the test build does to the window and the page (printing the faces of the title,
// running a script once the page is ready, crashing the web processes on a signal). The test
// build links one in; the shipped program has none.
class GtkTestDriver {
 public:
  virtual ~GtkTestDriver() = default;
  virtual void window_created(GtkHost& host, GtkWidget* window) = 0;
  virtual void page_ready(GtkHost& host, WebKitWebView* view) = 0;
  virtual void hall_ready(GtkHost& host, WebKitWebView* view) = 0;
  virtual void content_created(GtkHost& host, WebKitUserContentManager* content) = 0;
  // Answers a source to remove when the loop ends, or 0.
  virtual unsigned watch_crash_signal(GtkHost& host) = 0;
};
// Called once, before main(), by the test build's driver.
void register_test_driver(GtkTestDriver* driver);
GtkTestDriver* registered_test_driver();

// The window, the web view and the native services on GTK 3 + WebKitGTK.
class GtkHost final : public Host, public HostServices {
 public:
  GtkHost(const ConfigRecord& config, TestHooks hooks);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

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
    files_.save(kind, suggested_name, std::move(bytes), std::move(reply));
  }
  void open_file(const FileKindInfo& kind, Reply reply) override { files_.open(kind, std::move(reply)); }
  void venue_host(Reply reply) override { venue().host(std::move(reply)); }
  void venue_stop(Reply reply) override { venue().stop(std::move(reply)); }
  void venue_devices(Reply reply) override { venue().devices(std::move(reply)); }
  void venue_nearby(Reply reply) override { venue().nearby(std::move(reply)); }
  void venue_approve(const venue::Fingerprint& device, venue::Role role, Reply reply) override {
    venue().approve(device, role, std::move(reply));
  }
  void venue_revoke(const venue::Fingerprint& device, Reply reply) override {
    venue().revoke(device, std::move(reply));
  }
  void venue_join(const venue::JoinCode& code, Reply reply) override { venue().join(code, std::move(reply)); }
  void venue_leave(Reply reply) override { venue().leave(std::move(reply)); }
  void venue_send(std::vector<std::uint8_t> frame, std::optional<venue::ConnectionId> to, Reply reply) override {
    venue().send(std::move(frame), to, std::move(reply));
  }
  void venue_receive(Reply reply) override { venue().receive(std::move(reply)); }

  // Used by the platform pieces.
  const ConfigRecord& config() const { return config_; }
  Bridge& bridge() { return bridge_; }
  const TestHooks& hooks() const { return hooks_; }
  void trace(const std::string& line) const;
  // Start-up phases, each printed once by a tracing build.
  void trace_phase(std::string_view name, double at_ms) const;
  void request_served() {
    if (served_ == 0) trace_phase("first-request-served", startup::wall_ms());
    ++served_;
  }
  // A new document in the window: whatever the last one held is let go.
  void document_committed() {
    idle_inhibitor_.drop();
    // A page that asked for full screen is gone; the new one starts in the window it had.
    if (page_fullscreen_) set_fullscreen(false);
  }
  // The hall window goes once the current event is handled (it may be its own page's call).
  void close_hall_later();
  // The page's address for a path of the interface (the development server's in a development build).
  std::string page_uri(const std::string& path) const;
  // The remembered theme's background, for windows before their first paint.
  std::optional<GdkRGBA> start_background() const;
  // Where the main window is on the screen, when it is shown.
  std::optional<ScreenArea> main_window_area() const;
  // A termination signal: ends the run, even one that is restarting.
  void terminate();
  // The second launch of the program asked this one to come to the front.
  void activate();
  void track_geometry();
  // The web process ended without being asked: reload, or show the crash page past the limit.
  void web_process_ended(int reason);

 private:
  void use_bundled_fonts();
  void apply_start_theme();
  void show_crash_page();
  WebKitWebView* create_web_view();
  void apply_window_state(const WindowState& state, bool at_creation);
  WindowState current_window_state() const;
  bool hand_over_to_running_instance();
  void release_instance();
  void remove_abandoned_work() const;
  void end_loop();

  const ConfigRecord& config_;
  TestHooks hooks_;
  std::vector<std::string> services_;
  Opener opener_;
  Notifier notifier_;
  IdleInhibitor idle_inhibitor_;
  UpdateFlow updater_;
  Bridge bridge_;
  std::filesystem::path window_state_file_;
  std::filesystem::path theme_file_;
  std::optional<StartTheme> theme_;  // the page's last theme, as remembered
  CrashReloadLimit crashes_;
  std::string start_uri_;
  GObjectPtr<GtkCssProvider> theme_css_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  WindowState normal_;  // last size and position while neither maximized nor full screen
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool page_fullscreen_ = false;  // full screen by the page's request: not saved, normal_ kept
  GObjectPtr<GtkApplication> app_;
  int instance_lock_ = -1;
  bool on_bus_ = false;  // the application's name is ours on the session bus
  EndOfRun end_;
  bool ready_seen_ = false;
  int served_ = 0;  // files served, for the start-up trace
  bool shown_ = false;
  std::unique_ptr<GtkHallWindow> hall_;
  GtkFileDialogs files_{[this] { return window_ ? GTK_WINDOW(window_) : nullptr; }};
  // Made on first use: a program that never joins a session reads and starts nothing for it.
  std::unique_ptr<VenueService> venue_;
  VenueService& venue() {
    if (!venue_) venue_ = std::make_unique<VenueService>(config_dir(config_.identity.identifier) / "venue");
    return *venue_;
  }
  guint hall_closing_ = 0;
};

// Pieces of the host kept in files of their own.
std::vector<Monitor> current_monitors(size_t& primary);
// A window's size and place from a state: as it is created (the default size, or centred without a
// position), or later (out of maximized and full screen first).
void place_window(GtkWindow* window, const WindowState& state, bool at_creation);
// The size and place a window has now, as its normal geometry.
void read_normal_geometry(GtkWindow* window, WindowState& normal);
WindowFacts read_window_facts(GtkWidget* window, bool maximized, bool fullscreen, WindowFact wanted);
void set_window_icon(GtkWindow* window, const AssetTable& assets);
void register_private_scheme(WebKitWebContext* context, GtkHost& host);
void install_bridge(WebKitUserContentManager* manager, const ConfigRecord& config, Bridge& bridge);
void keep_page_timers_on_time(WebKitSettings* settings);
void choose_drawing_mode(WebKitSettings* settings);
void install_navigation_policy(WebKitWebView* view, GtkHost& host);
// Camera requests answered by the host: the interface's page gets video, nothing else does.
void install_media_policy(WebKitWebView* view, GtkHost& host);
// Every download the web view starts is cancelled and logged.
void install_download_policy(WebKitWebView* view, GtkHost& host);
// Frames get no clipboard: no API, no copy, cut or paste command, no clipboard events.
void install_frame_clipboard_guard(WebKitWebView* view, GtkHost& host);

}  // namespace varnel
