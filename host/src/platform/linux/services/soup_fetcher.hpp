#pragma once
// The updater's HTTPS over libsoup, on the GLib main loop.
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "glib_handles.hpp"
#include "services/update_flow.hpp"

namespace varnel {

class SoupFetcher final : public Fetcher {
 public:
  // `ca_file`: test builds only, the one CA trusted instead of the system's.
  SoupFetcher(const std::string& user_agent, unsigned timeout_seconds, const std::string& ca_file);
  ~SoupFetcher() override;
  void start(FetchJob job, std::function<void(FetchOutcome)> done) override;
  void cancel() override;

  struct Transfer;

 private:
  GObjectPtr<SoupSession> session_;
  GObjectPtr<GCancellable> transfer_;  // the transfer under way, if any
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
};

}  // namespace varnel
