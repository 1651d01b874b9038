// Camera access for the QR reader: the host answers WebKit's capture requests itself, so no
// prompt ever shows and nothing but the interface's own page gets a camera.
#include <memory>

#include "glib_handles.hpp"
#include "gtk_host.hpp"
#include "media_policy.hpp"

namespace varnel {

namespace {
// Run in a world of its own in the window's document: frames cannot reach it or fake it.
constexpr const char* kReaderShown = "document.getElementById('qr-reader') !== null";
constexpr const char* kWorld = "varnel-media";

struct Pending {
  GtkHost* host;
  GObjectPtr<WebKitPermissionRequest> request;  // held until answered
  bool audio, video, display;
};

void answer(WebKitWebView* view, Pending& p, bool reader_open) {
  const char* uri = webkit_web_view_get_uri(view);
  const auto& config = p.host->config();
  const NavigationRules rules{config.origin(), "https://" + config.frame_host, config.dev_server_url};
  const MediaRequest asked{uri ? uri : "", p.audio, p.video, p.display, reader_open};
  const bool allowed = decide_media_request(rules, asked) == MediaVerdict::AllowCamera;
  if (allowed) {
    webkit_permission_request_allow(p.request.get());
  } else {
    webkit_permission_request_deny(p.request.get());
  }
  p.host->trace(std::string(allowed ? "[media] camera allowed" : "[media] refused") + (p.audio ? " audio" : "") +
                (p.video ? " video" : "") + (p.display ? " display" : "") + (reader_open ? "" : " (no reader)") +
                " for " + std::string(asked.page_url));
}

void on_reader_checked(GObject* source, GAsyncResult* result, gpointer data) {
  const auto p = from_user_data<Pending>(data);
  auto* view = WEBKIT_WEB_VIEW(source);
  GError* error = nullptr;
  const auto value = adopt_object(webkit_web_view_evaluate_javascript_finish(view, result, &error));
  const GErrorPtr owned(error);
  const bool open = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
  answer(view, *p, open);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    // Device names and ids are not needed: the reader asks for the facing it wants.
    webkit_permission_request_deny(request);
    host->trace("[media] device list refused");
    return TRUE;
  }
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // WebKit's own default
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  auto p = std::make_unique<Pending>(Pending{host, GObjectPtr<WebKitPermissionRequest>::ref(request),
                                             webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                                             webkit_user_media_permission_is_for_video_device(media) != FALSE,
                                             webkit_user_media_permission_is_for_display_device(media) != FALSE});
  webkit_web_view_evaluate_javascript(view, kReaderShown, -1, kWorld, nullptr, nullptr, on_reader_checked,
                                      to_user_data(std::move(p)));
  return TRUE;
}
}  // namespace

void install_media_policy(WebKitWebView* view, GtkHost& host) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Test builds only: WebKit's stand-in camera, so requests reach the host without a device.
  if (host.hooks().mock_camera) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &host);
}

}  // namespace varnel
