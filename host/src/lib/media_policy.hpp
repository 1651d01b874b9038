#pragma once
#include <string_view>

#include "url_policy.hpp"

namespace varnel {

// A page asking for capture devices (getUserMedia). WebKitGTK names neither the frame nor
// the origin that asks: the address is the main frame's. Frames of other origins are held
// back before this by the camera's permission policy (same origin unless a frame is given
// allow="camera", which the interface never does), and by `reader_open` besides.
struct MediaRequest {
  std::string_view page_url;  // the window's document
  bool audio = false;
  bool video = false;
  bool display = false;  // screen sharing
  // The window's document shows the QR reader: read from the page's own DOM by the host,
  // out of reach of frames, so a frame handed the camera by `allow` still finds it shut.
  bool reader_open = false;
};

enum class MediaVerdict { AllowCamera, Deny };

// The interface's main frame may read a camera (the QR reader); nothing else gets any
// device: no microphone, no screen, no frame, no other origin.
MediaVerdict decide_media_request(const NavigationRules& rules, const MediaRequest& request);

}  // namespace varnel
