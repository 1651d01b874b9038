#pragma once
// The updater behind the bridge: manifest and package over HTTPS (libsoup on the GLib main loop),
// then the checks of updater.hpp, then the replacement of the executable.
#include <libsoup/soup.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bridge.hpp"
#include "config.hpp"
#include "glib_handles.hpp"
#include "services/updater.hpp"

namespace varnel {

struct UpdaterSettings {
  std::string endpoint;
  std::string pubkey;   // empty: the updater is off
  std::string version;  // the running version
  std::filesystem::path executable;
  std::string ca_file;            // test builds only: the one CA trusted instead of the system's
  unsigned timeout_seconds = 30;  // a connection that stalls this long fails
  // A server that trickles never stalls: the manifest must arrive within this whole time, and a
  // download, once past timeout_seconds, must have averaged at least min_download_rate.
  unsigned manifest_deadline_seconds = 60;
  uint64_t min_download_rate = 16 * 1024;  // bytes a second
};

class UpdaterService {
 public:
  explicit UpdaterService(UpdaterSettings settings);
  ~UpdaterService();
  UpdaterService(const UpdaterService&) = delete;
  UpdaterService& operator=(const UpdaterService&) = delete;

  bool enabled() const { return !settings_.pubkey.empty(); }
  // Cancels a transfer under way and removes the program's own download files; the program is
  // ending. Pending answers are dropped.
  void shutdown();
  // Only the update the last check offered may be fetched; the page may name it to be sure.
  void check(Reply reply);
  void download(const std::optional<std::string>& version, bool then_install, Reply reply);
  void install(const std::optional<std::string>& version, Reply reply);

  struct Fetch;  // one HTTPS transfer

 private:
  bool begin(Reply& reply);
  bool offered(const std::optional<std::string>& version, Reply& reply) const;
  std::unique_ptr<Fetch> start_fetch(std::string url, uint64_t cap);
  void finish();

  // A download file, held open (and so locked) until it is installed or dropped.
  struct HeldFile {
    int fd = -1;
    std::filesystem::path path;
    explicit operator bool() const { return fd >= 0; }
    void close();
    void remove();  // unlinks and closes
  };

  UpdaterSettings settings_;
  GObjectPtr<SoupSession> session_;
  GObjectPtr<GCancellable> transfer_;  // the transfer under way, if any
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
  bool busy_ = false;
  std::optional<ReleaseManifest> pending_;  // the last check's answer
  HeldFile verified_;                       // a verified download of `pending_`, not yet installed
  HeldFile downloading_;                    // the file a download under way writes
};

}  // namespace varnel
