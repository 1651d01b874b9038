/*
 * Loads the WebView2 loader DLL, asks it for the runtime's version, and turns a missing piece into
 * a message box plus an exit status. Loading reports no error itself: the caller has to test the
 * returned loader as a bool before calling through its pointers, as available_runtime_version
 * does.
 */
#include "win_runtime.hpp"

#include <shellapi.h>

namespace varnel::win {

WebViewLoader load_webview_loader(const std::filesystem::path& folder) {
  WebViewLoader loader;
  const auto file = folder / kLoaderFile;
  // With this flag the DLL's own dependencies are looked up from its folder too. Windows requires
  // an absolute path for it, so `folder` must be absolute.
  loader.library = Library(::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  loader.create_environment =
      loader.library.function<decltype(loader.create_environment)>("CreateCoreWebView2EnvironmentWithOptions");
  loader.available_version =
      loader.library.function<decltype(loader.available_version)>("GetAvailableCoreWebView2BrowserVersionString");
  return loader;
}

std::wstring available_runtime_version(const WebViewLoader& loader) {
  if (!loader) return {};
  CoTaskString version;
  // A null folder asks for the runtime installed on the computer, not one shipped in a fixed
  // folder.
  if (FAILED(loader.available_version(nullptr, version.put()))) return {};
  return std::wstring(version.view());
}

namespace {
constexpr const wchar_t* kMissingRuntime =
    L"Microsoft Edge WebView2 ランタイムがこのコンピューターに見つかりません。\n"
    L"ヴァーネルの画面を表示するには、このランタイムが必要です。\n\n"
    L"ダウンロードページをブラウザーで開きますか？";
constexpr const wchar_t* kBrokenInstall =
    L"ヴァーネルのファイル WebView2Loader.dll が見つからないか、壊れています。\n"
    L"ヴァーネルをもう一度インストールしてください。";
}  // namespace

int report_missing_runtime(HWND owner, const std::wstring& title) {
  const int answer =
      ::MessageBoxW(owner, kMissingRuntime, title.c_str(), MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  if (answer == IDYES) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Finishes the launch before returning, since the caller may end the process with the status
    // below.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = kRuntimeDownloadPage;
    info.nShow = SW_SHOWNORMAL;
    ::ShellExecuteExW(&info);
  }
  // The status is the same whatever the user answered or whether the browser opened.
  return kExitNoWebViewRuntime;
}

int report_broken_install(HWND owner, const std::wstring& title) {
  ::MessageBoxW(owner, kBrokenInstall, title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  return kExitBrokenInstall;
}

}  // namespace varnel::win
