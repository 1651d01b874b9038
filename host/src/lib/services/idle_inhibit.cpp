/*
 * Turns repeated "held" and "not held" calls into at most one session inhibition, using a backend
 * that answers later. The state sits behind a shared pointer, and the backend's callback keeps
 * only a weak one, so an answer after destruction touches nothing.
 */
#include "services/idle_inhibit.hpp"

#include <utility>
#include <vector>

namespace varnel {

struct IdleInhibitor::State {
  Backend backend;
  bool wanted = false;
  // True from the call to the backend until its answer; calls to set() in between join `waiting`
  // instead of asking again.
  bool taking = false;
  std::optional<std::uint32_t> cookie;
  std::vector<Reply> waiting;

  void release_cookie() {
    if (cookie) backend.uninhibit(*cookie);
    cookie.reset();
  }
};

IdleInhibitor::IdleInhibitor(Backend backend) : state_(std::make_shared<State>()) {
  state_->backend = std::move(backend);
}

IdleInhibitor::~IdleInhibitor() {
  state_->wanted = false;
  state_->release_cookie();
}

bool IdleInhibitor::held() const { return state_->wanted && state_->cookie.has_value(); }

void IdleInhibitor::set(bool held, Reply reply) {
  auto& s = *state_;
  s.wanted = held;
  if (!held) {
    s.release_cookie();
    // A request still under way is dropped when it answers.
    return reply.ok(nullptr);
  }
  if (s.cookie) return reply.ok(nullptr);
  s.waiting.push_back(std::move(reply));
  if (s.taking) return;
  // Set before the call, since a backend may answer from inside it; set afterwards, the flag would
  // stay true and block later requests.
  s.taking = true;
  std::weak_ptr<State> weak = state_;
  s.backend.inhibit([weak](std::optional<std::uint32_t> cookie, std::string error) {
    auto state = weak.lock();
    if (!state) return;
    state->taking = false;
    // Taken out before answering, so a reply that leads to another set() adds to a fresh list.
    auto waiting = std::exchange(state->waiting, {});
    if (!cookie) {
      for (auto& r : waiting) r.fail("idle inhibition refused: " + error);
      return;
    }
    // Every holder left while the session was answering: give it back at once.
    if (!state->wanted) {
      state->backend.uninhibit(*cookie);
    } else {
      state->cookie = cookie;
    }
    for (auto& r : waiting) r.ok(nullptr);
  });
}

void IdleInhibitor::drop() {
  state_->wanted = false;
  state_->release_cookie();
}

}  // namespace varnel
