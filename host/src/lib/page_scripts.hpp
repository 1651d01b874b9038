#pragma once
// Scripts and pages the host itself puts into the web view, the same on every platform.
#include <string>
#include <string_view>

namespace varnel {

// Run at the start of every frame's document: frames get no clipboard API, no copy, cut or
// paste command and no clipboard event; the top document is left alone.
const char* frame_clipboard_guard_script();

// The page shown instead of the interface once its web process has crashed too often: no script,
// a button that loads `start_uri` again, in the remembered theme's colours.
std::string crash_page_html(std::string_view title, std::string_view start_uri, bool dark);

}  // namespace varnel
