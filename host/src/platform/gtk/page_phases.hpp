// Prints the page's own start-up phases once it is ready; shared by the test build and the
// benchmark's bare web view so both measure them the same way.
#pragma once

#include <webkit2/webkit2.h>

#include <iostream>

#include "glib_handles.hpp"
#include "startup_trace.hpp"

namespace varnel::startup {

inline void print_page_phases(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(
      view, kPagePhasesScript, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        const auto value = adopt_object(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (value && jsc_value_is_string(value.get())) {
          std::cout << GCharPtr(jsc_value_to_string(value.get())).get() << std::flush;
        }
      },
      nullptr);
}

}  // namespace varnel::startup
