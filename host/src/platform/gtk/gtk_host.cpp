#include "gtk_host.hpp"

#include <glib-unix.h>
#include <jsc/jsc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "assets.hpp"
#include "atomic_file.hpp"
#include "build_settings.hpp"
#include "bundled_fonts.hpp"
#include "page_phases.hpp"
#include "paths.hpp"

namespace varnel {

namespace {
UpdaterSettings updater_settings(const ConfigRecord& config, const TestHooks& hooks) {
  UpdaterSettings settings{config.updater.endpoints.empty() ? "" : config.updater.endpoints.front(),
                           config.updater.pubkey, config.identity.version, installed_executable(),
                           hooks.updater_ca_file};
  if (hooks.updater_time_limit) {
    settings.timeout_seconds = settings.manifest_deadline_seconds = hooks.updater_time_limit;
  }
  return settings;
}
}  // namespace

GtkHost::GtkHost(const ConfigRecord& config, TestHooks hooks)
    : config_(config),
      hooks_(std::move(hooks)),
      notifier_(config.identity.product_name, config.identity.identifier),
      idle_inhibitor_(screen_saver_backend(config.identity.product_name, "ラウンドタイマー作動中")),
      updater_(updater_settings(config, hooks_)),
      bridge_(config, *this) {
  // Registration order is fixed: later services may rely on earlier ones.
  services_ = {"opener", "notifications", "process", "window-state", "updater"};
  window_state_file_ = config_dir(config.identity.identifier) / kWindowStateFile;
  theme_file_ = config_dir(config.identity.identifier) / kThemeFile;
  theme_ = load_start_theme(theme_file_);
}

GtkHost::~GtkHost() {
  if (window_) gtk_widget_destroy(window_);
  if (app_) g_object_unref(app_);
  if (theme_css_) g_object_unref(theme_css_);
}

void GtkHost::trace(const std::string& line) const {
  if (hooks_.trace) std::cout << line << std::endl;
}

void GtkHost::trace_phase(std::string_view name, double at_ms) const { trace(startup::phase_line(name, at_ms)); }

void GtkHost::end_loop() {
  if (app_) g_application_quit(G_APPLICATION(app_));
}

void GtkHost::terminate() {
  trace("[terminate]");
  const bool was_ending = ending();
  end_.terminate();
  if (!was_ending) save_window_state();
  end_loop();
}

void GtkHost::activate() {
  trace("[activate]");
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}

// A second launch hands over to the running program (which comes to the front) and ends.
// Uniqueness comes from the application's name on the session bus; the lock file in the data
// folder covers a program started without one.
bool GtkHost::hand_over_to_running_instance() {
  const auto& id = config_.identity.identifier;
  // An identifier GLib does not take gives an application without a name: the lock alone guards.
  app_ = gtk_application_new(g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app_, "activate",
                   G_CALLBACK(+[](GApplication*, gpointer d) { static_cast<GtkHost*>(d)->activate(); }), this);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    std::cerr << "[host] not registered on the session bus: " << (error ? error->message : "unknown") << "\n";
    g_clear_error(&error);
  } else if (!g_application_get_is_remote(G_APPLICATION(app_))) {
    on_bus_ = g_application_get_dbus_connection(G_APPLICATION(app_)) != nullptr;
  } else {
    g_application_activate(G_APPLICATION(app_));
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    trace("[instance] handed over");
    return true;
  }
  instance_lock_ = lock_instance(data_dir(id) / "instance.lock");
  if (instance_lock_ == -1) {
    std::cerr << "[host] " << config_.identity.product_name << " is already running\n";
    trace("[instance] already running");
    return true;
  }
  return false;
}

// Before a restart: the new program must find the name free, not this one on its way out.
// The application gives the name up when its loop ends, without waiting for the bus; a call
// on the same connection that is answered comes after it.
void GtkHost::release_instance() {
  if (!on_bus_) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariant* result =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", config_.identity.identifier.c_str()),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (result) g_variant_unref(result);
  g_object_unref(bus);
}

