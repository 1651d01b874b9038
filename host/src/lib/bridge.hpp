#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "config.hpp"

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

// What the bridge asks of the host; the GTK host implements it, tests fake it.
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
  virtual nlohmann::json window_query(std::string_view command) = 0;
  virtual bool save_window_state() = 0;
  virtual bool restore_window_state() = 0;
  // Full screen asked for by the page (the timer's projector view); never saved as the window's state.
  virtual bool set_fullscreen(bool /*on*/) { return false; }
  virtual std::string window_state_path() = 0;
  virtual void updater(std::string_view command, const nlohmann::json& args, Reply reply) = 0;
  virtual void on_event(const std::string& name, const nlohmann::json& payload) = 0;
};

inline constexpr size_t kMaxBridgeMessage = 64 * 1024;

class Bridge {
 public:
  Bridge(const ConfigRecord& config, HostServices& services) : config_(config), services_(services) {}
  // raw is the JSON text {"cmd": "...", "args": {...}} the injected host object sends.
  void handle(std::string_view raw, Reply reply);

 private:
  void dispatch(const std::string& cmd, const nlohmann::json& args, Reply reply);
  const ConfigRecord& config_;
  HostServices& services_;
};

}  // namespace varnel
