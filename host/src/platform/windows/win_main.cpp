// Process entry on Windows: build the configuration record, run the host, exit or start again.
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "assets.hpp"
#include "config.hpp"
#include "host.hpp"
#include "os.hpp"
#include "process.hpp"
#include "win_handles.hpp"
#include "win_shortcut.hpp"
// After windows.h.
#include <shellapi.h>
#include <shobjidl.h>

namespace {

constexpr const wchar_t* kDescription = L"カードゲームのイベント運営スタッフのためのツール";

// The installed program again, as a new process; this one then ends.
bool start_again() {
  const auto& exe = varnel::installed_executable();
  if (exe.empty()) return false;
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return false;
  }
  const varnel::win::Handle started(process.hProcess), thread(process.hThread);
  return true;
}

// The installer's calls: the Start-menu shortcut with the program's AppUserModelID, made and
// removed by the program itself (the installer has no way to set that property). Answers the
// exit status, or nothing when the command line asks for the program.
std::optional<int> shortcut_command(const varnel::ConfigRecord& config) {
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!arguments) return std::nullopt;
  const std::wstring first = count > 1 ? arguments[1] : L"";
  ::LocalFree(arguments);
  if (first != L"--install-shortcut" && first != L"--remove-shortcut") return std::nullopt;
  const std::wstring app_id = varnel::win::wide_lossy(config.identity.identifier);
  const std::wstring name = varnel::win::wide_lossy(config.identity.product_name);
  std::wstring error;
  const bool done =
      first == L"--install-shortcut"
          ? varnel::win::create_start_menu_shortcut(
                {.exe = varnel::os::running_executable(), .app_id = app_id, .name = name, .description = kDescription},
                error)
          : varnel::win::remove_start_menu_shortcut(name, error);
  if (!done) std::cerr << "varnel: " << varnel::win::narrow_lossy(error) << std::endl;
  return done ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Where the program is installed, read before an update can rename a new file into place.
  varnel::installed_executable();

  // The record is large: the linker gives this thread an 8 MiB stack for it.
  std::optional<varnel::ConfigRecord> record;
  try {
    record = varnel::build_config(varnel::AssetTable::builtin());
  } catch (const std::exception& e) {
    std::cerr << "building the configuration failed: " << e.what() << std::endl;
    return 101;
  }

  if (const auto status = shortcut_command(*record)) return *status;
  // The same identity as the Start-menu shortcut: the taskbar groups our windows under it and the
  // notifications are attributed to it.
  const std::wstring app_id = varnel::win::wide_lossy(record->identity.identifier);
  ::SetCurrentProcessExplicitAppUserModelID(app_id.c_str());

  varnel::TestHooks hooks;
#ifdef VARNEL_TEST_HOOKS
  hooks.trace = true;
#endif

  int status = 0;
  bool restart = false;
  try {
    const auto host = varnel::make_host(*record, hooks);
    status = host->run();
    restart = host->restart_requested();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    status = -1;
  }
  if (status < 0) {
    std::cerr << "error while running Varnel" << std::endl;
    return 101;
  }
  if (restart && !start_again()) {
    std::cerr << "varnel: restart failed: " << ::GetLastError() << std::endl;
    return 1;
  }
  return status;
}
