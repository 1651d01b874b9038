#pragma once
// One WebView2 in one of our windows: the private origin served from the packed table, the
// bridge for our own top document only, and the same verdicts on navigations, new windows,
// devices and downloads as on Linux. The main window and the hall window each hold one.
#include "win_handles.hpp"
// After windows.h.
#include <WebView2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge.hpp"
#include "config.hpp"
#include "start_theme.hpp"

namespace varnel::win {

struct WebViewEvents {
  // An outside address the page asked for, and whether a person started it.
  std::function<void(const std::string& url, bool user_initiated)> hand_off;
  std::function<void(COREWEBVIEW2_PROCESS_FAILED_KIND kind)> process_failed;
  std::function<void(const std::string& line)> trace;
};

class WinWebView {
 public:
  WinWebView(const ConfigRecord& config, Bridge& bridge, WebViewEvents events);
  ~WinWebView();
  WinWebView(const WinWebView&) = delete;
  WinWebView& operator=(const WinWebView&) = delete;

  // Makes the view in `window`, then loads `path` of the interface; `made` hears S_OK once the
  // view is there, or why it could not be made.
  void create(ICoreWebView2Environment* environment, HWND window, std::optional<StartTheme> theme,
              const std::string& path, std::function<void(HRESULT)> made);
  explicit operator bool() const { return static_cast<bool>(view_); }

  void fit(HWND window);
  void parent_moved();
  void reload();
  void show_html(const std::string& html);
  void close();

 private:
  HRESULT ready(ICoreWebView2Controller* controller, std::optional<StartTheme> theme, const std::string& path);
  void install_handlers();
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void receive(ICoreWebView2WebMessageReceivedEventArgs* args);
  void navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool main_frame);
  void post(const std::string& json);

  const ConfigRecord& config_;
  Bridge& bridge_;
  WebViewEvents events_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace varnel::win
