#include "media_policy.hpp"

namespace varnel {

MediaVerdict decide_media_request(const NavigationRules& rules, const MediaRequest& request) {
  // A request that also wants the microphone or the screen is refused whole: granting it
  // would hand over the other device too.
  if (!request.video || request.audio || request.display) return MediaVerdict::Deny;
  if (!request.reader_open) return MediaVerdict::Deny;
  // The development server counts as the interface only in the builds that load it.
  return is_interface_url(rules, request.page_url) ? MediaVerdict::AllowCamera : MediaVerdict::Deny;
}

}  // namespace varnel
