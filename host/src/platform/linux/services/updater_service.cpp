/*
 * Carries out the update commands: check fetches and parses the manifest, download fetches the
 * offered package into a temporary file, and install puts a downloaded package in place of the
 * executable. begin admits one command at a time through busy_ and finish releases it; the network
 * part between them runs as a Fetch on the GLib main loop and returns through its done callback.
 * pending_ carries the offer from check to the other two, and a package moves from downloading_ to
 * verified_ once it passes verification. So install needs a check and a download before it. After
 * shutdown, new commands are refused.
 */
#include "updater_service.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <utility>

namespace varnel {

namespace {
constexpr int kMaxRedirects = 5;
constexpr gsize kChunk = 64 * 1024;
}  // namespace

// One GET over HTTPS: redirects followed by hand (https only), the body capped, into memory
// (manifest) or into a file descriptor (package), within the time limits. Each asynchronous
// step owns the transfer while it runs and hands it on, so every path out of a step ends it.
struct UpdaterService::Fetch {
  using Owned = std::unique_ptr<Fetch>;

  GObjectPtr<SoupSession> session;
  GObjectPtr<GCancellable> cancel;  // this transfer's own
  std::shared_ptr<bool> gone;       // the service has ended
  std::string url;
  uint64_t cap = 0;
  // Borrowed from downloading_, which closes it. A negative value means the answer is collected in
  // `body`, as for the manifest.
  int fd = -1;
  std::string body;
  uint64_t received = 0;
  int redirects = 0;
  GObjectPtr<SoupMessage> msg;
  GObjectPtr<GInputStream> stream;
  // Time limits, checked once a second: a deadline for the whole transfer, or a minimum average
  // rate once past `grace_seconds`.
  gint64 started_us = g_get_monotonic_time();
  // Zero means no such limit: check() sets this one, while download() sets the grace period and
  // the rate, so a large package may take long if it keeps moving.
  unsigned deadline_seconds = 0;
  unsigned grace_seconds = 0;
  uint64_t min_rate = 0;
  guint watchdog = 0;
  std::string limit_error;
  std::function<void(Fetch&, std::string)> done;  // empty error: the whole body arrived

  Fetch() = default;
  Fetch(const Fetch&) = delete;
  Fetch& operator=(const Fetch&) = delete;
  // The timer's callback has a bare pointer to this object, so the timer goes when the object
  // does, whichever way that happens.
  ~Fetch() {
    if (watchdog) g_source_remove(watchdog);
  }

  static void start(Owned f);
  static void end(Owned f, std::string error) {
    if (f->watchdog) g_source_remove(std::exchange(f->watchdog, 0));
    f->stream.reset();
    f->msg.reset();
    // When a limit was hit, the failed operation reports just a cancellation; limit_error says why
    // it was cancelled.
    if (!f->limit_error.empty()) error = f->limit_error;
    // `done` captures the service, which may already be destroyed once this flag is set, so the
    // callback is dropped and its Reply goes unanswered.
    if (!*f->gone) {
      auto done = std::move(f->done);
      done(*f, std::move(error));
    }
  }
  // The rate is an average since the start, not a momentary speed. With 30 s of grace and 16384
  // bytes a second, a download needs 491520 bytes at 30 s and 983040 at 60 s; a short pause after
  // a fast start passes.
  static gboolean check_limits(gpointer data) {
    auto* f = static_cast<Fetch*>(data);
    const double elapsed = static_cast<double>(g_get_monotonic_time() - f->started_us) / G_USEC_PER_SEC;
    if (f->deadline_seconds && elapsed >= f->deadline_seconds) {
      f->limit_error = "no answer within " + std::to_string(f->deadline_seconds) + " s";
    } else if (f->min_rate && elapsed >= f->grace_seconds && f->received < f->min_rate * elapsed) {
      f->limit_error = "too slow: " + std::to_string(f->received) + " bytes in " +
                       std::to_string(static_cast<unsigned>(elapsed)) + " s";
    } else {
      return G_SOURCE_CONTINUE;
    }
    // The timer ends with this return, so its id must not be left for end() to remove a second
    // time.
    f->watchdog = 0;
    g_cancellable_cancel(f->cancel.get());  // the operation under way ends, and with it the transfer
    return G_SOURCE_REMOVE;
  }
  static void on_sent(GObject* source, GAsyncResult* result, gpointer data);
  static void read_next(Owned f) {
    Fetch* raw = f.get();
    g_input_stream_read_bytes_async(raw->stream.get(), kChunk, G_PRIORITY_DEFAULT, raw->cancel.get(), on_read,
                                    to_user_data(std::move(f)));
  }
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);
};

