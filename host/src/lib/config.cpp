#include "config.hpp"

#include <sstream>

#include "assets.hpp"
#include "build_settings.hpp"
#include "commands.hpp"

namespace varnel {

std::string SecurityPolicy::header_for(const AssetRecord& record) const {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
    if (name == "script-src") {
      for (size_t i = 0; i < record.script_hash_count; ++i) out += std::string(" ") + record.script_hashes[i];
    }
  }
  return out;
}

namespace {

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

SecurityPolicy build_policy() {
  std::vector<std::string> connect{"'self'", "ipc:", std::string("https://") + build::kWebHost};
  for (const auto& host : split_words(build::kCrashIngestHosts)) connect.push_back("https://" + host);
  return SecurityPolicy{{
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "asset:"}},
      {"font-src", {"'self'"}},
      {"connect-src", connect},
      {"frame-src", {std::string("https://") + build::kCardSiteHost}},
      {"media-src", {"'self'"}},
      {"worker-src", {"'self'"}},
      {"manifest-src", {"'self'"}},
      {"frame-ancestors", {"'none'"}},
  }};
}

}  // namespace

ConfigRecord build_config(const AssetTable& assets) {
  ConfigRecord c;
  c.identity = {build::kProductName, build::kVersion, build::kIdentifier};
  c.window.title = build::kWindowTitle;
  c.csp = build_policy();
  c.updater.endpoints = {build::kUpdaterEndpoint};
  c.updater.pubkey = build::kUpdaterPubkey;
  c.assets = &assets;
  c.frame_host = build::kCardSiteHost;
  if constexpr (build::kDevServer) c.dev_server_url = "http://localhost:" + std::to_string(build::kDevServerPort);
  return c;
}

bool ConfigRecord::allows(std::string_view command) const { return find_command(command) != nullptr; }

void use_frame_host(ConfigRecord& config, const std::string& host) {
  config.frame_host = host;
  for (auto& [name, sources] : config.csp.directives) {
    if (name == "frame-src") sources = {"https://" + host};
  }
}

std::vector<std::pair<std::string, std::string>> response_headers(const ConfigRecord& config,
                                                                  const AssetRecord& record) {
  std::vector<std::pair<std::string, std::string>> out{
      {"Content-Type", record.media_type},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-cache"},
  };
  if (std::string_view(record.media_type).starts_with("text/html")) {
    out.emplace_back("Content-Security-Policy", config.csp.header_for(record));
  }
  return out;
}

}  // namespace varnel