namespace {
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // While a restart is under way the close is refused: the restart goes on.
  static_cast<GtkHost*>(data)->exit(0);
  return TRUE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  static_cast<GtkHost*>(data)->track_geometry();
  return FALSE;
}

gboolean on_signal(gint, GIOCondition, gpointer data) {
  drain_termination_signals();
  static_cast<GtkHost*>(data)->terminate();
  return G_SOURCE_CONTINUE;
}

// Covers loads and in-page address changes (the router's forward) alike.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  static_cast<GtkHost*>(data)->trace(std::string("[uri] ") + webkit_web_view_get_uri(view));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  static_cast<GtkHost*>(data)->web_process_ended(static_cast<int>(reason));
}

// Test build only: which faces GTK draws `text` with, and how many glyphs it has none for.
std::string describe_faces(GtkWidget* widget, const std::string& text) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
  std::string out = "unknown=" + std::to_string(pango_layout_get_unknown_glyphs_count(layout)) + " faces=";
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  bool first = true;
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    if (!run) continue;
    PangoFontDescription* face = pango_font_describe(run->item->analysis.font);
    const char* family = pango_font_description_get_family(face);
    out += std::string(first ? "" : ",") + (family ? family : "?");
    first = false;
    pango_font_description_free(face);
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  g_object_unref(layout);
  return out;
}

double monotonic_seconds() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

// Test build only: every web process of ours ends as a crashed one does (SIGKILL leaves no core
// file to wait for), and the view reports it as a crash.
gboolean crash_web_processes(gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  const std::string parent = std::to_string(getpid());
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (!proc) return G_SOURCE_CONTINUE;
  while (const char* name = g_dir_read_name(proc)) {
    std::ifstream in(std::string("/proc/") + name + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (comm) state ppid ...": comm may hold spaces, so read from its closing parenthesis.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent && stat.compare(open + 1, close - open - 1, "WebKitWebProces") == 0) {
      host->trace(std::string("[web-process] crashing ") + name);
      ::kill(static_cast<pid_t>(std::atoi(name)), SIGKILL);
    }
  }
  g_dir_close(proc);
  return G_SOURCE_CONTINUE;
}
}  // namespace

// A crashed web process takes the page with it; the tools' state is stored, so reload, unless it
// keeps crashing.
void GtkHost::web_process_ended(int reason) {
  trace("[web-process] terminated " + std::to_string(reason));
  if (!web_view_ || ending()) return;
  if (crashes_.reload_after_crash(monotonic_seconds())) {
    std::cerr << "[host] web process ended unexpectedly; reloading the interface\n";
    webkit_web_view_reload(web_view_);
    return;
  }
  std::cerr << "[host] web process keeps ending; showing the crash page instead of reloading\n";
  show_crash_page();
}

void GtkHost::show_crash_page() {
  trace("[web-process] crash page");
  const bool dark = theme_ == StartTheme::Dark;
  // No script: the button is a form that loads the interface's start page again.
  const std::string html =
      std::string("<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>") + config_.window.title +
      "</title><style>body{font-family:sans-serif;margin:0;min-height:100vh;display:flex;align-items:center;"
      "justify-content:center;background:" +
      (dark ? "#091112;color:#e8eeee" : "#f7fbfb;color:#1a2224") +
      "}main{max-width:32em;padding:2em;text-align:center;line-height:1.7}"
      "button{font:inherit;padding:.5em 1.5em;margin-top:1em}</style></head><body><main>"
      "<h1 style=\"font-size:1.25em\">画面を表示できません</h1>"
      "<p>画面の処理が短い間に続けて異常終了したため、自動での再読み込みを止めました。"
      "入力済みの内容は保存されています。</p>"
      "<form method=\"get\" action=\"" +
      start_uri_ + "\"><button type=\"submit\" autofocus>再読み込み</button></form></main></body></html>";
  webkit_web_view_load_alternate_html(web_view_, html.c_str(), start_uri_.c_str(), nullptr);
}