void UpdaterService::Fetch::start(Owned f) {
  // Runs for the first address and again for each redirect, so a hop to plain http is refused
  // wherever it occurs.
  if (!is_https_url(f->url)) return end(std::move(f), "refused address: only https");
  f->msg = adopt_object(soup_message_new("GET", f->url.c_str()));
  if (!f->msg) return end(std::move(f), "refused address");
  soup_message_add_flags(f->msg.get(), SOUP_MESSAGE_NO_REDIRECT);
  Fetch* raw = f.get();
  // Ownership passes to the pending call and comes back in on_sent; between the two, `f` here is
  // empty and nothing else may free the transfer.
  soup_session_send_async(raw->session.get(), raw->msg.get(), G_PRIORITY_DEFAULT, raw->cancel.get(), on_sent,
                          to_user_data(std::move(f)));
}

void UpdaterService::Fetch::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  Owned f = from_user_data<Fetch>(data);
  GError* error = nullptr;
  f->stream = adopt_object(soup_session_send_finish(SOUP_SESSION(source), result, &error));
  const GErrorPtr owned_error(error);
  if (!f->stream) return end(std::move(f), error ? error->message : "no answer");
  const guint status = soup_message_get_status(f->msg.get());
  if (SOUP_STATUS_IS_REDIRECTION(status)) {
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(f->msg.get()), "Location");
    // Five redirects are followed; the sixth makes the count 6 and ends the transfer.
    if (!location || ++f->redirects > kMaxRedirects) return end(std::move(f), "too many or empty redirects");
    GUri* next = g_uri_parse_relative(soup_message_get_uri(f->msg.get()), location,
                                      static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!next) return end(std::move(f), "bad redirect address");
    // The text is copied into url before the temporary GCharPtr frees it at the end of the
    // statement.
    f->url = GCharPtr(g_uri_to_string(next)).get();
    g_uri_unref(next);
    // The redirect's own body is not read. Both objects are dropped so that start() begins the
    // next request with none left over.
    f->stream.reset();
    f->msg.reset();
    return start(std::move(f));
  }
  if (!SOUP_STATUS_IS_SUCCESSFUL(status)) return end(std::move(f), "server answered " + std::to_string(status));
  SoupMessageHeaders* headers = soup_message_get_response_headers(f->msg.get());
  // Saves reading a body whose stated length is already over the cap; on_read still counts, for
  // answers that state no length.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<uint64_t>(soup_message_headers_get_content_length(headers)) > f->cap) {
    return end(std::move(f), "too large");
  }
  read_next(std::move(f));
}

void UpdaterService::Fetch::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  Owned f = from_user_data<Fetch>(data);
  GError* error = nullptr;
  const GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error));
  const GErrorPtr owned_error(error);
  if (!bytes) return end(std::move(f), error ? error->message : "read failed");
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  if (size == 0) return end(std::move(f), {});
  f->received += size;
  // Comes before the write, so the file never grows past the cap.
  if (f->received > f->cap) return end(std::move(f), "too large");
  if (f->fd >= 0) {
    // write() may take part of a chunk: if 40000 of 65536 bytes go out, the next round writes the
    // remaining 25536 from offset 40000. An interrupted call is repeated, and a result of 0 counts
    // as failure, so the loop cannot spin.
    for (gsize off = 0; off < size;) {
      const ssize_t n = ::write(f->fd, chunk + off, size - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return end(std::move(f), std::string("cannot write the package: ") + std::strerror(errno));
      off += static_cast<gsize>(n);
    }
  } else {
    f->body.append(chunk, size);
  }
  read_next(std::move(f));
}

