/*
 * Runs the program from start to end: it opens the display, yields to an instance already running,
 * builds the main window and its web view, and blocks in the GTK loop until something ends it.
 * Page calls arrive through the bridge as HostServices methods, which mostly trace the call and
 * pass the reply on to the service that answers it. Exit, restart and termination signals meet in
 * `end_`, which settles how the run ends, while end_loop() only stops the loop. Window state must
 * be saved before that, as run() destroys the windows once the loop returns.
 */
#include "gtk_host.hpp"

#include <glib-unix.h>

#include <iostream>

#include "assets.hpp"
#include "atomic_file.hpp"
#include "build_settings.hpp"
#include "bundled_fonts.hpp"
#include "page_phases.hpp"
#include "paths.hpp"

namespace varnel {

namespace {
// Not owned, and null unless a driver registers. The constant initial value is in place before any
// dynamic initialization, so a driver may register from a static constructor without being
// overwritten.
GtkTestDriver* g_test_driver = nullptr;
}  // namespace

// `config` is kept by reference and must outlive the host. The updater's settings are built from
// the member `hooks_`, since the parameter has been moved from by then; this relies on `hooks_`
// being declared before `updater_`.
GtkHost::GtkHost(const ConfigRecord& config, TestHooks hooks)
    : config_(config),
      hooks_(std::move(hooks)),
      notifier_(config.identity.product_name, config.identity.identifier),
      idle_inhibitor_(screen_saver_backend(config.identity.product_name, "ラウンドタイマー作動中")),
      updater_(updater_settings(config, hooks_),
               std::make_unique<SoupFetcher>("Varnel/" + config.identity.version,
                                             updater_settings(config, hooks_).timeout_seconds, hooks_.updater_ca_file),
               replace_program),
      bridge_(config, *this) {
  // Registration order is fixed: later services may rely on earlier ones.
  services_ = {"opener", "notifications", "process", "window-state", "updater"};
  window_state_file_ = config_dir(config.identity.identifier) / kWindowStateFile;
  theme_file_ = config_dir(config.identity.identifier) / kThemeFile;
  // Read before any window exists, so that the first paint can already have the remembered colour.
  theme_ = load_start_theme(theme_file_);
}

// After a full run these steps find nothing left to do. They matter when run() returned early, for
// example with a window but no web view. The queued close holds a bare pointer to this host, so it
// is removed first.
GtkHost::~GtkHost() {
  if (hall_closing_) g_source_remove(hall_closing_);
  hall_.reset();
  if (window_) gtk_widget_destroy(window_);
}

std::unique_ptr<Host> make_host(const ConfigRecord& config, TestHooks hooks) {
  return std::make_unique<GtkHost>(config, std::move(hooks));
}

void register_test_driver(GtkTestDriver* driver) { g_test_driver = driver; }
GtkTestDriver* registered_test_driver() { return g_test_driver; }

void GtkHost::trace(const std::string& line) const {
  // std::endl flushes, so each line is visible to a reader at once and is not lost if the process
  // dies.
  if (hooks_.trace) std::cout << line << std::endl;
}

void GtkHost::trace_phase(std::string_view name, double at_ms) const { trace(startup::phase_line(name, at_ms)); }

void GtkHost::end_loop() {
  if (app_) g_application_quit(G_APPLICATION(app_.get()));
}

void GtkHost::terminate() {
  trace("[terminate]");
  // Read before `end_` changes, since ending() would answer differently afterwards. If exit or
  // restart came first, the state has been saved already and is not written again. The loop is
  // stopped directly, without an idle step, as no page waits for an answer.
  const bool was_ending = ending();
  end_.terminate();
  if (!was_ending) save_window_state();
  end_loop();
}

namespace {
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // While a restart is under way the close is refused: the restart goes on.
  static_cast<GtkHost*>(data)->exit(0);
  // TRUE keeps GTK from destroying the window now; exit() still needs it to save the geometry, and
  // run() destroys it after the loop.
  return TRUE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  static_cast<GtkHost*>(data)->track_geometry();
  return FALSE;
}

gboolean on_signal(gint, GIOCondition, gpointer data) {
  // Emptied first, or the descriptor would stay readable and call this handler again and again.
  drain_termination_signals();
  static_cast<GtkHost*>(data)->terminate();
  // The watch stays until run() removes it by its id, so a second signal is still handled.
  return G_SOURCE_CONTINUE;
}

// Covers loads and in-page address changes (the router's forward) alike.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  static_cast<GtkHost*>(data)->trace(std::string("[uri] ") + webkit_web_view_get_uri(view));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  static_cast<GtkHost*>(data)->web_process_ended(static_cast<int>(reason));
}

}  // namespace

