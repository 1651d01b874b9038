#include "config.hpp"

#include <sstream>

#include "assets.hpp"
#include "build_settings.hpp"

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

std::map<std::string, CapabilityGroup, std::less<>> build_capabilities() {
  using G = CapabilityGroup;
  return {
      {"opener.open_url", G::Opener},
      {"notification.is_permission_granted", G::Notifications},
      {"notification.request_permission", G::Notifications},
      {"notification.notify", G::Notifications},
      {"process.exit", G::Process},
      {"process.restart", G::Process},
      {"updater.check", G::Updater},
      {"updater.download", G::Updater},
      {"updater.install", G::Updater},
      {"updater.download_and_install", G::Updater},
      {"window_state.save", G::WindowState},
      {"window_state.restore", G::WindowState},
      {"window_state.filename", G::WindowState},
      {"app.name", G::HostBasics},
      {"app.version", G::HostBasics},
      {"app.identifier", G::HostBasics},
      {"window.title", G::HostBasics},
      {"window.inner_size", G::HostBasics},
      {"window.outer_position", G::HostBasics},
      {"window.is_maximized", G::HostBasics},
      {"window.is_fullscreen", G::HostBasics},
      {"window.is_visible", G::HostBasics},
      {"window.is_decorated", G::HostBasics},
      {"window.scale_factor", G::HostBasics},
      {"window.theme", G::HostBasics},
      {"event.emit", G::HostBasics},
  };
}

}  // namespace

ConfigRecord build_config(const AssetTable& assets) {
  ConfigRecord c;
  c.identity = {build::kProductName, build::kVersion, build::kIdentifier};
  c.window.title = "ヴァーネル";
  c.csp = build_policy();
  c.updater.endpoints = {build::kUpdaterEndpoint};
  c.updater.pubkey = build::kUpdaterPubkey;
  c.capabilities = build_capabilities();
  c.assets = &assets;
  c.frame_host = build::kCardSiteHost;
  if constexpr (build::kDevServer) c.dev_server_url = "http://localhost:" + std::to_string(build::kDevServerPort);
  return c;
}

}  // namespace varnel
