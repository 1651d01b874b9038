// The hall window and the host's side of it: opened by the page, placed on the monitor that does
// not hold the main window, remembered apart from the main window, closed alone.
#include "gtk_hall_window.hpp"

#include <iostream>

#include "gtk_host.hpp"
#include "paths.hpp"

namespace varnel {

namespace {
constexpr const char* kHallPath = "/hall";

// Returning TRUE stops GTK from destroying the window itself. The GtkHallWindow still holds the
// pointer, so the host drops the whole object later from an idle callback. That is why `data` is
// the host here, while the handlers below get the hall window.
gboolean on_hall_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkHost*>(data)->close_hall_later();
  return TRUE;
}

// FALSE lets GTK go on with its own handling of the event; this handler only watches.
gboolean on_hall_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  static_cast<GtkHallWindow*>(data)->track_geometry();
  return FALSE;
}

gboolean on_hall_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<GtkHallWindow*>(data)->state_changed(event);
  return FALSE;
}

void on_monitor_removed(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
  static_cast<GtkHallWindow*>(data)->monitor_removed(monitor);
}
}  // namespace

// The order matters: the bridge goes into the content manager before the view is made from it, the
// policies are in place before the first load, and size and place are applied before the window is
// shown.
GtkHallWindow::GtkHallWindow(GtkHost& host, WebKitWebView* related)
    : host_(host),
      bridge_(host.config(), *this),
      state_file_(config_dir(host.config().identity.identifier) / kHallWindowStateFile) {
  const auto& config = host.config();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "hall");
  gtk_window_set_role(GTK_WINDOW(window_), "hall");
  gtk_window_set_title(GTK_WINDOW(window_), (config.window.title + " 大画面").c_str());
  GdkGeometry hints{};
  hints.min_width = kHallMinWidth;
  hints.min_height = kHallMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_window_icon(GTK_WINDOW(window_), *config.assets);

  // Its own content manager, so that its calls reach this window's bridge; the same script world,
  // the same origin rule.
  const auto content = adopt_object(webkit_user_content_manager_new());
  // `bridge_` is a member, so it is still alive when the destructor's body destroys the view that
  // calls it.
  install_bridge(content.get(), config, bridge_);
  if (GtkTestDriver* driver = registered_test_driver()) driver->content_created(host, content.get());
  // Related: the same web process and storage as the main view, so the two pages talk directly.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                       content.get(), "settings", webkit_web_view_get_settings(related), nullptr));
  install_navigation_policy(view_, host);
  install_media_policy(view_, host);
  // Without a remembered theme the view keeps its default background.
  if (const auto bg = host.start_background()) webkit_web_view_set_background_color(view_, &*bg);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_hall_delete), &host);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_hall_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_hall_state), this);
  if (GdkDisplay* display = gdk_display_get_default()) {
    // The display outlives this window, so the handler's id is kept for the destructor to
    // disconnect. The handlers on `window_` go with the widget and need no such record.
    monitor_watch_ = g_signal_connect(display, "monitor-removed", G_CALLBACK(on_monitor_removed), this);
  }

  size_t primary = 0;
  const auto monitors = current_monitors(primary);
  // Placement is worked out from the monitors present now, the main window's area (none when it is
  // hidden) and the saved state (none when nothing usable was stored).
  const auto placement = place_hall(monitors, primary, host.main_window_area(),
                                    load_window_state(state_file_, kHallMinWidth, kHallMinHeight));
  apply(placement, true);
  const std::string uri = host.page_uri(kHallPath);
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show_all(window_);
  // Keys go to the page from the start, as in the main window.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  host.trace("[hall] opened " + std::to_string(monitors.size()) + " monitors" +
             (placement.fullscreen_on ? ", full screen on " + std::to_string(*placement.fullscreen_on) : ""));
}

