#pragma once
// The one table of what the page may call: each command's name (as in commands.json, which the
// interface reads too), its service and its handler. A name not in it is refused.
#include <nlohmann/json.hpp>

#include <span>
#include <string_view>

#include "bridge.hpp"
#include "config.hpp"

namespace varnel {

struct CommandContext {
  const ConfigRecord& config;
  HostServices& services;
};

using CommandHandler = void (*)(CommandContext& context, const nlohmann::json& args, Reply reply);

struct Command {
  std::string_view name;
  CapabilityGroup group;
  CommandHandler handler;
  bool carries_file = false;  // its message may hold a whole file (kMaxFileMessage)
};

std::span<const Command> command_table();
const Command* find_command(std::string_view name);

}  // namespace varnel
