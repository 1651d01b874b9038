// The test build's own hooks into the window and the page; linked into varnel-testhost only.
#include <glib-unix.h>
#include <jsc/jsc.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "gtk_host.hpp"
#include "services/venue_link.hpp"

namespace varnel {

namespace {
// Which faces GTK draws `text` with, and how many glyphs it has none for.
std::string describe_faces(GtkWidget* widget, const std::string& text) {
  const auto layout = adopt_object(gtk_widget_create_pango_layout(widget, text.c_str()));
  std::string out = "unknown=" + std::to_string(pango_layout_get_unknown_glyphs_count(layout.get())) + " faces=";
  PangoLayoutIter* it = pango_layout_get_iter(layout.get());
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
  return out;
}

// Every web process of ours ends as a crashed one does (SIGKILL leaves no core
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

class Driver final : public GtkTestDriver {
 public:
  void window_created(GtkHost& host, GtkWidget* window) override {
    if (host.hooks().trace) host.trace("[fonts] title " + describe_faces(window, host.config().window.title));
  }

  // The test's script runs in the page once it reports ready; its result is printed.
  void page_ready(GtkHost& host, WebKitWebView* view) override {
    run_script(host.hooks().eval_script_file, view, "eval");
    if (!host.hooks().command_folder.empty() && !commands_) {
      commands_ = std::make_unique<Commands>(Commands{host.hooks().command_folder, view, 1});
      g_timeout_add(50, next_command, commands_.get());
    }
  }
  // The same for the hall window's page, printed as [hall-eval].
  void hall_ready(GtkHost& host, WebKitWebView* view) override {
    run_script(host.hooks().hall_eval_script_file, view, "hall-eval");
  }

  // A running program driven step by step: the test writes N.js, the page runs it, "[cmd N] result".
  struct Commands {
    std::string folder;
    WebKitWebView* view;
    unsigned next;
  };
  std::unique_ptr<Commands> commands_;

  static gboolean next_command(gpointer data) {
    auto* commands = static_cast<Commands*>(data);
    const std::string file = commands->folder + "/" + std::to_string(commands->next) + ".js";
    if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
    run_script(file, commands->view, ("cmd " + std::to_string(commands->next++)).c_str());
    return G_SOURCE_CONTINUE;
  }

  static void run_script(const std::string& file, WebKitWebView* view, const char* label) {
    if (file.empty()) return;
    std::ifstream in(file);
    std::stringstream body;
    body << in.rdbuf();
    webkit_web_view_call_async_javascript_function(
        view, body.str().c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const GCharPtr owned_name(static_cast<char*>(data));
          const std::string name = owned_name.get();
          GError* error = nullptr;
          const auto value = adopt_object(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
          if (value) {
            const GCharPtr json(jsc_value_to_json(value.get(), 0));
            std::cout << "[" << name << "] " << (json ? json.get() : "undefined") << std::endl;
          } else {
            const GErrorPtr owned(error);
            std::cout << "[" << name << "-error] " << (error ? error->message : "unknown") << std::endl;
          }
        },
        g_strdup(label));
  }

  // The test's other script runs at the start of every load, before the page's own.
  void content_created(GtkHost& host, WebKitUserContentManager* content) override {
    if (const double offset = host.hooks().clock_offset_ms; offset != 0) {
      set_venue_clock_offset_for_tests(offset);
      // The page's Date runs ahead too (or behind): a laptop whose clock is off.
      const std::string shift =
          "(() => { const off = " + std::to_string(offset) +
          "; const Real = Date; const realNow = Real.now.bind(Real);"
          " class Shifted extends Real { constructor(...a) { if (a.length === 0) super(realNow() + off); else "
          "super(...a); } static now() { return realNow() + off; } } globalThis.Date = Shifted; })();";
      WebKitUserScript* script = webkit_user_script_new(shift.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    const auto& file = host.hooks().init_script_file;
    if (file.empty()) return;
    std::ifstream in(file);
    std::stringstream body;
    body << in.rdbuf();
    WebKitUserScript* script = webkit_user_script_new(body.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  unsigned watch_crash_signal(GtkHost& host) override {
    return g_unix_signal_add(SIGWINCH, crash_web_processes, &host);
  }
};

Driver driver;
const bool registered = (register_test_driver(&driver), true);
}  // namespace

}  // namespace varnel
