/*
 * Downloads an HTTPS resource on the GLib main loop and reports an error text, empty on success,
 * together with the body. SoupFetcher::start builds a Transfer, which goes from start to on_sent,
 * round on_read until the stream is empty, and into end; a redirect leads from on_sent back to
 * start. A watchdog checks the time limits alongside and stops a slow transfer through its
 * cancellable. The shared gone flag ties a transfer to its fetcher: once cancel has set it, end
 * drops the result, since the callback points into the fetcher.
 */
#include "soup_fetcher.hpp"

#include <functional>
#include <iostream>
#include <utility>

namespace varnel {

namespace {
constexpr int kMaxRedirects = 5;
// Upper bound of one read, so a body going to a sink is held in memory one chunk at a time,
// however large it is.
constexpr gsize kChunk = 64 * 1024;
}  // namespace

// One GET over HTTPS: redirects followed by hand (https only), the body capped, into memory
// (manifest) or into a file descriptor (package), within the time limits. Each asynchronous
// step owns the transfer while it runs and hands it on, so every path out of a step ends it.
struct SoupFetcher::Transfer {
  using Owned = std::unique_ptr<Transfer>;

  GObjectPtr<SoupSession> session;
  GObjectPtr<GCancellable> cancel;  // this transfer's own
  std::shared_ptr<bool> gone;       // the service has ended
  std::string url;
  uint64_t cap = 0;
  // Not owned: the caller keeps the file open while chunks may still be written. Null collects the
  // chunks in `body` instead.
  const os::File* sink = nullptr;
  std::string body;
  uint64_t received = 0;
  int redirects = 0;
  GObjectPtr<SoupMessage> msg;
  GObjectPtr<GInputStream> stream;
  // Time limits, checked once a second: a deadline for the whole transfer, or a minimum average
  // rate once past `grace_seconds`.
  gint64 started_us = g_get_monotonic_time();
  // Zero turns this limit off, and likewise min_rate.
  unsigned deadline_seconds = 0;
  unsigned grace_seconds = 0;
  uint64_t min_rate = 0;
  guint watchdog = 0;
  std::string limit_error;
  std::function<void(FetchOutcome)> done;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // check_limits holds a bare pointer to this object, so its timer must not outlive it, even when
  // a transfer is dropped without end().
  ~Transfer() {
    if (watchdog) g_source_remove(watchdog);
  }

  static void start(Owned f);
  static void end(Owned f, std::string error) {
    if (f->watchdog) g_source_remove(std::exchange(f->watchdog, 0));
    f->stream.reset();
    f->msg.reset();
    // A limit stops the transfer by cancelling it, so `error` would merely report a cancelled
    // operation; the recorded reason takes its place.
    if (!f->limit_error.empty()) error = f->limit_error;
    if (!*f->gone) {
      auto done = std::move(f->done);
      done(FetchOutcome{std::move(error), std::move(f->body)});
    }
  }
  // With min_rate 1000 and grace_seconds 30, nothing is judged at 29 s, while at 40 s fewer than
  // 40000 bytes received is too slow.
  static gboolean check_limits(gpointer data) {
    auto* f = static_cast<Transfer*>(data);
    const double elapsed = static_cast<double>(g_get_monotonic_time() - f->started_us) / G_USEC_PER_SEC;
    if (f->deadline_seconds && elapsed >= f->deadline_seconds) {
      f->limit_error = "no answer within " + std::to_string(f->deadline_seconds) + " s";
    } else if (f->min_rate && elapsed >= f->grace_seconds && f->received < f->min_rate * elapsed) {
      f->limit_error = "too slow: " + std::to_string(f->received) + " bytes in " +
                       std::to_string(static_cast<unsigned>(elapsed)) + " s";
    } else {
      return G_SOURCE_CONTINUE;
    }
    // Returning G_SOURCE_REMOVE destroys the timer; the id is cleared so that end() and the
    // destructor do not remove it again.
    f->watchdog = 0;
    g_cancellable_cancel(f->cancel.get());  // the operation under way ends, and with it the transfer
    return G_SOURCE_REMOVE;
  }
  static void on_sent(GObject* source, GAsyncResult* result, gpointer data);
  static void read_next(Owned f) {
    // Taken before the move: the arguments below may be evaluated in any order, so `f` may already
    // be empty when the others are read.
    Transfer* raw = f.get();
    g_input_stream_read_bytes_async(raw->stream.get(), kChunk, G_PRIORITY_DEFAULT, raw->cancel.get(), on_read,
                                    to_user_data(std::move(f)));
  }
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);
};

void SoupFetcher::Transfer::start(Owned f) {
  // Redirect targets come through here too, so each hop must be https.
  if (!is_https_url(f->url)) return end(std::move(f), "refused address: only https");
  f->msg = adopt_object(soup_message_new("GET", f->url.c_str()));
  if (!f->msg) return end(std::move(f), "refused address");
  // Without this flag libsoup would follow redirects itself, past the https check and the count.
  soup_message_add_flags(f->msg.get(), SOUP_MESSAGE_NO_REDIRECT);
  Transfer* raw = f.get();
  soup_session_send_async(raw->session.get(), raw->msg.get(), G_PRIORITY_DEFAULT, raw->cancel.get(), on_sent,
                          to_user_data(std::move(f)));
}

