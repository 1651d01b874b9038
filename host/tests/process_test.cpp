/*
 * Replays sequences of exit, restart and signal events on an EndOfRun and compares what was
 * accepted and how the run ends. It also checks how the path of the running program is cleaned up
 * and found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "process.hpp"

using varnel::EndOfRun;

TEST(EndOfRun, FirstRequestWinsAndSignalsAlwaysEnd) {
  enum Step { Exit3, Exit5, Restart, Signal };
  struct Case {
    std::vector<Step> steps;
    std::vector<bool> accepted;  // for the requests, in order (signals are never refused)
    EndOfRun::Kind kind;
    int code;
  };
  // The first request fixes the outcome and later requests return false. A signal overrides a
  // pending restart, giving Exit with code 0, but keeps the code of an earlier exit: Exit3 then
  // Signal still ends with 3.
  const Case cases[] = {
      {{}, {}, EndOfRun::Kind::None, 0},
      {{Exit3}, {true}, EndOfRun::Kind::Exit, 3},
      {{Restart}, {true}, EndOfRun::Kind::Restart, 0},
      {{Restart, Exit3}, {true, false}, EndOfRun::Kind::Restart, 0},
      {{Exit3, Restart}, {true, false}, EndOfRun::Kind::Exit, 3},
      {{Exit3, Exit5}, {true, false}, EndOfRun::Kind::Exit, 3},
      {{Restart, Restart}, {true, false}, EndOfRun::Kind::Restart, 0},
      {{Restart, Signal}, {true, true}, EndOfRun::Kind::Exit, 0},
      {{Exit3, Signal}, {true, true}, EndOfRun::Kind::Exit, 3},
      {{Signal, Restart}, {true, false}, EndOfRun::Kind::Exit, 0},
      {{Signal, Exit3}, {true, false}, EndOfRun::Kind::Exit, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EndOfRun end;
    std::vector<bool> accepted;
    for (Step step : c.steps) {
      switch (step) {
        case Exit3:
          accepted.push_back(end.request_exit(3));
          break;
        case Exit5:
          accepted.push_back(end.request_exit(5));
          break;
        case Restart:
          accepted.push_back(end.request_restart());
          break;
        case Signal:
          // terminate is not asked whether it was accepted, so true is recorded to keep the
          // results lined up with the steps.
          end.terminate(), accepted.push_back(true);
          break;
      }
    }
    EXPECT_EQ(accepted, c.accepted) << "case " << i;
    EXPECT_EQ(end.kind(), c.kind) << "case " << i;
    EXPECT_EQ(end.exit_code(), c.code) << "case " << i;
  }
}

TEST(InstalledExecutable, ThePathNotTheReplacedFile) {
  // The mark Linux adds to the link of a removed program is cut at the end of the path only. In
  // the middle it belongs to a folder name, and a path that is nothing but the mark stays as it
  // is.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/varnel/varnel", "/opt/varnel/varnel"},
      {"/opt/varnel/varnel (deleted)", "/opt/varnel/varnel"},
      {"/opt/my (deleted) dir/varnel", "/opt/my (deleted) dir/varnel"},
      {" (deleted)", " (deleted)"},
  };
  for (const auto& [link, path] : cases) EXPECT_EQ(varnel::without_deleted_mark(link), path) << link;
  // stem leaves out the extension, so the same check holds where programs end in .exe.
  EXPECT_EQ(varnel::installed_executable().stem(), "host-tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(varnel::installed_executable()));
}
