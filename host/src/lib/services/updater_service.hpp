#pragma once
// The updater behind the bridge: manifest and package over HTTPS (libsoup on the GLib main loop),
// then the checks of updater.hpp, then the replacement of the executable.
#include <libsoup/soup.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bridge.hpp"
#include "config.hpp"
#include "updater.hpp"

namespace varnel {

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;   // empty: the updater is off
  std::string version;  // the running version
  std::filesystem::path executable;
  std::string ca_file;            // test builds only: the one CA trusted instead of the system's
  unsigned timeout_seconds = 30;  // a connection that stalls this long fails
};

class UpdaterService {
 public:
  explicit UpdaterService(UpdaterSettings settings);
  ~UpdaterService();
  UpdaterService(const UpdaterService&) = delete;
  UpdaterService& operator=(const UpdaterService&) = delete;

  bool enabled() const { return !settings_.pubkey.empty(); }
  // updater.check, updater.download, updater.install, updater.download_and_install
  void handle(std::string_view command, const nlohmann::json& args, Reply reply);

  struct Fetch;  // one HTTPS transfer

 private:
  void check(Reply reply);
  void download(bool install, Reply reply);
  void install(Reply reply);
  bool begin(Reply& reply);
  void finish() { busy_ = false; }

  UpdaterSettings settings_;
  SoupSession* session_ = nullptr;
  GCancellable* cancel_ = nullptr;
  bool busy_ = false;
  std::optional<ReleaseManifest> pending_;         // the last check's answer
  std::optional<std::filesystem::path> verified_;  // a verified download of `pending_`, not yet installed
  // The file a download under way writes; the program may end before the download does.
  std::optional<std::filesystem::path> downloading_;
};

}  // namespace varnel