void GtkHost::remove_abandoned_work() const {
  const std::string removed = varnel::remove_abandoned_work(installed_executable(), window_state_file_.parent_path());
  if (!removed.empty()) trace(removed);
}

// Answers -1 when the display, the window or the web view cannot be had, 0 when another instance
// took over the launch, and otherwise the code that `end_` holds.
int GtkHost::run() {
  use_bundled_fonts();
  // Names first: the window system reads them when the display opens.
  g_set_prgname(config_.identity.identifier.c_str());
  g_set_application_name(config_.identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "[host] cannot open a display\n";
    return -1;
  }
  gdk_set_program_class(config_.identity.product_name.c_str());
  trace_phase("exec", hooks_.exec_ms);
  trace(std::string("[version] ") + build::kVersion);
  // A second launch stops here, before it cleans up leftovers or builds a window.
  if (hand_over_to_running_instance()) return 0;
  remove_abandoned_work();

  std::string registered = "[services]";
  for (const auto& name : services_) registered += " " + name;
  trace(registered);

  const auto& wc = config_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return -1;
  gtk_window_set_application(GTK_WINDOW(window_), app_.get());
  gtk_widget_set_name(window_, wc.label.c_str());
  gtk_window_set_role(GTK_WINDOW(window_), wc.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
  if (g_test_driver) g_test_driver->window_created(*this, window_);
  gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

  WindowState initial;
  initial.width = wc.width;
  initial.height = wc.height;
  // Without a usable saved state the configured width and height apply. They are set before the
  // window is shown, so it does not appear in one size and jump to another.
  auto saved = load_window_state(window_state_file_, wc.min_width, wc.min_height);
  apply_window_state(saved.value_or(initial), true);

  web_view_ = create_web_view();
  // The window already made is left to the destructor.
  if (!web_view_) return -1;
  install_navigation_policy(web_view_, *this);
  install_media_policy(web_view_, *this);
  g_signal_connect(web_view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  if (theme_) trace(std::string("[start-theme] ") + std::string(start_theme_name(*theme_)));
  // Applied before the load below, so the colour is there while the page is still blank.
  apply_start_theme();

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. A window
  // is mapped again after being hidden, so `shown_` keeps the phase to the first time.
  g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) {
                     auto* self = static_cast<GtkHost*>(d);
                     if (!self->shown_) self->trace_phase("window-shown", startup::wall_ms());
                     self->shown_ = true;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer d) {
                     auto* self = static_cast<GtkHost*>(d);
                     self->maximized_ = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                     self->fullscreen_ = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
                     // Left by the window manager: the geometry is the window's own again.
                     if (!self->fullscreen_ && (e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) {
                       // Done only on the event in which full screen ends. An unrelated state
                       // event that comes between the page's request and the actual change would
                       // otherwise wipe out the request.
                       self->page_fullscreen_ = false;
                     }
                     return FALSE;
                   }),
                   this);
  // Our own handler rather than GLib's: a signal that comes while the loop is ending is
  // still seen by the restart.
  const int signals = watch_termination_signals();
  // A negative descriptor means there is nothing to watch; 0 then marks that no source has to be
  // removed at the end.
  const guint signal_watch = signals >= 0 ? g_unix_fd_add(signals, G_IO_IN, on_signal, this) : 0;
  const guint crash_watch = g_test_driver && hooks_.crash_on_sigwinch ? g_test_driver->watch_crash_signal(*this) : 0;

  start_uri_ = page_uri(wc.initial_path);
  webkit_web_view_load_uri(web_view_, start_uri_.c_str());
  // Decoding the icon overlaps the web process's start, which the load above set going.
  set_window_icon(GTK_WINDOW(window_), *config_.assets);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));

  // Blocks until end_loop() quits the application.
  g_application_run(G_APPLICATION(app_.get()), 0, nullptr);

  // These sources hold a bare pointer to this host, so they go before anything is torn down.
  if (signal_watch) g_source_remove(signal_watch);
  if (crash_watch) g_source_remove(crash_watch);
  if (hall_closing_) g_source_remove(hall_closing_);
  hall_closing_ = 0;
  hall_.reset();  // closing the main window closes both
  gtk_widget_destroy(window_);
  // Both pointers are cleared, so the destructor does not destroy the window twice and later calls
  // see that there is none.
  window_ = nullptr;
  web_view_ = nullptr;
  // Given up before returning, so that the restarted program can become the running instance
  // instead of handing over to this one.
  if (restart_requested()) release_instance();
  return end_.exit_code();
}