void SoupFetcher::Transfer::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  Owned f = from_user_data<Transfer>(data);
  GError* error = nullptr;
  f->stream = adopt_object(soup_session_send_finish(SOUP_SESSION(source), result, &error));
  const GErrorPtr owned_error(error);
  if (!f->stream) return end(std::move(f), error ? error->message : "no answer");
  const guint status = soup_message_get_status(f->msg.get());
  if (SOUP_STATUS_IS_REDIRECTION(status)) {
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(f->msg.get()), "Location");
    // The count rises before the comparison: the fifth redirect is followed, the sixth refused.
    if (!location || ++f->redirects > kMaxRedirects) return end(std::move(f), "too many or empty redirects");
    // Location may be relative: "/b/pkg" keeps the current scheme and host. `location` points into
    // the message's headers, so it must be used before msg is reset.
    GUri* next = g_uri_parse_relative(soup_message_get_uri(f->msg.get()), location,
                                      static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!next) return end(std::move(f), "bad redirect address");
    f->url = GCharPtr(g_uri_to_string(next)).get();
    g_uri_unref(next);
    f->stream.reset();
    f->msg.reset();
    return start(std::move(f));
  }
  if (!SOUP_STATUS_IS_SUCCESSFUL(status)) return end(std::move(f), "server answered " + std::to_string(status));
  SoupMessageHeaders* headers = soup_message_get_response_headers(f->msg.get());
  // An announced length refuses an oversized body before it is read. A chunked answer announces
  // none and is caught by the count in on_read.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<uint64_t>(soup_message_headers_get_content_length(headers)) > f->cap) {
    return end(std::move(f), "too large");
  }
  read_next(std::move(f));
}

void SoupFetcher::Transfer::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  Owned f = from_user_data<Transfer>(data);
  GError* error = nullptr;
  const GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error));
  const GErrorPtr owned_error(error);
  if (!bytes) return end(std::move(f), error ? error->message : "read failed");
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // A read of zero bytes is the end of the stream, and the empty error marks success.
  if (size == 0) return end(std::move(f), {});
  f->received += size;
  // Tested before the chunk is stored, so neither the sink nor `body` gets more than cap bytes;
  // exactly cap bytes pass.
  if (f->received > f->cap) return end(std::move(f), "too large");
  if (f->sink) {
    if (!os::write_all(*f->sink, std::string_view(chunk, size))) {
      return end(std::move(f), "cannot write the package: " + os::last_error().message());
    }
  } else {
    f->body.append(chunk, size);
  }
  read_next(std::move(f));
}

SoupFetcher::SoupFetcher(const std::string& user_agent, unsigned timeout_seconds, const std::string& ca_file) {
  session_ = adopt_object(soup_session_new_with_options("timeout", timeout_seconds, "idle-timeout", timeout_seconds,
                                                        "user-agent", user_agent.c_str(), nullptr));
  if (!ca_file.empty()) {
    GError* error = nullptr;
    const auto db = adopt_object(g_tls_file_database_new(ca_file.c_str(), &error));
    const GErrorPtr owned_error(error);
    if (db) {
      soup_session_set_tls_database(session_.get(), db.get());
    } else {
      std::cerr << "[updater] test CA not loaded: " << (error ? error->message : "?") << std::endl;
    }
  }
}

SoupFetcher::~SoupFetcher() { cancel(); }

void SoupFetcher::cancel() {
  // A transfer's steps check this flag: a cancelled one never calls back.
  *gone_ = true;
  // The old flag stays true for the transfer that shares it; a fresh one lets the next start()
  // report again.
  gone_ = std::make_shared<bool>(false);
  if (transfer_) g_cancellable_cancel(transfer_.get());
  transfer_.reset();
}

void SoupFetcher::start(FetchJob job, std::function<void(FetchOutcome)> done) {
  auto f = std::make_unique<Transfer>();
  f->session = GObjectPtr<SoupSession>::ref(session_.get());
  f->cancel = adopt_object(g_cancellable_new());
  f->gone = gone_;
  f->url = std::move(job.url);
  f->cap = job.cap;
  f->sink = job.sink;
  f->deadline_seconds = job.deadline_seconds;
  f->grace_seconds = job.grace_seconds;
  f->min_rate = job.min_rate;
  // Set before the transfer starts, because a refused address ends it, and calls done, before
  // start() returns.
  transfer_ = GObjectPtr<GCancellable>::ref(f->cancel.get());
  f->done = [this, done = std::move(done)](FetchOutcome outcome) {
    // Cleared first, so that `done` may start another job without losing the new job's
    // cancellable.
    transfer_.reset();
    done(std::move(outcome));
  };
  f->watchdog = g_timeout_add_seconds(1, Transfer::check_limits, f.get());
  Transfer::start(std::move(f));
}

}  // namespace varnel
