#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "atomic_file.hpp"
#include "services/updater.hpp"

namespace fs = std::filesystem;
using namespace varnel;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "varnel-atomic-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path put(const std::string& name, std::string_view text = "half written") const {
    std::ofstream(path / name) << text;
    return path / name;
  }
};

}  // namespace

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
  fs::create_symlink(target, dir.path / ".window-state.json.cccccc.tmp");
  fs::create_directory(dir.path / ".window-state.json.dddddd.tmp");

  // Another program writing: its own open description holds the lock.
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  EXPECT_EQ(remove_abandoned_files(dir.path, is_atomic_temp_name), 1u);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(held)) << "a running writer's file stays";
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_TRUE(fs::is_symlink(dir.path / ".window-state.json.cccccc.tmp")) << "links are not followed";
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(dir.path / ".window-state.json.dddddd.tmp"));

  ::close(holder);
  EXPECT_EQ(remove_abandoned_files(dir.path, is_atomic_temp_name), 1u) << "once let go, it is abandoned";
  EXPECT_FALSE(fs::exists(held));
  EXPECT_EQ(remove_abandoned_files(dir.path / "absent", is_atomic_temp_name), 0u);
}

TEST(AbandonedFiles, WritersHoldTheirFilesAndStepAsideFromASweep) {
  TempDir dir;
  const fs::path exe = dir.path / "varnel";
  const TempFile download = create_download_file(exe);
  ASSERT_GE(download.fd, 0) << download.error;
  EXPECT_TRUE(is_download_file_name(download.path.filename().string(), exe));
  EXPECT_EQ(remove_abandoned_files(dir.path, [&](std::string_view n) { return is_download_file_name(n, exe); }), 0u)
      << "a download under way is held";
  EXPECT_TRUE(fs::exists(download.path));
  ::close(download.fd);
  EXPECT_EQ(remove_abandoned_files(dir.path, [&](std::string_view n) { return is_download_file_name(n, exe); }), 1u);

  // A sweep that came between creating a file and locking it: the writer takes another name.
  const auto swept = dir.path / "x.abcdef.tmp";
  const int fd = open_new_file(swept);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(remove_abandoned_files(dir.path, is_atomic_temp_name), 1u);
  EXPECT_FALSE(lock_new_file(fd));

  EXPECT_TRUE(write_file_atomically(dir.path / "settings", "new"));
  std::ifstream in(dir.path / "settings");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}