void GtkHost::wake_lock(bool held, Reply reply) {
  trace(held ? "[wake] hold" : "[wake] release");
  idle_inhibitor_.set(held, std::move(reply));
}

void GtkHost::open_url(const std::string& url, Reply reply) {
  trace("[open] " + url);
  opener_.open(url, std::move(reply));
}

void GtkHost::notify(const NotificationRequest& request, Reply reply) { notifier_.show(request, std::move(reply)); }

// Used by the page and by the window's close button. A call that loses to an earlier exit or
// restart does nothing, not even save.
void GtkHost::exit(int code) {
  // The first of exit and restart wins.
  if (!end_.request_exit(code)) return;
  save_window_state();
  // As with restart: the page's answer leaves before the loop ends.
  g_idle_add(
      [](gpointer d) {
        static_cast<GtkHost*>(d)->end_loop();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkHost::restart(Reply reply) {
  if (!end_.request_restart()) return reply.fail("the program is already ending");
  trace("[restart]");
  // Saved while the window still exists; a termination signal arriving after this does not save
  // again.
  save_window_state();
  reply.ok(nullptr);
  // Let the answer leave before the loop ends.
  g_idle_add(
      [](gpointer d) {
        static_cast<GtkHost*>(d)->end_loop();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkHost::update_check(Reply reply) {
  trace("[updater] updater.check");
  updater_.check(std::move(reply));
}

// One method serves two page commands; the trace names which of them was called.
void GtkHost::update_download(const std::optional<std::string>& version, bool then_install, Reply reply) {
  trace(then_install ? "[updater] updater.download_and_install" : "[updater] updater.download");
  updater_.download(version, then_install, std::move(reply));
}

void GtkHost::update_install(const std::optional<std::string>& version, Reply reply) {
  trace("[updater] updater.install");
  updater_.install(version, std::move(reply));
}

void GtkHost::on_event(const std::string& name, const nlohmann::json& payload) {
  if (name == kThemeEvent) {
    const auto theme = start_theme_from_event(payload);
    // An unreadable payload and a repeat of the current theme both end here, so a page that
    // reports the same theme at every load causes no write.
    if (!theme || theme == theme_) return;
    theme_ = theme;
    // A failed write is only logged: the new theme still holds for this run, but the next start
    // will not know it.
    if (!save_start_theme(theme_file_, *theme)) std::cerr << "[host] theme not remembered\n";
    trace(std::string("[theme] ") + std::string(start_theme_name(*theme)));
    // Behind the page from now on too: a reload starts in the same colour.
    apply_start_theme();
    return;
  }
  if (name == "ready") trace("[event] ready");  // every load, reloads included
  // Start-up is measured once. The first "ready" prints the phases and calls the test driver; one
  // that follows a reload leaves only the event line above.
  if (name != "ready" || ready_seen_) return;
  ready_seen_ = true;
  trace_phase("ready", startup::wall_ms());
  // Shows how many files the page needed before it could report itself ready.
  trace("[requests-before-ready] " + std::to_string(served_));
  trace("[ready]");
  if (hooks_.trace && web_view_) startup::print_page_phases(web_view_);
  if (g_test_driver && web_view_) g_test_driver->page_ready(*this, web_view_);
}

}  // namespace varnel
