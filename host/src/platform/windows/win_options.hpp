#pragma once
// The options WebView2's environment is made with: the SDK's target version and our private
// scheme, registered with an authority and as secure so its origin (and its storage) is stable.
#include "win_handles.hpp"
// After windows.h.
#include <WebView2.h>

#include <string>

namespace varnel::win {

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& scheme, const std::string& origin);

}  // namespace varnel::win