// The state is saved before the window is destroyed, because save_state() reads the geometry from
// the live window. The monitor handler goes first, so that no later signal reaches a dead object.
GtkHallWindow::~GtkHallWindow() {
  if (monitor_watch_) g_signal_handler_disconnect(gdk_display_get_default(), monitor_watch_);
  save_state();
  if (window_) gtk_widget_destroy(window_);
  host_.trace("[hall] closed");
}

void GtkHallWindow::present() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}

// Shared by opening, restoring and losing a monitor. `fullscreen_` is not set here: it follows
// when the window manager reports the change to state_changed(). `normal_` also takes over the
// flags in the placement's state, but current_state() replaces those with the live ones.
void GtkHallWindow::apply(const HallPlacement& placement, bool at_creation) {
  auto* window = GTK_WINDOW(window_);
  place_window(window, placement.state, at_creation);
  normal_ = placement.state;
  if (placement.fullscreen_on) {
    gtk_window_fullscreen_on_monitor(window, gtk_window_get_screen(window), static_cast<int>(*placement.fullscreen_on));
  }
}

void GtkHallWindow::track_geometry() {
  // While the window is full screen or maximized its size is the monitor's, not its own. A window
  // of 1280 by 720 that fills a monitor of 1920 by 1080 thus keeps 1280 by 720 in `normal_` to
  // come back to.
  if (!window_ || fullscreen_ || maximized_) return;
  read_normal_geometry(GTK_WINDOW(window_), normal_);
}

// Takes both flags from what the window manager reports, so they are right even when the user, not
// the page, made the change.
void GtkHallWindow::state_changed(GdkEventWindowState* event) {
  maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  const bool was = fullscreen_;
  fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  // The monitor is noted only on the step from off to on. Other state events, such as a change of
  // focus, leave it as it was.
  if (fullscreen_ && !was) {
    GdkWindow* w = gtk_widget_get_window(window_);
    fullscreen_monitor_ = w ? gdk_display_get_monitor_at_window(gdk_display_get_default(), w) : nullptr;
  }
  if (!fullscreen_) fullscreen_monitor_ = nullptr;
  if (was != fullscreen_) host_.trace(std::string("[hall] fullscreen ") + (fullscreen_ ? "on" : "off"));
}

void GtkHallWindow::monitor_removed(GdkMonitor* monitor) {
  size_t primary = 0;
  const auto monitors = current_monitors(primary);
  // True only if the window was full screen on the very monitor that went. Losing another monitor
  // still passes through hall_after_monitor_loss(), with `gone` false, and an empty answer leaves
  // the window where it is.
  const bool gone = fullscreen_ && fullscreen_monitor_ == monitor;
  const auto placement = hall_after_monitor_loss(normal_, gone, monitors, primary);
  if (!placement) return;
  host_.trace("[hall] monitor gone: back on the remaining monitors");
  // Forgotten at once, since the monitor object may not outlive its removal.
  fullscreen_monitor_ = nullptr;
  apply(*placement, false);
}

// Joins the last normal geometry with the live flags, so a window saved in full screen also
// remembers the size it has outside it.
WindowState GtkHallWindow::current_state() const {
  WindowState s = normal_;
  s.maximized = maximized_;
  s.fullscreen = fullscreen_;
  return s;
}

bool GtkHallWindow::save_state() {
  if (!window_) return false;
  // Picks up the present geometry first; in full screen or maximized this changes nothing and the
  // earlier one is saved.
  track_geometry();
  return varnel::save_window_state(state_file_, current_state());
}

bool GtkHallWindow::restore_window_state() {
  size_t primary = 0;
  const auto monitors = current_monitors(primary);
  const auto saved = load_window_state(state_file_, kHallMinWidth, kHallMinHeight);
  // Nothing usable stored: the window is left untouched and the caller hears false.
  if (!saved) return false;
  // The saved state goes through place_hall() again, as at opening, because the monitors may have
  // changed since it was written.
  apply(place_hall(monitors, primary, host_.main_window_area(), saved), false);
  return true;
}

