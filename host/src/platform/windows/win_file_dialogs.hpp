#pragma once
// The system's own save and open dialogs (IFileSaveDialog, IFileOpenDialog), one at a time, over
// the main window; what is written or read is the core's (chosen_files.hpp).
#include <optional>
#include <string>

#include "bridge.hpp"
#include "file_kinds.hpp"
#include "win_handles.hpp"

namespace varnel::win {

class WinFileDialogs {
 public:
  // The dialog is shown once the current event is handled: a modal loop inside a web view's
  // event handler would run the web view's events inside its own.
  void save(HWND owner, const FileKindInfo& kind, const std::string& suggested_name, std::string bytes, Reply reply);
  void open(HWND owner, const FileKindInfo& kind, Reply reply);
  // Shows the dialog asked for, if any; the window posts kShowMessage to itself for it.
  void show_pending();
  static constexpr UINT kShowMessage = WM_APP + 3;

 private:
  struct Request {
    HWND owner = nullptr;
    bool saving = false;
    FileKindInfo kind;
    std::string name;
    std::string bytes;
    Reply reply;
  };
  bool start(Request request);
  std::optional<Request> pending_;
  bool showing_ = false;
};

}  // namespace varnel::win
