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

namespace {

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