namespace {
// The product mark from the packed table; without an SVG loader the window keeps the default icon.
void set_window_icon(GtkWindow* window, const AssetTable& assets) {
  const AssetRecord* record = assets.find("/icons/favicon.svg");
  auto bytes = record ? assets.contents(*record) : std::nullopt;
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
  if (!loader) return;
  gdk_pixbuf_loader_set_size(loader, 256, 256);
  const bool ok =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr);
  if (ok) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  }
  g_object_unref(loader);
}
}  // namespace

WebKitWebView* GtkHost::create_web_view() {
  const auto& id = config_.identity.identifier;
  const auto data = data_dir(id) / "webview";
  const auto cache = cache_dir(id) / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!context) return nullptr;
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_private_scheme(context, *this);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, *this);
  if (!hooks_.init_script_file.empty()) {
    std::ifstream in(hooks_.init_script_file);
    std::stringstream body;
    body << in.rdbuf();
    WebKitUserScript* init = webkit_user_script_new(body.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, init);
    webkit_user_script_unref(init);
  }

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", config_.dev_server_url.empty() ? FALSE : TRUE,
      "javascript-can-open-windows-automatically", FALSE, "javascript-can-access-clipboard", FALSE,
      "enable-media-stream", TRUE, "enable-write-console-messages-to-stdout", hooks_.trace ? TRUE : FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE, nullptr);
  keep_page_timers_on_time(settings);
  choose_drawing_mode(settings);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  return view;
}

// The packed Japanese face, made visible to fontconfig for this process and the web processes
// it starts (they inherit the environment); done before GTK or fontconfig read anything.
void GtkHost::use_bundled_fonts() {
  const auto root = cache_dir(config_.identity.identifier) / "fonts";
  // A restarted program inherits our own configuration: include the system's, not ours again.
  if (const char* current = std::getenv("FONTCONFIG_FILE");
      current && std::string_view(current).starts_with(root.string() + "/")) {
    g_unsetenv("FONTCONFIG_FILE");
  }
  const auto system_config = system_fontconfig_file(std::getenv("FONTCONFIG_FILE"), std::getenv("FONTCONFIG_PATH"));
  const FontSetup setup = prepare_bundled_fonts(*config_.assets, root, config_.identity.version, system_config);
  if (setup.config_file.empty()) {
    std::cerr << "[host] bundled faces not available: " << setup.error << "\n";
    return;
  }
  g_setenv("FONTCONFIG_FILE", setup.config_file.c_str(), TRUE);
  trace(std::string("[fonts] ") + (setup.extracted ? "extracted " : "reused ") + setup.config_file.string());
}

