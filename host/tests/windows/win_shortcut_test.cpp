// The Start-menu shortcut functions against the running Wine user's real Start menu, under a
// name of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "os.hpp"
#include "win_shortcut.hpp"

namespace varnel::win {
namespace {

// The tests take one shortcut name through path lookup, refusal, creation and removal. The process
// id in the name keeps runs side by side from touching each other's link. valid() supplies a
// shortcut that should be accepted, which the refusal cases then spoil. The creation test removes
// its link at the end, because the refusal test expects no file under the same name.
const std::wstring kName = L"Varnel shortcut test " + std::to_wstring(::GetCurrentProcessId());

StartMenuShortcut valid() {
  // The running test program serves as the target, since it is an absolute path to a file sure to
  // exist.
  static const std::filesystem::path exe = varnel::os::running_executable();
  return {.exe = exe, .app_id = L"com.mirelight.varnel.test", .name = kName, .description = L"テスト"};
}

TEST(StartMenuShortcut, NamesThatCannotBeOneFileGetNoPath) {
  for (const wchar_t* name :
       {L"", L".", L"..", L"a\\b", L"a/b", L"c:x", L"what?", L"a*", L"tab\there", L"dot.", L"space "}) {
    SCOPED_TRACE(testing::Message() << "name: " << std::filesystem::path(name).string());
    EXPECT_TRUE(start_menu_shortcut_path(name).empty());
  }
  // The extension is added to the whole name, and its folder must already exist.
  const auto path = start_menu_shortcut_path(L"ヴァーネル 2");
  EXPECT_EQ(path.filename().wstring(), L"ヴァーネル 2.lnk");
  EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
}

TEST(StartMenuShortcut, RefusesWhatIsNotAProgram) {
  struct Case {
    const char* why;
    std::filesystem::path exe;
    std::wstring_view app_id;
  };
  const auto exe = valid().exe;
  // Each row spoils one field of a valid shortcut, so a refusal can only come from that field. The
  // folder row shows that a path which merely exists is not enough.
  const Case cases[] = {
      {"a relative path", exe.filename(), L"com.mirelight.varnel.test"},
      {"a missing file", exe.parent_path() / L"missing.exe", L"com.mirelight.varnel.test"},
      {"a folder", exe.parent_path(), L"com.mirelight.varnel.test"},
      {"no AppUserModelID", exe, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto shortcut = valid();
    shortcut.exe = c.exe;
    shortcut.app_id = c.app_id;
    std::wstring error;
    EXPECT_FALSE(create_start_menu_shortcut(shortcut, error));
    EXPECT_FALSE(error.empty());
    // A refusal must also leave no link behind, not just return false.
    EXPECT_FALSE(std::filesystem::exists(start_menu_shortcut_path(kName)));
  }
}

TEST(StartMenuShortcut, CreatesRewritesAndRemoves) {
  const auto link = start_menu_shortcut_path(kName);
  std::wstring error;
  ASSERT_TRUE(create_start_menu_shortcut(valid(), error)) << std::filesystem::path(error).string();
  EXPECT_TRUE(std::filesystem::is_regular_file(link));
  // An update makes it again over the old one.
  ASSERT_TRUE(create_start_menu_shortcut(valid(), error)) << std::filesystem::path(error).string();
  EXPECT_TRUE(remove_start_menu_shortcut(kName, error));
  EXPECT_FALSE(std::filesystem::exists(link));
  // Gone already is what removing is for.
  EXPECT_TRUE(remove_start_menu_shortcut(kName, error));
  // Unlike a link that is already gone, a name that can't be a file is an error.
  EXPECT_FALSE(remove_start_menu_shortcut(L"a\\b", error));
}

}  // namespace
}  // namespace varnel::win
