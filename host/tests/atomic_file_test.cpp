#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "atomic_file.hpp"
#include "os.hpp"
#include "services/updater.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;
using namespace varnel;
using varnel::testing::TempDir;

TEST(AbandonedFiles, NamesOfOurOwnInProgressFiles) {
  const fs::path exe = "/opt/varnel/varnel";
  struct Case {
    const char* name;
    bool temp, download;
  };
  const Case cases[] = {
      {".window-state.json.a1b2c3.tmp", true, false},
      {".theme.000000.tmp", true, false},
      {".window-state.json.A1B2C3.tmp", false, false},
      {".window-state.json.a1b2c.tmp", false, false},
      {".window-state.json.a1b2c3d.tmp", false, false},
      {".window-state.json-a1b2c3.tmp", false, false},
      {".a1b2c3.tmp", false, false},
      {"notes.tmp", false, false},
      {".window-state.json", false, false},
      {".varnel.update-Ab12Zz", false, true},
      {".varnel.update-Ab12Z", false, false},
      {".varnel.update-Ab12Zz9", false, false},
      {".varnel.update-Ab/2Zz", false, false},
      {".other.update-Ab12Zz", false, false},
      {"varnel.update-Ab12Zz", false, false},
      {"varnel", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_atomic_temp_name(c.name), c.temp) << c.name;
    EXPECT_EQ(is_download_file_name(c.name, exe), c.download) << c.name;
  }
}

TEST(AbandonedFiles, OnlyFilesNobodyHoldsAreRemoved) {
  TempDir dir;
  const auto abandoned = dir.put(".window-state.json.aaaaaa.tmp");
  const auto held = dir.put(".window-state.json.bbbbbb.tmp");
  const auto unrelated = dir.put("notes.txt");
  const auto saved = dir.put(".window-state.json", "{}");
  TempDir outside;
  const auto target = outside.put("precious", "keep me");
  const bool linked = varnel::testing::make_link(target, dir.path / ".window-state.json.cccccc.tmp");
  fs::create_directory(dir.path / ".window-state.json.dddddd.tmp");

  // Another program writing: its own open file holds the lock.
  std::error_code ec;
  os::File holder = os::open_for_reading(held, ec);
  ASSERT_TRUE(holder) << ec.message();
  ASSERT_TRUE(os::hold(holder));

  EXPECT_EQ(remove_abandoned_files(dir.path, is_atomic_temp_name), 1u);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(held)) << "a running writer's file stays";
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::exists(saved));
  if (linked) {
    EXPECT_TRUE(fs::is_symlink(dir.path / ".window-state.json.cccccc.tmp")) << "links are not followed";
  }
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(dir.path / ".window-state.json.dddddd.tmp"));

  holder.close();
  EXPECT_EQ(remove_abandoned_files(dir.path, is_atomic_temp_name), 1u) << "once let go, it is abandoned";
  EXPECT_FALSE(fs::exists(held));
  EXPECT_EQ(remove_abandoned_files(dir.path / "absent", is_atomic_temp_name), 0u);
}

TEST(AbandonedFiles, WritersHoldTheirFilesAndStepAsideFromASweep) {
  TempDir dir;
  const fs::path exe = dir.path / "varnel";
  TempFile download = create_download_file(exe);
  ASSERT_TRUE(download.file) << download.error;
  EXPECT_TRUE(is_download_file_name(os::path_to_utf8(download.path.filename()), exe));
  EXPECT_EQ(remove_abandoned_files(dir.path, [&](std::string_view n) { return is_download_file_name(n, exe); }), 0u)
      << "a download under way is held";
  EXPECT_TRUE(fs::exists(download.path));
  download.file.close();
  EXPECT_EQ(remove_abandoned_files(dir.path, [&](std::string_view n) { return is_download_file_name(n, exe); }), 1u);

  // A sweep that came between creating a file and locking it: the writer takes another name.
  const auto swept = dir.path / "x.abcdef.tmp";
  std::error_code ec;
  os::File fresh = open_new_file(swept, ec);
  ASSERT_TRUE(fresh) << ec.message();
  EXPECT_EQ(remove_abandoned_files(dir.path, is_atomic_temp_name), 1u);
  // Windows tells the writer by the file's delete-pending flag, which Wine never reports.
  if (!varnel::testing::under_wine()) {
    EXPECT_FALSE(os::lock_new_file(fresh));
  }
  fresh.close();

  EXPECT_TRUE(write_file_atomically(dir.path / "settings", "new"));
  EXPECT_EQ(varnel::testing::read_file(dir.path / "settings"), "new");
  EXPECT_EQ(varnel::testing::entries(dir.path), 1u);
}
