#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/window_state.hpp"

namespace fs = std::filesystem;

namespace {
class WindowStateFile : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("varnel-ws-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = dir / "nested" / varnel::kWindowStateFile;
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
};
}  // namespace

TEST_F(WindowStateFile, RoundTrip) {
  varnel::WindowState s;
  s.width = 1500;
  s.height = 950;
  s.x = -20;  // left of the primary monitor is a real place
  s.y = 40;
  s.maximized = true;
  s.decorated = false;
  ASSERT_TRUE(varnel::save_window_state(file, s));  // creates the folder
  EXPECT_EQ(varnel::load_window_state(file, 900, 600), s);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(WindowStateFile, MissingOrCorruptGivesNothingToApply) {
  EXPECT_EQ(varnel::load_window_state(file, 900, 600), std::nullopt);
  const char* bad[] = {
      "",
      "garbage",
      "{",
      "[]",
      "null",
      R"({"width":"1280","height":800})",
      R"({"width":1280})",
      R"({"width":-5,"height":800})",
      R"({"width":0,"height":0})",
      R"({"width":1e308,"height":800})",
      R"({"width":99999999999,"height":800})",
  };
  for (const char* text : bad) {
    write(text);
    EXPECT_EQ(varnel::load_window_state(file, 900, 600), std::nullopt) << text;
  }
  write(std::string(100 * 1024, ' ') + R"({"width":1280,"height":800})");
  EXPECT_EQ(varnel::load_window_state(file, 900, 600), std::nullopt) << "oversized file";
}

TEST_F(WindowStateFile, TolerantFields) {
  write(R"({"width":300,"height":200,"x":10,"maximized":"yes","extra":[1,2]})");
  const auto s = varnel::load_window_state(file, 900, 600);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 900);   // raised to the minimum
  EXPECT_EQ(s->height, 600);
  EXPECT_FALSE(s->x);         // half a position is no position: centre instead
  EXPECT_FALSE(s->y);
  EXPECT_FALSE(s->maximized);  // wrong type takes the default
  EXPECT_TRUE(s->visible);
}
