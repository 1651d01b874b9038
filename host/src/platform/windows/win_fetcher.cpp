#include "win_fetcher.hpp"

#include <winhttp.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace varnel::win {

namespace {
constexpr DWORD kChunk = 64 * 1024;
constexpr DWORD kMaxRedirects = 5;
}  // namespace

struct WinHttpFetcher::Transfer {
  FetchJob job;
  FetchOutcome outcome;
  std::mutex lock;
  bool cancelled = false;
  HINTERNET session = nullptr;  // closed by whichever of the worker and cancel() comes first
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;

  // Keeps a handle so cancel() can close it; false when cancelled already (then it is closed).
  bool keep(HINTERNET& slot, HINTERNET handle) {
    const std::lock_guard<std::mutex> hold(lock);
    if (cancelled) {
      if (handle) ::WinHttpCloseHandle(handle);
      return false;
    }
    slot = handle;
    return handle != nullptr;
  }
  void close_all() {
    const std::lock_guard<std::mutex> hold(lock);
    // Closing the request first ends a call blocked on it in the worker.
    for (HINTERNET* h : {&request, &connection, &session}) {
      if (*h) ::WinHttpCloseHandle(*h);
      *h = nullptr;
    }
  }
};

namespace {

std::string failure(const char* what) { return std::string(what) + " (" + std::to_string(::GetLastError()) + ")"; }

// One GET, blocking, on the worker thread.
FetchOutcome fetch(WinHttpFetcher::Transfer& t, const std::wstring& user_agent, unsigned timeout_seconds) {
  FetchOutcome out;
  const FetchJob& job = t.job;
  if (!is_https_url(job.url)) return {"refused address: only https", {}};
  const auto url = wide(job.url);
  if (!url) return {"refused address", {}};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url->c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return {"refused address", {}};
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);

  if (!t.keep(t.session, ::WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0))) {
    return {t.cancelled ? "cancelled" : failure("no HTTP session"), {}};
  }
  const int limit_ms = static_cast<int>(timeout_seconds * 1000);
  ::WinHttpSetTimeouts(t.session, limit_ms, limit_ms, limit_ms, limit_ms);
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!::WinHttpSetOption(t.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // before TLS 1.3 was known to the system
    ::WinHttpSetOption(t.session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  if (!t.keep(t.connection, ::WinHttpConnect(t.session, host.c_str(), parts.nPort, 0))) {
    return {failure("cannot reach the server"), {}};
  }
  if (!t.keep(t.request, ::WinHttpOpenRequest(t.connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE))) {
    return {failure("cannot make the request"), {}};
  }
  // Redirects are followed by the system, never from https to http, and only a few.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  ::WinHttpSetOption(t.request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD redirects = kMaxRedirects;
  ::WinHttpSetOption(t.request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

  if (!::WinHttpSendRequest(t.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(t.request, nullptr)) {
    return {failure("no answer"), {}};
  }
  DWORD status = 0, size = sizeof status;
  ::WinHttpQueryHeaders(t.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status < 200 || status > 299) return {"server answered " + std::to_string(status), {}};
  wchar_t length[32] = {};
  DWORD length_size = sizeof length;
  if (::WinHttpQueryHeaders(t.request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &length_size,
                            WINHTTP_NO_HEADER_INDEX) &&
      std::wcstoull(length, nullptr, 10) > job.cap) {
    return {"too large", {}};
  }

  const auto started = std::chrono::steady_clock::now();
  uint64_t received = 0;
  std::vector<char> buffer(kChunk);
  for (;;) {
    DWORD n = 0;
    if (!::WinHttpReadData(t.request, buffer.data(), kChunk, &n)) return {failure("read failed"), {}};
    if (n == 0) break;
    received += n;
    if (received > job.cap) return {"too large", {}};
    if (job.sink) {
      if (!os::write_all(*job.sink, std::string_view(buffer.data(), n))) {
        return {"cannot write the package: " + os::last_error().message(), {}};
      }
    } else {
      out.body.append(buffer.data(), n);
    }
    // A server that trickles never stalls a read; it must still finish in time.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (job.deadline_seconds && elapsed >= job.deadline_seconds) {
      return {"no answer within " + std::to_string(job.deadline_seconds) + " s", {}};
    }
    if (job.min_rate && elapsed >= job.grace_seconds && static_cast<double>(received) < job.min_rate * elapsed) {
      return {"too slow: " + std::to_string(received) + " bytes in " + std::to_string(static_cast<unsigned>(elapsed)) +
                  " s",
              {}};
    }
  }
  return out;
}

}  // namespace

WinHttpFetcher::WinHttpFetcher(std::wstring user_agent, unsigned timeout_seconds)
    : user_agent_(std::move(user_agent)), timeout_seconds_(timeout_seconds) {}

WinHttpFetcher::~WinHttpFetcher() { cancel(); }

void WinHttpFetcher::start(FetchJob job, std::function<void(FetchOutcome)> done) {
  cancel();
  auto transfer = std::make_shared<Transfer>();
  transfer->job = std::move(job);
  current_ = transfer;
  done_ = std::move(done);
  const WPARAM number = ++number_;
  const HWND window = window_;
  worker_ = std::thread([transfer, number, window, agent = user_agent_, limit = timeout_seconds_] {
    transfer->outcome = fetch(*transfer, agent, limit);
    transfer->close_all();
    ::PostMessageW(window, kDoneMessage, number, 0);
  });
}

void WinHttpFetcher::deliver(WPARAM transfer_number) {
  if (transfer_number != number_ || !current_) return;
  if (worker_.joinable()) worker_.join();
  FetchOutcome outcome = std::move(current_->outcome);
  current_.reset();
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(outcome));
}

void WinHttpFetcher::cancel() {
  if (current_) {
    {
      const std::lock_guard<std::mutex> hold(current_->lock);
      current_->cancelled = true;
    }
    current_->close_all();
  }
  // The worker ends at once with its handles closed; it must be gone before the caller drops the
  // file it writes.
  if (worker_.joinable()) worker_.join();
  current_.reset();
  done_ = nullptr;
  ++number_;
}

Verdict start_installer(const PackageToInstall& package) {
  Verdict verdict = verify_package(package.pubkey, package.signature, package.claim, package.file);
  if (verdict.ok) {
    std::string head(4096, '\0');
    std::error_code ec;
    const os::File file = os::open_for_reading(package.file, ec);
    const auto n = file ? os::read(file, head.data(), head.size()) : -1;
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (executable_kind(head) != ExecutableKind::PeX64) {
      verdict = {false, "package refused: not a Windows x64 installer"};
    }
  }
  if (!verdict.ok) {
    os::remove_file(package.file);
    return verdict;
  }
  std::wstring command = L"\"" + package.file.wstring() + L"\" /PASSIVE /START";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(package.file.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    const DWORD error = ::GetLastError();
    os::remove_file(package.file);
    return {false, "the installer did not start (" + std::to_string(error) + ")"};
  }
  const Handle started(process.hProcess), thread(process.hThread);
  return {true, {}};
}

}  // namespace varnel::win
