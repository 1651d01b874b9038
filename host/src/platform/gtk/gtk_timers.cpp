// The page times the round's alerts with its own timers, whichever way the window is shown.
// WebKit clamps the timers of a page it considers hidden (unmapped, minimized, covered) to about
// one run per second, which made alerts arrive up to a second late; the page keeps full timers.
// CSS animations of a hidden page still stop, so a hidden window costs no drawing.
#include <string_view>

#include "gtk_host.hpp"

namespace varnel {

void keep_page_timers_on_time(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace varnel
