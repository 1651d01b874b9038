// The web view and what it shows before and instead of the page: its context, settings and
// private origin, the bundled faces, the remembered theme's colour, the crash page.
#include <cstdlib>
#include <iostream>

#include "bundled_fonts.hpp"
#include "gtk_host.hpp"
#include "page_scripts.hpp"
#include "paths.hpp"

namespace varnel {

namespace {
double monotonic_seconds() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }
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
  const std::string html = crash_page_html(config_.window.title, start_uri_, dark);
  webkit_web_view_load_alternate_html(web_view_, html.c_str(), start_uri_.c_str(), nullptr);
}

// The product mark from the packed table; without an SVG loader the window keeps the default icon.
void set_window_icon(GtkWindow* window, const AssetTable& assets) {
  const AssetRecord* record = assets.find("/icons/favicon.svg");
  auto bytes = record ? assets.contents(*record) : std::nullopt;
  if (!bytes) return;
  const auto loader = adopt_object(gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr));
  if (!loader) return;
  gdk_pixbuf_loader_set_size(loader.get(), 256, 256);
  const bool ok =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (ok) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, icon);
  }
}

WebKitWebView* GtkHost::create_web_view() {
  const auto& id = config_.identity.identifier;
  const auto data = data_dir(id) / "webview";
  const auto cache = cache_dir(id) / "webview";
  const auto manager = adopt_object(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                    "base-cache-directory", cache.c_str(), nullptr));
  const auto context = adopt_object(webkit_web_context_new_with_website_data_manager(manager.get()));
  if (!context) return nullptr;
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_private_scheme(context.get(), *this);

  const auto content = adopt_object(webkit_user_content_manager_new());
  install_bridge(content.get(), config_, bridge_);
  if (GtkTestDriver* driver = registered_test_driver()) driver->content_created(*this, content.get());

  const auto settings = adopt_object(webkit_settings_new_with_settings(
      "enable-developer-extras", config_.dev_server_url.empty() ? FALSE : TRUE,
      "javascript-can-open-windows-automatically", FALSE, "javascript-can-access-clipboard", FALSE,
      "enable-media-stream", TRUE, "enable-write-console-messages-to-stdout", hooks_.trace ? TRUE : FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE, nullptr));
  keep_page_timers_on_time(settings.get());
  choose_drawing_mode(settings.get());
  // Floating: the window's container takes the one reference.
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                      content.get(), "settings", settings.get(), nullptr));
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
  const GCharPtr color(gdk_rgba_to_string(&rgba));
  const std::string css = std::string("window { background-color: ") + color.get() + "; }";
  if (!theme_css_) {
    theme_css_ = adopt_object(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(theme_css_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_css_provider_load_from_data(theme_css_.get(), css.c_str(), -1, nullptr);
}

}  // namespace varnel
