// The Start-menu shortcut of a per-user install: Windows shows an unpackaged program's toast
// notifications only when a shortcut in the Start menu carries the program's AppUserModelID.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnel::win {

struct StartMenuShortcut {
  std::filesystem::path exe;      // absolute; also the shortcut's icon, its folder the working folder
  std::wstring_view app_id;       // the AppUserModelID the program's windows and toasts use
  std::wstring_view name;         // the shortcut's file name without ".lnk", as the Start menu lists it
  std::wstring_view description;  // the tooltip
};

// The current user's Start-menu Programs folder / "<name>.lnk"; empty if the folder is unknown or
// the name could not be a file name.
std::filesystem::path start_menu_shortcut_path(std::wstring_view name);

// Writes (or rewrites) the shortcut. On failure says why in `error`.
bool create_start_menu_shortcut(const StartMenuShortcut& shortcut, std::wstring& error);

// Deletes the shortcut; true if it is gone afterwards, also when there was none.
bool remove_start_menu_shortcut(std::wstring_view name, std::wstring& error);

}  // namespace varnel::win
