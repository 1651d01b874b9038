#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "atomic_file.hpp"
#include "os.hpp"
#include "services/window_state.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {
class WindowStateFile : public ::testing::Test {
 protected:
  fs::path dir =
      fs::temp_directory_path() / ("varnel-ws-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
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
  EXPECT_EQ(s->width, 900);  // raised to the minimum
  EXPECT_EQ(s->height, 600);
  EXPECT_FALSE(s->x);  // half a position is no position: centre instead
  EXPECT_FALSE(s->y);
  EXPECT_FALSE(s->maximized);  // wrong type takes the default
  EXPECT_TRUE(s->visible);
}

TEST_F(WindowStateFile, SaveNeverFollowsAPlantedLink) {
  fs::create_directories(file.parent_path());
  const fs::path victim = dir / "victim.txt";
  std::ofstream(victim) << "precious";
  // Links at the old fixed temporary name and at the state file itself.
  if (!varnel::testing::make_link(victim, file.string() + ".tmp")) GTEST_SKIP() << "no symbolic links here";
  varnel::WindowState s;
  s.width = 1000;
  s.height = 700;
  ASSERT_TRUE(varnel::save_window_state(file, s));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_EQ(varnel::load_window_state(file, 900, 600), s);

  fs::remove(file);
  fs::create_symlink(victim, file);
  ASSERT_TRUE(varnel::save_window_state(file, s));
  EXPECT_FALSE(fs::is_symlink(file)) << "the link itself is replaced";
  std::ifstream again(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "precious");
  // Only the planted link and the state file are left: no temporary file stays behind.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(file.parent_path())) ++entries, (void)e;
  EXPECT_EQ(entries, 2);
}

TEST_F(WindowStateFile, NewFileRefusesAnythingAlreadyThere) {
  fs::create_directories(dir);
  const fs::path victim = dir / "victim.txt";
  std::ofstream(victim) << "precious";
  const fs::path link = dir / "link";
  const fs::path dangling = dir / "dangling";
  std::vector<fs::path> taken = {victim};
  if (varnel::testing::make_link(victim, link) && varnel::testing::make_link(dir / "nowhere", dangling)) {
    taken.push_back(link);
    taken.push_back(dangling);
  }
  for (const auto& name : taken) {
    std::error_code ec;
    const varnel::os::File f = varnel::open_new_file(name, ec);
    EXPECT_FALSE(f) << name;
    EXPECT_EQ(ec, std::errc::file_exists) << name << ": " << ec.message();
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a dangling link is not followed either";
  EXPECT_EQ(varnel::testing::read_file(victim), "precious");
  std::error_code ec;
  varnel::os::File fresh = varnel::open_new_file(dir / "fresh", ec);
  ASSERT_TRUE(fresh) << ec.message();
  EXPECT_TRUE(varnel::os::write_all(fresh, "new"));
  EXPECT_TRUE(fresh.close());
  EXPECT_EQ(varnel::testing::read_file(dir / "fresh"), "new");
}

namespace {
using varnel::ScreenArea;
using varnel::WindowState;

WindowState at(int x, int y, int w, int h) {
  WindowState s;
  s.x = x, s.y = y, s.width = w, s.height = h;
  return s;
}
WindowState unplaced(int w, int h) {
  WindowState s;
  s.width = w, s.height = h;
  return s;
}
}  // namespace

TEST(FitToScreen, SizeAndPositionInsideTheWorkAreaOfTheMonitorTheWindowLandsOn) {
  const std::vector<ScreenArea> single = {{0, 0, 1920, 1080}};
  const std::vector<ScreenArea> panel = {{0, 27, 1920, 1053}};  // a top panel takes 27 px
  // Primary on the right, a second monitor to its left (negative coordinates) and one above.
  const std::vector<ScreenArea> multi = {{-1280, 0, 1280, 1024}, {0, 0, 2560, 1400}, {0, -900, 1600, 900}};
  struct Case {
    const char* what;
    std::vector<ScreenArea> areas;
    size_t primary;
    WindowState saved;
    WindowState expected;
  };
  const Case cases[] = {
      {"fits: unchanged", single, 0, at(100, 120, 1000, 700), at(100, 120, 1000, 700)},
      {"first start: centred", single, 0, unplaced(1280, 800), at(320, 140, 1280, 800)},
      {"huge size: the whole work area", single, 0, at(0, 0, 100000, 100000), at(0, 0, 1920, 1080)},
      {"8K on full HD", single, 0, at(50, 50, 7680, 4320), at(0, 0, 1920, 1080)},
      {"huge and unplaced", single, 0, unplaced(16000, 9000), at(0, 0, 1920, 1080)},
      {"sticking out right and down", single, 0, at(1500, 900, 1000, 700), at(920, 380, 1000, 700)},
      {"partly left of the screen", single, 0, at(-300, 10, 1000, 700), at(0, 10, 1000, 700)},
      {"entirely off-screen: centred", single, 0, at(5000, 5000, 1000, 700), at(460, 190, 1000, 700)},
      {"off-screen to the left: centred", single, 0, at(-3000, 0, 1000, 700), at(460, 190, 1000, 700)},
      {"below the panel", panel, 0, at(10, 0, 1000, 700), at(10, 27, 1000, 700)},
      {"taller than the work area", panel, 0, at(10, 0, 1000, 1080), at(10, 27, 1000, 1053)},
      {"below the minimum size: raised", single, 0, at(10, 10, 300, 200), at(10, 10, 900, 600)},
      {"screen smaller than the minimum: minimum at the corner",
       {{0, 0, 800, 480}},
       0,
       at(100, 100, 1280, 800),
       at(0, 0, 900, 600)},
      {"left monitor keeps it", multi, 1, at(-1200, 100, 1000, 700), at(-1200, 100, 1000, 700)},
      {"left monitor, too big for it", multi, 1, at(-1280, 0, 2000, 1300), at(-1280, 0, 1280, 1024)},
      {"mostly on the right monitor", multi, 1, at(-200, 100, 1000, 700), at(0, 100, 1000, 700)},
      {"mostly on the left monitor", multi, 1, at(-900, 100, 1000, 700), at(-1000, 100, 1000, 700)},
      {"monitor above", multi, 1, at(100, -800, 1000, 700), at(100, -800, 1000, 700)},
      {"off every monitor: centred on the primary", multi, 1, at(-5000, 3000, 1000, 700), at(780, 350, 1000, 700)},
      {"unplaced: centred on the primary", multi, 1, unplaced(1280, 800), at(640, 300, 1280, 800)},
      {"primary out of range: the first", multi, 7, unplaced(1000, 700), at(-1140, 162, 1000, 700)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varnel::fit_to_screen(c.saved, c.areas, c.primary, 900, 600), c.expected) << c.what;
  }
}

TEST(FitToScreen, KeepsStatesAndNeedsAScreen) {
  WindowState s = at(5000, 5000, 100000, 100000);
  s.maximized = true;
  s.decorated = false;
  const auto fitted = varnel::fit_to_screen(s, {{0, 0, 1920, 1080}}, 0, 900, 600);
  EXPECT_TRUE(fitted.maximized);
  EXPECT_FALSE(fitted.decorated);
  EXPECT_EQ(fitted.width, 1920);
  // No monitor known (no display yet): nothing to fit against.
  EXPECT_EQ(varnel::fit_to_screen(s, {}, 0, 900, 600), s);
}