UpdaterService::UpdaterService(UpdaterSettings settings) : settings_(std::move(settings)) {
  session_ = adopt_object(soup_session_new_with_options("timeout", settings_.timeout_seconds, "idle-timeout",
                                                        settings_.timeout_seconds, "user-agent",
                                                        ("Varnel/" + settings_.version).c_str(), nullptr));
  if (!settings_.ca_file.empty()) {
    GError* error = nullptr;
    const auto db = adopt_object(g_tls_file_database_new(settings_.ca_file.c_str(), &error));
    // Frees the GError when the block ends; `error` stays readable for the message until then. If
    // loading fails, the session keeps its default trust database.
    const GErrorPtr owned_error(error);
    if (db) {
      soup_session_set_tls_database(session_.get(), db.get());
    } else {
      std::cerr << "[updater] test CA not loaded: " << (error ? error->message : "?") << std::endl;
    }
  }
}

UpdaterService::~UpdaterService() { shutdown(); }

// Leaves the file on disk. A HeldFile has no destructor, so each one must reach close() or
// remove(), or be handed on; calling either on an empty one does nothing.
void UpdaterService::HeldFile::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  path.clear();
}

// The unlink comes first, because close() clears the path.
void UpdaterService::HeldFile::remove() {
  if (fd >= 0) ::unlink(path.c_str());
  close();
}

void UpdaterService::shutdown() {
  *gone_ = true;
  // The cancelled transfer's own clean-up may never run (the loop is ending): remove its file here.
  if (transfer_) g_cancellable_cancel(transfer_.get());
  // The flag is never set back, so begin() refuses from here on; a second call, as from the
  // destructor, finds nothing left to cancel or remove.
  transfer_.reset();
  downloading_.remove();
  verified_.remove();
}

// Counterpart of begin(). Callbacks call it before they answer, so the next command is not refused
// as busy.
void UpdaterService::finish() {
  busy_ = false;
  transfer_.reset();
}

// Returns a transfer that is prepared but not sent: the caller still sets limits and `done`, then
// calls Fetch::start. The timer cannot fire in between, as it runs from the main loop.
std::unique_ptr<UpdaterService::Fetch> UpdaterService::start_fetch(std::string url, uint64_t cap) {
  auto f = std::make_unique<Fetch>();
  f->session = GObjectPtr<SoupSession>::ref(session_.get());
  f->cancel = adopt_object(g_cancellable_new());
  f->gone = gone_;
  f->url = std::move(url);
  f->cap = cap;
  transfer_ = GObjectPtr<GCancellable>::ref(f->cancel.get());
  f->watchdog = g_timeout_add_seconds(1, Fetch::check_limits, f.get());
  return f;
}

