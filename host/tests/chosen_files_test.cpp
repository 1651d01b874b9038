#include <gtest/gtest.h>

#include "chosen_files.hpp"
#include "file_kinds.hpp"
#include "test_files.hpp"

namespace {

using varnel::testing::TempDir;

TEST(ChosenFiles, SavingReplacesTheFileAsAWhole) {
  TempDir dir;
  // A Japanese name, made from UTF-8 as the dialog hands it over (a narrow path on Windows would not be).
  const auto file = dir.path / varnel::os::path_from_utf8("ジャッジ記録.csv");
  varnel::testing::write_file(file, "an older, longer export that must not show through");
  const std::string bytes = "\xEF\xBB\xBF時刻,卓\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n";
  const auto out = varnel::write_chosen_file(file, bytes);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.name, "ジャッジ記録.csv");
  EXPECT_EQ(varnel::testing::read_file(file), bytes);
  EXPECT_EQ(varnel::testing::entries(dir.path), 1u) << "no temporary file left behind";
}

// A link planted at the chosen name is replaced by the file; what it pointed at is untouched.
TEST(ChosenFiles, APlantedLinkIsReplacedNotFollowed) {
  TempDir dir;
  const auto victim = dir.put("victim.txt", "keep me");
  const auto chosen = dir.path / "export.csv";
  if (!varnel::testing::make_link(victim, chosen)) GTEST_SKIP() << "no symbolic links here";
  ASSERT_TRUE(varnel::write_chosen_file(chosen, "new").ok);
  EXPECT_EQ(varnel::testing::read_file(victim), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(chosen));
  EXPECT_EQ(varnel::testing::read_file(chosen), "new");
}

TEST(ChosenFiles, SavingFailsClearlyAndLeavesNothingBehind) {
  TempDir dir;
  std::filesystem::create_directory(dir.path / "a folder.csv");
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {dir.path / "a folder.csv", "a folder.csv is a folder"},
      {dir.path / "missing" / "x.csv", "could not save x.csv: "},
  };
  for (const auto& [file, error] : cases) {
    const auto out = varnel::write_chosen_file(file, "data");
    EXPECT_FALSE(out.ok) << file;
    EXPECT_TRUE(out.error.starts_with(error)) << out.error;
  }
  EXPECT_EQ(varnel::testing::entries(dir.path), 1u);
}

TEST(ChosenFiles, ReadingGivesTheTextOfAUtf8File) {
  TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"{\"ruling\":\"遅延行為\"}", "{\"ruling\":\"遅延行為\"}"},
      {"\xEF\xBB\xBF{}", "{}"},  // a byte-order mark is not part of the text
      {"", ""},
  };
  for (const auto& [bytes, text] : cases) {
    const auto out = varnel::read_chosen_file(dir.put("day.json", bytes));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.name, "day.json");
    EXPECT_EQ(out.text, text);
  }
}

TEST(ChosenFiles, ReadingRefusesWhatIsNotAFileOfText) {
  TempDir dir;
  const auto big = dir.put("big.json", "");
  std::filesystem::resize_file(big, varnel::kMaxFileBytes + 1);
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {dir.put("latin1.json", "caf\xE9"), "latin1.json is not UTF-8 text"},
      {dir.put("png.json", std::string("\x89PNG\r\n\x1a\n\0\0", 10)), "png.json is not UTF-8 text"},
      {big, "big.json is too large (at most 32 MB)"},
      // Linux opens a folder and finds it is not a file; Windows refuses to open it at all.
      {dir.path, varnel::os::path_to_utf8(dir.path.filename())},
      {dir.path / "gone.json", "could not open gone.json: "},
  };
  for (const auto& [file, error] : cases) {
    const auto out = varnel::read_chosen_file(file);
    EXPECT_FALSE(out.ok) << file;
    EXPECT_TRUE(out.text.empty());
    EXPECT_NE(out.error.find(error), std::string::npos) << out.error;
  }
}

}  // namespace
