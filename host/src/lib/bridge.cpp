#include "bridge.hpp"

#include "url_policy.hpp"

namespace varnel {

namespace {
constexpr size_t kMaxTextField = 4 * 1024;

// The command as quoted in an error: bounded and printable.
std::string quote_command(std::string_view cmd) {
  std::string out;
  for (unsigned char c : cmd.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  return "\"" + out + "\"";
}

const nlohmann::json* string_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? &*it : nullptr;
}
}  // namespace

void Bridge::handle(std::string_view raw, Reply reply) {
  if (raw.size() > kMaxBridgeMessage) return reply.fail("message too large");
  const auto msg = nlohmann::json::parse(raw, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return reply.fail("malformed message");
  const auto cmd_it = msg.find("cmd");
  if (cmd_it == msg.end() || !cmd_it->is_string()) return reply.fail("malformed message: no command");
  const std::string cmd = cmd_it->get<std::string>();
  nlohmann::json args = nlohmann::json::object();
  if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) {
    if (!a->is_object()) return reply.fail("malformed message: args must be an object");
    args = *a;
  }
  if (!config_.allows(cmd)) return reply.fail("command not allowed: " + quote_command(cmd));
  dispatch(cmd, args, std::move(reply));
}

void Bridge::dispatch(const std::string& cmd, const nlohmann::json& args, Reply reply) {
  if (cmd == "opener.open_url") {
    const auto* url = string_arg(args, "url");
    if (!url) return reply.fail("open_url needs a string url");
    if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
      return reply.fail("open_url opens with the default handler only");
    }
    if (const auto refusal = url_refusal(url->get_ref<const std::string&>()); !refusal.empty()) {
      return reply.fail("refused url: " + refusal);
    }
    return services_.open_url(url->get<std::string>(), std::move(reply));
  }
  if (cmd == "notification.is_permission_granted") return reply.ok(true);
  if (cmd == "notification.request_permission") return reply.ok("granted");
  if (cmd == "notification.notify") {
    const auto* title = string_arg(args, "title");
    if (!title) return reply.fail("notify needs a string title");
    NotificationRequest n{title->get<std::string>(), {}, false};
    if (auto body = args.find("body"); body != args.end() && !body->is_null()) {
      if (!body->is_string()) return reply.fail("notify body must be a string");
      n.body = body->get<std::string>();
    }
    if (auto sound = args.find("sound"); sound != args.end() && !sound->is_null()) {
      if (!sound->is_string()) return reply.fail("notify sound must be a string");
      n.sound = true;
    }
    if (n.title.size() > kMaxTextField || n.body.size() > kMaxTextField) return reply.fail("notification too long");
    // The desktop would cut the text at a NUL without a word.
    if (n.title.find('\0') != std::string::npos || n.body.find('\0') != std::string::npos) {
      return reply.fail("notification text contains a NUL character");
    }
    return services_.notify(n, std::move(reply));
  }
  if (cmd == "process.exit") {
    int code = 0;
    if (auto c = args.find("code"); c != args.end() && !c->is_null()) {
      if (!c->is_number_integer() || c->get<long long>() < 0 || c->get<long long>() > 255) {
        return reply.fail("exit code must be an integer from 0 to 255");
      }
      code = c->get<int>();
    }
    if (services_.ending()) return reply.fail("the program is already ending");
    reply.ok(nullptr);
    return services_.exit(code);
  }
  if (cmd == "process.restart") {
    if (services_.ending()) return reply.fail("the program is already ending");
    return services_.restart(std::move(reply));
  }
  if (cmd == "wake_lock.acquire" || cmd == "wake_lock.release") {
    return services_.wake_lock(cmd == "wake_lock.acquire", std::move(reply));
  }
  if (cmd == "window_state.save") {
    return services_.save_window_state() ? reply.ok(nullptr) : reply.fail("window state not saved");
  }
  if (cmd == "window_state.restore") {
    return services_.restore_window_state() ? reply.ok(nullptr) : reply.fail("no saved window state");
  }
  if (cmd == "window_state.filename") return reply.ok(services_.window_state_path());
  if (cmd == "window_state.set_fullscreen") {
    auto on = args.find("fullscreen");
    if (on == args.end() || !on->is_boolean()) return reply.fail("set_fullscreen needs a boolean fullscreen");
    return services_.set_fullscreen(on->get<bool>()) ? reply.ok(nullptr) : reply.fail("full screen not offered");
  }
  if (cmd.starts_with("updater.")) return services_.updater(cmd, args, std::move(reply));
  if (cmd == "app.name") return reply.ok(config_.identity.product_name);
  if (cmd == "app.version") return reply.ok(config_.identity.version);
  if (cmd == "app.identifier") return reply.ok(config_.identity.identifier);
  if (cmd.starts_with("window.")) return reply.ok(services_.window_query(cmd));
  if (cmd == "event.emit") {
    const auto* name = string_arg(args, "event");
    if (!name || name->get_ref<const std::string&>().empty() || name->get_ref<const std::string&>().size() > 128) {
      return reply.fail("emit needs an event name");
    }
    services_.on_event(name->get<std::string>(), args.value("payload", nlohmann::json()));
    return reply.ok(nullptr);
  }
  reply.fail("command not implemented: " + quote_command(cmd));
}

}  // namespace varnel