// On false the reply has been answered and the caller just returns. On true the caller owes a
// finish() on each path.
bool UpdaterService::begin(Reply& reply) {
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

// With 1.2.0 pending, naming 1.1.0 is refused, and so is any name when nothing is pending. Naming
// no version passes even then, so callers test pending_ themselves.
bool UpdaterService::offered(const std::optional<std::string>& version, Reply& reply) const {
  if (version && (!pending_ || *version != pending_->version)) {
    reply.fail("no such update was offered");
    return false;
  }
  return true;
}

void UpdaterService::check(Reply reply) {
  if (!begin(reply)) return;
  auto f = start_fetch(settings_.endpoint, kMaxManifestBytes);
  f->deadline_seconds = settings_.manifest_deadline_seconds;
  f->done = [this, reply = std::move(reply)](Fetch& done, std::string error) {
    finish();
    // A failed fetch or an unreadable manifest returns before anything is changed: the earlier
    // offer and its verified download stay usable.
    if (!error.empty()) return reply.fail("update check failed: " + error);
    auto parsed = parse_manifest(done.body);
    if (!parsed.manifest) return reply.fail("update check failed: " + parsed.error);
    // A new answer replaces the old one, and with it any download of the old one.
    verified_.remove();
    // Zero or less means the manifest is not newer: running 1.4.0 and offered 1.4.0 answers null
    // and withdraws any earlier offer.
    if (compare_versions(parsed.manifest->version, settings_.version) <= 0) {
      pending_.reset();
      return reply.ok(nullptr);
    }
    pending_ = std::move(parsed.manifest);
    reply.ok({{"version", pending_->version},
              {"currentVersion", settings_.version},
              {"body", pending_->notes},
              {"date", pending_->pub_date}});
  };
  Fetch::start(std::move(f));
}

void UpdaterService::download(const std::optional<std::string>& version, bool then_install, Reply reply) {
  // The order matters: a version that was not offered is refused before begin() takes busy_, so
  // nothing has to be released.
  if (!offered(version, reply) || !begin(reply)) return;
  if (!pending_) {
    finish();
    return reply.fail("no update to download: check first");
  }
  TempFile temp = create_download_file(settings_.executable);
  if (!temp.file) {
    finish();
    return reply.fail("cannot install the update: " + temp.error);
  }
  // The descriptor leaves the temporary's ownership here. downloading_ now owns it, so shutdown()
  // can remove a half-written file.
  const int fd = static_cast<int>(temp.file.release());
  downloading_ = HeldFile{fd, temp.path};
  auto f = start_fetch(pending_->url, kMaxPackageBytes);
  f->fd = fd;
  f->grace_seconds = settings_.timeout_seconds;
  f->min_rate = settings_.min_download_rate;
  // A copy for the callback, so the signature and version checked there belong to the url fetched
  // here.
  const ReleaseManifest update = *pending_;
  f->done = [this, then_install, update, reply = std::move(reply)](Fetch&, std::string error) {
    // Taken out of downloading_ at once; from here each path must close the file, remove it or
    // keep it in verified_.
    HeldFile file = std::exchange(downloading_, {});
    finish();
    if (!error.empty()) {
      file.remove();
      return reply.fail("download failed: " + error);
    }
    const PackageClaim claim{update.version, kUpdaterPlatformKey};
    // No separate verify_package call on this path: install_package is given the key, signature
    // and claim itself. The file stays open until it returns.
    if (then_install) {
      const Verdict v = install_package(settings_.pubkey, update.signature, claim, file.path, settings_.executable);
      file.close();
      if (!v.ok) return reply.fail(v.error);
      pending_.reset();
      return reply.ok(nullptr);
    }
    const Verdict v = verify_package(settings_.pubkey, update.signature, claim, file.path);
    if (!v.ok) {
      file.remove();
      return reply.fail("package refused: " + v.error);
    }
    // An earlier download must be removed before the assignment, which would otherwise lose its
    // descriptor and leave its file behind.
    verified_.remove();
    verified_ = std::move(file);
    reply.ok(nullptr);
  };
  Fetch::start(std::move(f));
}

void UpdaterService::install(const std::optional<std::string>& version, Reply reply) {
  if (!offered(version, reply) || !begin(reply)) return;
  // Released straight away, since the rest runs without returning to the main loop; begin() serves
  // here for its refusals.
  finish();
  if (!verified_ || !pending_) return reply.fail("nothing downloaded to install");
  // Checked again: the file sat on disk since it was verified.
  HeldFile file = std::exchange(verified_, {});
  const Verdict v = install_package(settings_.pubkey, pending_->signature, PackageClaim{pending_->version}, file.path,
                                    settings_.executable);
  file.close();
  if (!v.ok) return reply.fail(v.error);
  // The offer is used up: another download or install needs a new check.
  pending_.reset();
  reply.ok(nullptr);
}

}  // namespace varnel
