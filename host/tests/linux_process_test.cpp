// What only the Linux back end does: descriptors and the instance lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "atomic_file.hpp"
#include "linux_process.hpp"
#include "os.hpp"
#include "test_files.hpp"

TEST(Descriptors, FilesTheCoreOpensAreClosedOnExec) {
  varnel::testing::TempDir dir;
  std::error_code ec;
  const varnel::os::File made = varnel::open_new_file(dir.path / "fresh", ec);
  ASSERT_TRUE(made) << ec.message();
  const varnel::os::File read = varnel::os::open_for_reading(dir.path / "fresh", ec);
  ASSERT_TRUE(read) << ec.message();
  for (const auto* f : {&made, &read}) EXPECT_TRUE(::fcntl(static_cast<int>(f->native()), F_GETFD) & FD_CLOEXEC);
}

TEST(InstanceLock, OneHolderAtATime) {
  const auto dir = std::filesystem::temp_directory_path() / ("varnel-lock-" + std::to_string(getpid()));
  const auto file = dir / "nested" / "instance.lock";
  const int held = varnel::lock_instance(file);  // creates the folder
  ASSERT_GE(held, 0);
  EXPECT_TRUE(fcntl(held, F_GETFD) & FD_CLOEXEC) << "a restarted program must be able to take it again";
  // Another process finds it held; once the holder closes it, it is free.
  const pid_t child = fork();
  if (child == 0) _exit(varnel::lock_instance(file) == -1 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(held);
  const int again = varnel::lock_instance(file);
  EXPECT_GE(again, 0);
  close(again);
  // A planted link is not followed: the program then runs unguarded rather than touch its target.
  std::filesystem::remove(file);
  std::filesystem::create_symlink(dir / "target", file);
  EXPECT_EQ(varnel::lock_instance(file), -2);
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
  std::filesystem::remove_all(dir);
}
