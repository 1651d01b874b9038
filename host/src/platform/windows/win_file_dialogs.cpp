/*
 * Shows a save or open dialog in two steps, so that its modal loop starts from a window message
 * and not from the caller. A request is checked, parked and announced to its owner window by a
 * posted message; when that window calls show_pending(), the request is taken out, the dialog
 * runs, and the chosen file is written or read. Whatever the dialog's outcome, a cancel included,
 * the request's reply is answered at the end.
 */
#include "win_file_dialogs.hpp"

#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>

#include "chosen_files.hpp"

namespace varnel::win {

bool WinFileDialogs::start(Request request) {
  // Two states mean busy: pending_ covers the time until the posted message arrives, showing_ the
  // time the dialog is up, when its modal loop still dispatches messages and another request can
  // come in.
  if (showing_ || pending_) {
    request.reply.fail("a file dialog is already open");
    return false;
  }
  if (!request.owner) {
    request.reply.fail("no window");
    return false;
  }
  const HWND owner = request.owner;
  // Parked before the post, because the message carries no data and show_pending() looks here for
  // the request.
  pending_ = std::move(request);
  ::PostMessageW(owner, kShowMessage, 0, 0);
  return true;
}

void WinFileDialogs::save(HWND owner, const FileKindInfo& kind, const std::string& suggested_name, std::string bytes,
                          Reply reply) {
  start(Request{owner, true, kind, suggested_file_name(suggested_name, kind), std::move(bytes), std::move(reply)});
}

void WinFileDialogs::open(HWND owner, const FileKindInfo& kind, Reply reply) {
  start(Request{owner, false, kind, {}, {}, std::move(reply)});
}

namespace {

// The chosen file's path; nothing when the user cancelled; a sentence when the dialog failed.
struct Choice {
  std::optional<std::filesystem::path> path;
  std::string error;
};

Choice ask(const HWND owner, bool saving, const FileKindInfo& kind, const std::string& name) {
  ComPtr<IFileDialog> dialog;
  const HRESULT made = saving
                           ? ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.GetAddressOf()))
                           : ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.GetAddressOf()));
  if (FAILED(made) || !dialog) return {std::nullopt, "the file dialog is not available"};

  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // FOS_FORCEFILESYSTEM limits the choice to items with a real path, which SIGDN_FILESYSPATH needs
  // below; FOS_NOCHANGEDIR leaves the process's current directory alone.
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  options |= saving ? (FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN) : FOS_FILEMUSTEXIST;
  dialog->SetOptions(options);

  const std::wstring label = wide_lossy(kind.label);
  const std::wstring pattern = L"*" + wide_lossy(kind.extension);
  const COMDLG_FILTERSPEC filter{label.c_str(), pattern.c_str()};
  dialog->SetFileTypes(1, &filter);
  dialog->SetFileTypeIndex(1);
  // The extension carries its dot: ".json" gives the pattern "*.json" above and the default
  // extension "json" here. It must not be empty, since substr(1) would throw.
  const std::wstring extension = wide_lossy(kind.extension.substr(1));
  dialog->SetDefaultExtension(extension.c_str());
  if (saving) {
    const std::wstring suggested = wide_lossy(name);
    dialog->SetFileName(suggested.c_str());
  }
  // Documents the first time; the system remembers the last folder after that.
  ComPtr<IShellItem> documents;
  if (SUCCEEDED(::SHGetKnownFolderItem(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, IID_IShellItem,
                                       reinterpret_cast<void**>(documents.GetAddressOf())))) {
    dialog->SetDefaultFolder(documents.Get());
  }

  const HRESULT shown = dialog->Show(owner);
  // A cancel is also a failure code, so it is tested before FAILED; the empty Choice, with no path
  // and no error, stands for it.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return {};
  if (FAILED(shown)) return {std::nullopt, "the file dialog failed"};
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.GetAddressOf())) || !item) return {std::nullopt, "no file was chosen"};
  CoTaskString path;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path.get()) {
    return {std::nullopt, "the chosen place is not a file on this computer"};
  }
  return {std::filesystem::path(path.view()), {}};
}

}  // namespace

void WinFileDialogs::show_pending() {
  if (!pending_ || showing_) return;
  // Taken out and cleared before the modal loop, so a repeated kShowMessage finds nothing to show
  // twice.
  Request request = std::move(*pending_);
  pending_.reset();
  showing_ = true;
  const Choice choice = ask(request.owner, request.saving, request.kind, request.name);
  showing_ = false;
  if (!choice.error.empty()) return request.reply.fail(choice.error);
  if (!choice.path) return request.reply.ok({{"status", "cancelled"}});
  const ChosenFile file =
      request.saving ? write_chosen_file(*choice.path, request.bytes) : read_chosen_file(*choice.path);
  if (!file.ok) return request.reply.fail(file.error);
  if (request.saving) return request.reply.ok({{"status", "saved"}, {"name", file.name}});
  request.reply.ok({{"status", "opened"}, {"name", file.name}, {"text", file.text}});
}

}  // namespace varnel::win
