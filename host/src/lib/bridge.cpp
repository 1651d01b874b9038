#include "bridge.hpp"

#include "commands.hpp"

namespace varnel {

namespace {
// The command as quoted in an error: bounded and printable.
std::string quote_command(std::string_view cmd) {
  std::string out;
  for (unsigned char c : cmd.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  return "\"" + out + "\"";
}
}  // namespace

void Bridge::handle(std::string_view raw, Reply reply) {
  if (raw.size() > kMaxFileMessage) return reply.fail("message too large");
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
  const Command* command = find_command(cmd);
  if (!command) return reply.fail("command not allowed: " + quote_command(cmd));
  if (raw.size() > (command->carries_file ? kMaxFileMessage : kMaxBridgeMessage)) {
    return reply.fail("message too large");
  }
  CommandContext context{config_, services_};
  command->handler(context, args, std::move(reply));
}

}  // namespace varnel
