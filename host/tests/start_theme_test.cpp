/*
 * Checks how the start theme is read from text, from a page event and from its file, and when a
 * crashed page may be reloaded. Theme input that is not exactly light or dark gives nullopt rather
 * than a guess. The crash limit is driven with times passed in as numbers, so no test waits.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "crash_reload.hpp"
#include "start_theme.hpp"

namespace fs = std::filesystem;
using varnel::StartTheme;

TEST(StartTheme, OnlyLightOrDarkIsTaken) {
  const struct {
    const char* text;
    std::optional<StartTheme> theme;
  } cases[] = {
      {"dark", StartTheme::Dark}, {"light\n", StartTheme::Light}, {"  dark \r\n", StartTheme::Dark},
      {"Dark", std::nullopt},     {"darkness", std::nullopt},     {"\"dark\"", std::nullopt},
      {"", std::nullopt},         {" \n", std::nullopt},          {"dark\nlight", std::nullopt},
  };
  // White space around the word is dropped, but case, quotes or a second word make the text
  // invalid.
  for (const auto& c : cases) EXPECT_EQ(varnel::parse_start_theme(c.text), c.theme) << c.text;

  EXPECT_EQ(varnel::start_theme_from_event("dark"), StartTheme::Dark);
  EXPECT_EQ(varnel::start_theme_from_event("light"), StartTheme::Light);
  // An event is held to a stricter rule than the file: the value must be a JSON string equal to
  // the word, so " dark" is refused here although the text parser takes it.
  for (const auto& bad : {nlohmann::json(), nlohmann::json(1), nlohmann::json("Dark"), nlohmann::json(" dark"),
                          nlohmann::json{{"theme", "dark"}}, nlohmann::json::array({"dark"})}) {
    EXPECT_EQ(varnel::start_theme_from_event(bad), std::nullopt) << bad.dump();
  }
}

TEST(StartTheme, FileRoundTripAndDamagedFilesGiveNothing) {
  const auto dir =
      fs::temp_directory_path() / ("varnel-theme-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  const auto file = dir / "nested" / varnel::kThemeFile;
  // Clears what an earlier run may have left under the same name, so that the first load really
  // meets a missing file.
  fs::remove_all(dir);
  EXPECT_EQ(varnel::load_start_theme(file), std::nullopt);        // never written
  ASSERT_TRUE(varnel::save_start_theme(file, StartTheme::Dark));  // creates the folder
  EXPECT_EQ(varnel::load_start_theme(file), StartTheme::Dark);
  ASSERT_TRUE(varnel::save_start_theme(file, StartTheme::Light));
  EXPECT_EQ(varnel::load_start_theme(file), StartTheme::Light);

  // Trimmed, the first text would be a valid theme, so it has to be refused for its length. The
  // second gives its size of 5 to keep the leading NUL.
  for (const std::string& bad : {std::string("dark") + std::string(100, ' '), std::string("\0dark", 5),
                                 std::string("\xff\xfe"), std::string("{\"theme\":\"dark\"}")}) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;
    EXPECT_EQ(varnel::load_start_theme(file), std::nullopt);
  }
  fs::remove_all(dir);
  fs::create_directories(file);  // a folder where the file should be
  EXPECT_EQ(varnel::load_start_theme(file), std::nullopt);
  fs::remove_all(dir);
}

TEST(CrashReloadLimit, StopsAtTheThirdCrashWithinAMinute) {
  const struct {
    const char* what;
    std::vector<double> crashes;  // seconds
    std::vector<bool> reload;
  } cases[] = {
      {"three in a row", {0, 1, 2}, {true, true, false}},
      {"keeps stopping while they keep coming", {0, 1, 2, 3, 4}, {true, true, false, false, false}},
      {"a minute apart", {0, 60, 120, 180}, {true, true, true, true}},
      {"the first falls out of the minute", {0, 30, 61, 62}, {true, true, true, false}},
      {"just inside the minute", {0, 30, 59.9}, {true, true, false}},
      {"reloads again after a quiet minute", {0, 1, 2, 100}, {true, true, false, true}},
      {"two, then two more a minute later", {0, 1, 70, 71}, {true, true, true, true}},
  };
  // Each row needs a fresh limit, because the object remembers earlier crashes. With crashes at 0,
  // 30, 61 and 62, the one at 0 is too old by 61, so that is the second in the minute and reloads;
  // 62 is the third and does not.
  for (const auto& c : cases) {
    varnel::CrashReloadLimit limit;
    std::vector<bool> got;
    for (double t : c.crashes) got.push_back(limit.reload_after_crash(t));
    EXPECT_EQ(got, c.reload) << c.what;
  }
}
