/*
 * Runs the updater as steps the page asks for: check() stores an offer in `pending_`, download()
 * fetches its package, and install() hands a downloaded file to the installer. `busy_` lets one
 * transfer run at a time, and each callback clears it before replying, so the next step can start
 * from the reply. `gone_` is shared with the callbacks, which test it before touching the object,
 * because they may outlive it.
 */
#include "services/update_flow.hpp"

#include <utility>

#include "atomic_file.hpp"
#include "process.hpp"

namespace varnel {

UpdaterSettings updater_settings(const ConfigRecord& config, const TestHooks& hooks) {
  UpdaterSettings settings{config.updater.endpoints.empty() ? "" : config.updater.endpoints.front(),
                           config.updater.pubkey, config.identity.version, installed_executable(),
                           hooks.updater_ca_file};
  // One limit from the test hooks replaces both times; 0 leaves the defaults.
  if (hooks.updater_time_limit) {
    settings.timeout_seconds = settings.manifest_deadline_seconds = hooks.updater_time_limit;
  }
  return settings;
}

// Lets go of the file but leaves it on disk, for the installer to use by its path.
void UpdateFlow::HeldFile::close() {
  file = os::File();
  path.clear();
}

void UpdateFlow::HeldFile::remove() {
  if (file) {
    // Closed before it is deleted, since Windows may refuse to delete an open file.
    file = os::File();
    os::remove_file(path);
  }
  path.clear();
}

std::string remove_abandoned_work(const std::filesystem::path& executable,
                                  const std::filesystem::path& settings_folder) {
  // Downloads are looked for beside the executable and temporary files in the settings folder,
  // each by its own name test, so other files there stay.
  const size_t downloads = remove_abandoned_files(
      executable.parent_path(), [&](std::string_view name) { return is_download_file_name(name, executable); });
  const size_t settings = remove_abandoned_files(settings_folder, is_atomic_temp_name);
  if (downloads + settings == 0) return {};
  return "[abandoned] removed " + std::to_string(downloads) + " downloads, " + std::to_string(settings) +
         " temporary files";
}

Verdict replace_program(const PackageToInstall& package) {
  return install_package(package.pubkey, package.signature, package.claim, package.file, package.executable);
}

UpdateFlow::UpdateFlow(UpdaterSettings settings, std::unique_ptr<Fetcher> fetcher, PackageInstaller installer)
    : settings_(std::move(settings)), fetcher_(std::move(fetcher)), installer_(std::move(installer)) {}

UpdateFlow::~UpdateFlow() { shutdown(); }

// Can run twice, as the destructor calls it again: the second time both held files are already
// empty. The flag is set before the cancel, so a callback run by it returns at once.
void UpdateFlow::shutdown() {
  *gone_ = true;
  // The cancelled transfer's own clean-up never runs: remove its file here.
  if (fetcher_) fetcher_->cancel();
  downloading_.remove();
  verified_.remove();
}

// After true, the caller owns `busy_` and must clear it on every way out, or later requests are
// refused as busy. After false, the reply has been answered.
bool UpdateFlow::begin(Reply& reply) {
  if (*gone_) {
    reply.fail("the program is ending");
    return false;
  }
  if (!enabled()) {
    reply.fail("updater is off in this build");
    return false;
  }
  if (busy_) {
    reply.fail("updater is busy");
    return false;
  }
  busy_ = true;
  return true;
}

bool UpdateFlow::offered(const std::optional<std::string>& version, Reply& reply) const {
  // Without a version, anything passes, even when nothing is pending, so callers still have to
  // test `pending_`. A named version guards against acting on an offer the page has not seen.
  if (version && (!pending_ || *version != pending_->version)) {
    reply.fail("no such update was offered");
    return false;
  }
  return true;
}

Verdict UpdateFlow::install_file(HeldFile& file, const ReleaseManifest& update) {
  // Closed first: Windows starts no program from a file that is still open for writing.
  const std::filesystem::path path = file.path;
  file.close();
  return installer_(
      PackageToInstall{settings_.pubkey, update.signature, PackageClaim{update.version}, path, settings_.executable});
}

void UpdateFlow::check(Reply reply) {
  if (!begin(reply)) return;
  FetchJob job;
  job.url = settings_.endpoint;
  job.cap = kMaxManifestBytes;
  job.deadline_seconds = settings_.manifest_deadline_seconds;
  fetcher_->start(std::move(job), [this, gone = gone_, reply = std::move(reply)](FetchOutcome done) {
    if (*gone) return;
    busy_ = false;
    // A failed check returns before anything is replaced, so an earlier offer and its download
    // stay usable.
    if (!done.error.empty()) return reply.fail("update check failed: " + done.error);
    auto parsed = parse_manifest(done.body);
    if (!parsed.manifest) return reply.fail("update check failed: " + parsed.error);
    // A new answer replaces the old one, and with it any download of the old one.
    verified_.remove();
    // An equal or older version is no update: running 1.4.0 and offered 1.4.0 compares as 0 and
    // answers null.
    if (compare_versions(parsed.manifest->version, settings_.version) <= 0) {
      pending_.reset();
      return reply.ok(nullptr);
    }
    pending_ = std::move(parsed.manifest);
    reply.ok({{"version", pending_->version},
              {"currentVersion", settings_.version},
              {"body", pending_->notes},
              {"date", pending_->pub_date}});
  });
}

void UpdateFlow::download(const std::optional<std::string>& version, bool then_install, Reply reply) {
  // The offer is tested first, so a refusal there leaves `busy_` untouched.
  if (!offered(version, reply) || !begin(reply)) return;
  if (!pending_) {
    busy_ = false;
    return reply.fail("no update to download: check first");
  }
  TempFile temp = create_download_file(settings_.executable);
  if (!temp.file) {
    busy_ = false;
    return reply.fail("cannot install the update: " + temp.error);
  }
  downloading_ = HeldFile{std::move(temp.file), temp.path};
  FetchJob job;
  job.url = pending_->url;
  job.cap = kMaxPackageBytes;
  // The transfer writes through this pointer, so `downloading_` must stay in place and open until
  // the callback takes it.
  job.sink = &downloading_.file;
  job.grace_seconds = settings_.timeout_seconds;
  job.min_rate = settings_.min_download_rate;
  // The callback judges the file by this copy, the offer the transfer was started for, whatever
  // `pending_` holds by then.
  const ReleaseManifest update = *pending_;
  fetcher_->start(std::move(job),
                  [this, gone = gone_, then_install, update, reply = std::move(reply)](FetchOutcome done) {
                    if (*gone) return;
                    HeldFile file = std::exchange(downloading_, {});
                    busy_ = false;
                    if (!done.error.empty()) {
                      file.remove();
                      return reply.fail("download failed: " + done.error);
                    }
                    if (then_install) {
                      // No check here, as the installer gets the key, signature and claim along
                      // with the file. After a failure the offer stays, so the page can download
                      // again.
                      const Verdict v = install_file(file, update);
                      if (!v.ok) return reply.fail(v.error);
                      pending_.reset();
                      return reply.ok(nullptr);
                    }
                    const Verdict v = verify_package(settings_.pubkey, update.signature,
                                                     PackageClaim{update.version, kUpdaterPlatformKey}, file.path);
                    if (!v.ok) {
                      file.remove();
                      return reply.fail("package refused: " + v.error);
                    }
                    // Removes an earlier download from disk before its record is overwritten.
                    verified_.remove();
                    verified_ = std::move(file);
                    reply.ok(nullptr);
                  });
}

void UpdateFlow::install(const std::optional<std::string>& version, Reply reply) {
  if (!offered(version, reply) || !begin(reply)) return;
  // Cleared at once, because the installation runs within this call; begin() serves here only to
  // refuse it while a transfer runs or the program is ending.
  busy_ = false;
  if (!verified_ || !pending_) return reply.fail("nothing downloaded to install");
  // Checked again by the installer: the file sat on disk since it was verified.
  HeldFile file = std::exchange(verified_, {});
  // The download is used up even if this fails, so another try needs a new download; the offer
  // itself stays.
  const Verdict v = install_file(file, *pending_);
  if (!v.ok) return reply.fail(v.error);
  pending_.reset();
  reply.ok(nullptr);
}

}  // namespace varnel