// The remembered theme's background on the window and the web view, so that neither shows
// another colour before the page's first paint.
void GtkHost::apply_start_theme() {
  if (!theme_ || !window_ || !web_view_) return;
  const Rgb bg = start_theme_background(*theme_);
  const GdkRGBA rgba{bg.red, bg.green, bg.blue, 1.0};
  webkit_web_view_set_background_color(web_view_, &rgba);
  gchar* color = gdk_rgba_to_string(&rgba);
  const std::string css = std::string("window { background-color: ") + color + "; }";
  g_free(color);
  if (!theme_css_) {
    theme_css_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(theme_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_css_provider_load_from_data(theme_css_, css.c_str(), -1, nullptr);
}

// What a killed run left half-written: its download beside the program, its temporary copies of
// the settings files. Files a running program holds are kept.
void GtkHost::remove_abandoned_work() const {
  const auto& exe = installed_executable();
  const size_t downloads = remove_abandoned_files(
      exe.parent_path(), [&](std::string_view name) { return is_download_file_name(name, exe); });
  const size_t settings = remove_abandoned_files(window_state_file_.parent_path(), is_atomic_temp_name);
  if (downloads + settings) {
    trace("[abandoned] removed " + std::to_string(downloads) + " downloads, " + std::to_string(settings) +
          " temporary files");
  }
}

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
  if (hand_over_to_running_instance()) return 0;
  remove_abandoned_work();

  std::string registered = "[services]";
  for (const auto& name : services_) registered += " " + name;
  trace(registered);

  const auto& wc = config_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return -1;
  gtk_window_set_application(GTK_WINDOW(window_), app_);
  gtk_widget_set_name(window_, wc.label.c_str());
  gtk_window_set_role(GTK_WINDOW(window_), wc.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
  if (hooks_.trace) trace("[fonts] title " + describe_faces(window_, wc.title));
  gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

  WindowState initial;
  initial.width = wc.width;
  initial.height = wc.height;
  auto saved = load_window_state(window_state_file_, wc.min_width, wc.min_height);
  apply_window_state(saved.value_or(initial), true);

  web_view_ = create_web_view();
  if (!web_view_) return -1;
  install_navigation_policy(web_view_, *this);
  install_media_policy(web_view_, *this);
  g_signal_connect(web_view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  if (theme_) trace(std::string("[start-theme] ") + std::string(start_theme_name(*theme_)));
  apply_start_theme();

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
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
                       self->page_fullscreen_ = false;
                     }
                     return FALSE;
                   }),
                   this);
  // Our own handler rather than GLib's: a signal that comes while the loop is ending is
  // still seen by the restart.
  const int signals = watch_termination_signals();
  const guint signal_watch = signals >= 0 ? g_unix_fd_add(signals, G_IO_IN, on_signal, this) : 0;
  const guint crash_watch = hooks_.crash_on_sigusr1 ? g_unix_signal_add(SIGUSR1, crash_web_processes, this) : 0;

  start_uri_ =
      config_.dev_server_url.empty() ? config_.origin() + wc.initial_path : config_.dev_server_url + wc.initial_path;
  webkit_web_view_load_uri(web_view_, start_uri_.c_str());
  // Decoding the icon overlaps the web process's start, which the load above set going.
  set_window_icon(GTK_WINDOW(window_), *config_.assets);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));

  g_application_run(G_APPLICATION(app_), 0, nullptr);

  if (signal_watch) g_source_remove(signal_watch);
  if (crash_watch) g_source_remove(crash_watch);
  gtk_widget_destroy(window_);
  window_ = nullptr;
  web_view_ = nullptr;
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

std::optional<WindowFacts> GtkHost::window_facts() {
  if (!window_) return std::nullopt;
  auto* w = GTK_WINDOW(window_);
  WindowFacts facts;
  facts.title = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
  gtk_window_get_size(w, &facts.width, &facts.height);
  gtk_window_get_position(w, &facts.x, &facts.y);
  facts.maximized = maximized_;
  facts.fullscreen = fullscreen_;
  facts.visible = gtk_widget_get_visible(window_);
  facts.decorated = gtk_window_get_decorated(w);
  facts.scale_factor = gtk_widget_get_scale_factor(window_);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  facts.dark = dark;
  return facts;
}

void GtkHost::update_check(Reply reply) {
  trace("[updater] updater.check");
  updater_.check(std::move(reply));
}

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
    if (!theme || theme == theme_) return;
    theme_ = theme;
    if (!save_start_theme(theme_file_, *theme)) std::cerr << "[host] theme not remembered\n";
    trace(std::string("[theme] ") + std::string(start_theme_name(*theme)));
    // Behind the page from now on too: a reload starts in the same colour.
    apply_start_theme();
    return;
  }
  if (name == "ready") trace("[event] ready");  // every load, reloads included
  if (name != "ready" || ready_seen_) return;
  ready_seen_ = true;
  trace_phase("ready", startup::wall_ms());
  trace("[requests-before-ready] " + std::to_string(served_));
  trace("[ready]");
  if (hooks_.trace && web_view_) startup::print_page_phases(web_view_);
  if (hooks_.eval_script_file.empty() || !web_view_) return;
  std::ifstream in(hooks_.eval_script_file);
  std::stringstream body;
  body << in.rdbuf();
  webkit_web_view_call_async_javascript_function(
      web_view_, body.str().c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          gchar* json = jsc_value_to_json(value, 0);
          std::cout << "[eval] " << (json ? json : "undefined") << std::endl;
          g_free(json);
          g_object_unref(value);
        } else {
          std::cout << "[eval-error] " << (error ? error->message : "unknown") << std::endl;
          g_clear_error(&error);
        }
      },
      nullptr);
}

}  // namespace varnel
