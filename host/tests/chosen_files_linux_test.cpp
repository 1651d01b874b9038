// Failures of the disk itself, which only Linux lets a test bring about without privileges.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chosen_files.hpp"
#include "test_files.hpp"

namespace {

using varnel::testing::TempDir;

// A file-size limit makes writes fail as a full disk does (EFBIG instead of ENOSPC).
struct FileSizeLimit {
  // What was in force before, kept so that the destructor can put it back for the tests that
  // follow in this process.
  rlimit old{};
  struct sigaction old_action {};
  // SIGXFSZ ends the process by default, so it is ignored before the limit drops; the write then
  // returns EFBIG instead. Only the soft limit is lowered: an unprivileged process may raise it
  // again up to the hard one, but could not restore a lowered hard limit.
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  // Undone in reverse, so the low limit is never in force while the signal has its old action.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &old_action, nullptr);
  }
};

TEST(ChosenFilesOnLinux, AFullDiskLeavesTheOldFileAndNoPartialOne) {
  TempDir dir;
  const auto file = dir.put("log.csv", "yesterday's export");
  varnel::ChosenFile out;
  {
    // 64 KB against a limit of 4096 bytes. The block ends the limit before the checks, since it
    // holds for files written by the whole process.
    FileSizeLimit limit(4096);
    out = varnel::write_chosen_file(file, std::string(64 * 1024, 'x'));
  }
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.error.starts_with("could not save log.csv: ")) << out.error;
  EXPECT_EQ(varnel::testing::read_file(file), "yesterday's export");
  EXPECT_EQ(varnel::testing::entries(dir.path), 1u);
}

TEST(ChosenFilesOnLinux, AReadOnlyFolderAnswersAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only folders";
  TempDir dir;
  const auto folder = dir.path / "read-only";
  std::filesystem::create_directory(folder);
  chmod(folder.c_str(), 0555);
  const auto out = varnel::write_chosen_file(folder / "log.csv", "data");
  chmod(folder.c_str(), 0755);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "could not save log.csv: Permission denied");
  EXPECT_EQ(varnel::testing::entries(folder), 0u);
}

}  // namespace
