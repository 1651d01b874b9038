#pragma once
// The updater behind the bridge, whatever carries its HTTPS: check the release manifest, download
// the offered package into a held file beside the program, verify it, and install it. The
// transfer is the back end's (libsoup, WinHTTP); so is what installing means there.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge.hpp"
#include "host.hpp"
#include "os.hpp"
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

// The shipped settings, or a test build's loopback release server and time limits.
UpdaterSettings updater_settings(const ConfigRecord& config, const TestHooks& hooks);

// One HTTPS GET: redirects only to https, the body capped, within the time limits.
struct FetchJob {
  std::string url;
  uint64_t cap = 0;
  const os::File* sink = nullptr;  // the body goes here when given, else into memory
  unsigned deadline_seconds = 0;   // for the whole transfer; 0: none
  unsigned grace_seconds = 0;      // then at least min_rate bytes a second on average
  uint64_t min_rate = 0;
};
struct FetchOutcome {
  std::string error;  // empty: the whole body arrived
  std::string body;   // when there is no sink
};
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // `done` runs once, on the event loop's thread, unless cancel() came first.
  virtual void start(FetchJob job, std::function<void(FetchOutcome)> done) = 0;
  // Ends the transfer under way; its `done` never runs.
  virtual void cancel() = 0;
};

// A verified download, ready to be installed the platform's way.
struct PackageToInstall {
  std::string_view pubkey;
  std::string_view signature;
  PackageClaim claim;
  std::filesystem::path file;
  std::filesystem::path executable;
};
// Installs (verifying once more first); replaces the program or starts its installer.
using PackageInstaller = std::function<Verdict(const PackageToInstall&)>;

class UpdateFlow {
 public:
  UpdateFlow(UpdaterSettings settings, std::unique_ptr<Fetcher> fetcher, PackageInstaller installer);
  ~UpdateFlow();
  UpdateFlow(const UpdateFlow&) = delete;
  UpdateFlow& operator=(const UpdateFlow&) = delete;

  bool enabled() const { return !settings_.pubkey.empty(); }
  // Cancels a transfer under way and removes the program's own download files; the program is
  // ending. Pending answers are dropped.
  void shutdown();
  // Only the update the last check offered may be fetched; the page may name it to be sure.
  void check(Reply reply);
  void download(const std::optional<std::string>& version, bool then_install, Reply reply);
  void install(const std::optional<std::string>& version, Reply reply);

 private:
  // A download file, held open (and so locked) until it is installed or dropped.
  struct HeldFile {
    os::File file;
    std::filesystem::path path;
    explicit operator bool() const { return static_cast<bool>(file); }
    void close();
    void remove();
  };

  bool begin(Reply& reply);
  bool offered(const std::optional<std::string>& version, Reply& reply) const;
  Verdict install_file(HeldFile& file, const ReleaseManifest& update);

  UpdaterSettings settings_;
  std::unique_ptr<Fetcher> fetcher_;
  PackageInstaller installer_;
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
  bool busy_ = false;
  std::optional<ReleaseManifest> pending_;  // the last check's answer
  HeldFile verified_;                       // a verified download of `pending_`, not yet installed
  HeldFile downloading_;                    // the file a download under way writes
};

// What a killed run left half-written: its download beside the program, its temporary copies of
// the settings files. Files a running program holds are kept. Answers a line for the trace, empty
// when nothing was removed.
std::string remove_abandoned_work(const std::filesystem::path& executable,
                                  const std::filesystem::path& settings_folder);

// This platform's install of a verified package: the program itself replaced (install_package).
Verdict replace_program(const PackageToInstall& package);

}  // namespace varnel
