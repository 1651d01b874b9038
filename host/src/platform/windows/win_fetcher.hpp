#pragma once
// The updater's HTTPS through WinHTTP: each transfer runs on a worker thread of its own and its
// answer comes back to the window's thread as a message.
#include <memory>
#include <string>
#include <thread>

#include "services/update_flow.hpp"
#include "win_handles.hpp"

namespace varnel::win {

class WinHttpFetcher final : public Fetcher {
 public:
  // The window gets kDoneMessage when a transfer ends and hands it to deliver().
  WinHttpFetcher(std::wstring user_agent, unsigned timeout_seconds);
  ~WinHttpFetcher() override;
  WinHttpFetcher(const WinHttpFetcher&) = delete;
  WinHttpFetcher& operator=(const WinHttpFetcher&) = delete;

  void set_window(HWND window) { window_ = window; }
  void start(FetchJob job, std::function<void(FetchOutcome)> done) override;
  void cancel() override;

  static constexpr UINT kDoneMessage = WM_APP + 4;
  void deliver(WPARAM transfer_number);

  struct Transfer;

 private:
  std::wstring user_agent_;
  unsigned timeout_seconds_;
  HWND window_ = nullptr;
  std::shared_ptr<Transfer> current_;
  std::thread worker_;
  std::function<void(FetchOutcome)> done_;
  WPARAM number_ = 0;  // of the current transfer: a late answer of a cancelled one is dropped
};

// Windows installs an update by running the downloaded installer, verified first, with no
// questions, starting the new version when done; the program then ends so its files can be
// replaced.
Verdict start_installer(const PackageToInstall& package);

}  // namespace varnel::win
