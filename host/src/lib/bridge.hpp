#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "file_kinds.hpp"
#include "venue/venue_join_code.hpp"
#include "venue/venue_session.hpp"

namespace varnel {

// Answers one call from the page; exactly one of the two is called, once.
struct Reply {
  std::function<void(nlohmann::json)> ok;
  std::function<void(std::string)> fail;
};

struct NotificationRequest {
  std::string title;
  std::string body;
  bool sound = false;
};

// What the page may read about its window, one fact per query.
enum class WindowFact {
  Title,
  InnerSize,
  OuterPosition,
  Maximized,
  Fullscreen,
  Visible,
  Decorated,
  ScaleFactor,
  Theme
};
struct WindowFacts {
  std::string title;
  int width = 0, height = 0;  // inside size
  int x = 0, y = 0;           // outer position
  bool maximized = false, fullscreen = false, visible = false, decorated = false;
  int scale_factor = 1;
  bool dark = false;
};

// What the bridge asks of the host; each platform's host implements it, tests fake it.
class HostServices {
 public:
  virtual ~HostServices() = default;
  virtual void open_url(const std::string& url, Reply reply) = 0;
  virtual void notify(const NotificationRequest& request, Reply reply) = 0;
  virtual void exit(int code) = 0;
  virtual void restart(Reply reply) = 0;
  // True once an exit or a restart is under way: both are refused from then on.
  virtual bool ending() const { return false; }
  // Keeps the session from idling while the page holds a wake lock; idempotent both ways.
  virtual void wake_lock(bool /*held*/, Reply reply) { reply.fail("idle inhibition not offered"); }
  // Fills in at least the `wanted` fact (some cost a round trip to the window system); nothing
  // before the window exists.
  virtual std::optional<WindowFacts> window_facts(WindowFact wanted) = 0;
  virtual bool save_window_state() = 0;
  virtual bool restore_window_state() = 0;
  // Full screen asked for by the page (the timer's projector view); never saved as the window's state.
  virtual bool set_fullscreen(bool /*on*/) { return false; }
  virtual std::string window_state_path() = 0;
  // The hall window: opened (or brought to the front) and closed; the main window stays as it is.
  virtual void open_hall(Reply reply) { reply.fail("no hall window here"); }
  virtual void close_hall(Reply reply) { reply.fail("no hall window here"); }
  // The system's save dialog, then `bytes` written as a whole to the file the user chose.
  // Answers {"status":"saved","name":<the file's name>} or {"status":"cancelled"}; never the folder.
  virtual void save_file(const FileKindInfo& /*kind*/, const std::string& /*suggested_name*/, std::string /*bytes*/,
                         Reply reply) {
    reply.fail("no file dialogs here");
  }
  // The system's open dialog: {"status":"opened","name":...,"text":...} or {"status":"cancelled"}.
  virtual void open_file(const FileKindInfo& /*kind*/, Reply reply) { reply.fail("no file dialogs here"); }
  // `version`, when the page names one, must be the update the last check offered.
  virtual void update_check(Reply reply) = 0;
  virtual void update_download(const std::optional<std::string>& version, bool then_install, Reply reply) = 0;
  virtual void update_install(const std::optional<std::string>& version, Reply reply) = 0;
  virtual void on_event(const std::string& name, const nlohmann::json& payload) = 0;

  // The venue network: hosting a session (this page is the hub) or joining one. Frames are opaque
  // here; what reaches the page waits for its next venue_receive, which answers as soon as
  // something is there.
  virtual void venue_host(Reply reply) { reply.fail("no venue network here"); }
  virtual void venue_stop(Reply reply) { reply.fail("no venue network here"); }
  virtual void venue_devices(Reply reply) { reply.fail("no venue network here"); }
  virtual void venue_approve(const venue::Fingerprint& /*device*/, venue::Role /*role*/, Reply reply) {
    reply.fail("no venue network here");
  }
  virtual void venue_revoke(const venue::Fingerprint& /*device*/, Reply reply) { reply.fail("no venue network here"); }
  virtual void venue_join(const venue::JoinCode& /*code*/, Reply reply) { reply.fail("no venue network here"); }
  virtual void venue_leave(Reply reply) { reply.fail("no venue network here"); }
  // `to`: one peer (the hub only), or every peer that may read the frame's channel.
  virtual void venue_send(std::vector<std::uint8_t> /*frame*/, std::optional<venue::ConnectionId> /*to*/, Reply reply) {
    reply.fail("no venue network here");
  }
  virtual void venue_receive(Reply reply) { reply.fail("no venue network here"); }
  // The sessions advertised on this laptop's networks (DNS-SD), when the system can tell.
  virtual void venue_nearby(Reply reply) { reply.fail("no venue network here"); }
};

inline constexpr size_t kMaxBridgeMessage = 64 * 1024;
// A command that carries a whole file may be this long; every other stays under the limit above.
inline constexpr size_t kMaxFileMessage = kMaxFileBytes + kMaxBridgeMessage;
static_assert(venue::kMaxFrameBytes / 3 * 4 + 4 < kMaxFileMessage, "a whole venue frame fits a large message");

class Bridge {
 public:
  Bridge(const ConfigRecord& config, HostServices& services) : config_(config), services_(services) {}
  // raw is the JSON text {"cmd": "...", "args": {...}} the injected host object sends.
  void handle(std::string_view raw, Reply reply);

 private:
  const ConfigRecord& config_;
  HostServices& services_;
};

}  // namespace varnel
