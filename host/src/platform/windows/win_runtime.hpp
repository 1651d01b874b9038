#pragma once
// Finding the WebView2 runtime through the SDK's loader, which ships beside the program and is
// loaded at run time (MinGW cannot link the SDK's MSVC static loader).
#include "win_handles.hpp"
// After windows.h.
#include <WebView2.h>

#include <filesystem>
#include <string>

namespace varnel::win {

// Exit statuses that the updater, the installer and the tests read.
inline constexpr int kExitNoWebViewRuntime = 3;  // no Edge WebView2 runtime on this computer
inline constexpr int kExitBrokenInstall = 4;     // WebView2Loader.dll missing or unusable

inline constexpr const wchar_t* kLoaderFile = L"WebView2Loader.dll";
// Where the message box sends a user without the runtime.
inline constexpr const wchar_t* kRuntimeDownloadPage =
    L"https://developer.microsoft.com/ja-jp/microsoft-edge/webview2/";

struct WebViewLoader {
  Library library;
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) available_version = nullptr;
  explicit operator bool() const { return create_environment && available_version; }
};

// The loader from `folder` (the program's own), never from the search path.
WebViewLoader load_webview_loader(const std::filesystem::path& folder);
// The installed runtime's version; empty when there is none.
std::wstring available_runtime_version(const WebViewLoader& loader);

// Tells the user, in a message box over `owner`, that the runtime is missing, and offers its
// download page in the browser. Answers the exit status.
int report_missing_runtime(HWND owner, const std::wstring& title);
int report_broken_install(HWND owner, const std::wstring& title);

}  // namespace varnel::win
