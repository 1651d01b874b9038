#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge.hpp"

namespace varnel {

// Keeps the session from going idle (screen blanking, screen saver) while the page holds a wake
// lock. The page tracks its named holders; the host only hears "held" and "not held", both
// idempotent, and holds at most one inhibition of the session.
class IdleInhibitor {
 public:
  using Taken = std::function<void(std::optional<std::uint32_t> cookie, std::string error)>;
  // What the session offers: take an inhibition (answers a cookie or an error), drop one.
  struct Backend {
    std::function<void(Taken)> inhibit;
    std::function<void(std::uint32_t cookie)> uninhibit;
  };

  explicit IdleInhibitor(Backend backend);
  ~IdleInhibitor();
  IdleInhibitor(const IdleInhibitor&) = delete;
  IdleInhibitor& operator=(const IdleInhibitor&) = delete;

  // Held: answers once the session has granted it (or failed). Not held: answers at once.
  void set(bool held, Reply reply);
  // The page went away (reload, new document): whatever it held is dropped.
  void drop();
  bool held() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The freedesktop screen-saver interface (org.freedesktop.ScreenSaver Inhibit / UnInhibit) on the
// session bus. The service ties the inhibition to our bus connection, so it ends with the process.
IdleInhibitor::Backend screen_saver_backend(std::string app_name, std::string reason);

}  // namespace varnel
