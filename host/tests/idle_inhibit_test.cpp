#include <gtest/gtest.h>

#include <vector>

#include "services/idle_inhibit.hpp"

namespace varnel {
namespace {

// A session that answers when the test says so and records every cookie it hands out and gets back.
struct FakeSession {
  std::vector<IdleInhibitor::Taken> asked;
  std::vector<std::uint32_t> returned;
  std::uint32_t next = 41;
  IdleInhibitor::Backend backend() {
    return {[this](IdleInhibitor::Taken t) { asked.push_back(std::move(t)); },
            [this](std::uint32_t c) { returned.push_back(c); }};
  }
  void grant(size_t i = 0) { asked.at(i)(++next, {}); }
  void refuse(size_t i = 0) { asked.at(i)(std::nullopt, "not here"); }
};

struct Answers {
  int ok = 0;
  std::vector<std::string> failed;
  Reply reply() {
    return {[this](nlohmann::json) { ++ok; }, [this](std::string e) { failed.push_back(std::move(e)); }};
  }
};

TEST(IdleInhibitor, TakesOneInhibitionAndAnswersOnceGranted) {
  FakeSession session;
  IdleInhibitor inhibitor(session.backend());
  Answers a;
  inhibitor.set(true, a.reply());
  inhibitor.set(true, a.reply());
  EXPECT_EQ(session.asked.size(), 1u);
  EXPECT_EQ(a.ok, 0);
  session.grant();
  EXPECT_EQ(a.ok, 2);
  EXPECT_TRUE(inhibitor.held());
  inhibitor.set(true, a.reply());
  EXPECT_EQ(session.asked.size(), 1u) << "already held: nothing asked";
  inhibitor.set(false, a.reply());
  inhibitor.set(false, a.reply());
  EXPECT_EQ(session.returned, std::vector<std::uint32_t>{42});
  EXPECT_FALSE(inhibitor.held());
}

TEST(IdleInhibitor, ReleasedWhileAskingGivesTheCookieBackAtOnce) {
  FakeSession session;
  IdleInhibitor inhibitor(session.backend());
  Answers a;
  inhibitor.set(true, a.reply());
  inhibitor.set(false, a.reply());
  session.grant();
  EXPECT_EQ(session.returned, std::vector<std::uint32_t>{42});
  EXPECT_FALSE(inhibitor.held());
}

TEST(IdleInhibitor, RefusalFailsTheWaitingCallsAndTheNextAcquireAsksAgain) {
  FakeSession session;
  IdleInhibitor inhibitor(session.backend());
  Answers a;
  inhibitor.set(true, a.reply());
  session.refuse();
  ASSERT_EQ(a.failed.size(), 1u);
  EXPECT_NE(a.failed[0].find("not here"), std::string::npos);
  inhibitor.set(true, a.reply());
  ASSERT_EQ(session.asked.size(), 2u);
  session.grant(1);
  EXPECT_TRUE(inhibitor.held());
}

TEST(IdleInhibitor, DroppedWithThePageAndWhenDestroyed) {
  FakeSession session;
  Answers a;
  {
    IdleInhibitor inhibitor(session.backend());
    inhibitor.set(true, a.reply());
    session.grant();
    inhibitor.drop();
    EXPECT_EQ(session.returned.size(), 1u);
    inhibitor.set(true, a.reply());
    session.grant(1);
  }
  EXPECT_EQ(session.returned.size(), 2u);
  // An answer after the inhibitor is gone touches nothing.
  FakeSession late;
  {
    IdleInhibitor inhibitor(late.backend());
    inhibitor.set(true, a.reply());
  }
  late.grant();
  EXPECT_TRUE(late.returned.empty());
}

}  // namespace
}  // namespace varnel