// In this window full screen is its lasting state, remembered with its place.
bool GtkHallWindow::set_fullscreen(bool on) {
  if (!window_) return false;
  auto* window = GTK_WINDOW(window_);
  if (on) {
    if (fullscreen_) return true;
    // The last chance to read the normal geometry before full screen replaces it.
    track_geometry();
    gtk_window_fullscreen(window);
  } else {
    // Leaving full screen means going back to `normal_`. As with entering, true says that the
    // change was asked for; `fullscreen_` turns when the state event arrives.
    place_window(window, normal_, false);
  }
  return true;
}

std::optional<WindowFacts> GtkHallWindow::window_facts(WindowFact wanted) {
  if (!window_) return std::nullopt;
  return read_window_facts(window_, maximized_, fullscreen_, wanted);
}

// The page asking is in the hall window itself, so there is nothing to create, only to bring
// forward.
void GtkHallWindow::open_hall(Reply reply) {
  present();
  reply.ok(nullptr);
}

void GtkHallWindow::close_hall(Reply reply) {
  // Answered before the close is scheduled: the close destroys this object together with the
  // bridge and the view that carry the reply.
  reply.ok(nullptr);
  host_.close_hall_later();
}

void GtkHallWindow::open_url(const std::string& url, Reply reply) { host_.open_url(url, std::move(reply)); }

// Other events from this page, a theme change included, are ignored. Each load traces its "ready",
// but the test driver is called for the first one only.
void GtkHallWindow::on_event(const std::string& name, const nlohmann::json&) {
  if (name != "ready") return;
  host_.trace("[hall] ready");
  if (ready_seen_) return;
  ready_seen_ = true;
  if (GtkTestDriver* driver = registered_test_driver()) driver->hall_ready(host_, view_);
}

// The host's side.

void GtkHost::open_hall(Reply reply) {
  if (!window_ || !web_view_ || ending()) return reply.fail("the program has no main window");
  // A close still waiting in the idle queue is called off, so closing and reopening in quick
  // succession keeps the same window and page instead of losing them a moment later.
  if (hall_closing_) {
    g_source_remove(hall_closing_);
    hall_closing_ = 0;
  }
  if (!hall_) {
    hall_ = std::make_unique<GtkHallWindow>(*this, web_view_);
    if (!hall_->created()) {
      hall_.reset();
      return reply.fail("the hall window could not be created");
    }
  }
  // Reached for a new and for an existing hall alike, so a second call never makes a second
  // window.
  hall_->present();
  reply.ok(nullptr);
}

// Succeeds even when no hall is open; close_hall_later() then does nothing.
void GtkHost::close_hall(Reply reply) {
  reply.ok(nullptr);
  close_hall_later();
}

void GtkHost::close_hall_later() {
  // At most one close is queued at a time, so the single id in `hall_closing_` is enough to cancel
  // it.
  if (!hall_ || hall_closing_) return;
  hall_closing_ = g_idle_add(
      [](gpointer d) {
        auto* self = static_cast<GtkHost*>(d);
        // Cleared before the reset, because this source ends with the callback and its id must not
        // be removed again. The reset runs the destructor, which saves the hall's state.
        self->hall_closing_ = 0;
        self->hall_.reset();
        return G_SOURCE_REMOVE;
      },
      this);
}

std::string GtkHost::page_uri(const std::string& path) const {
  // The two parts are joined as they stand, so `path` has to bring its own leading slash, as
  // "/hall" does.
  return (config_.dev_server_url.empty() ? config_.origin() : config_.dev_server_url) + path;
}

std::optional<GdkRGBA> GtkHost::start_background() const {
  if (!theme_) return std::nullopt;
  const Rgb bg = start_theme_background(*theme_);
  return GdkRGBA{bg.red, bg.green, bg.blue, 1.0};
}

std::optional<ScreenArea> GtkHost::main_window_area() const {
  // A hidden or destroyed main window has no area; callers must cope with none.
  if (!window_ || !gtk_widget_get_visible(window_)) return std::nullopt;
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return ScreenArea{x, y, w, h};
}

}  // namespace varnel
