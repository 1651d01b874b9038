#pragma once
// The system's save and open dialogs (GtkFileChooserNative: the desktop portal where one runs,
// GTK's own chooser elsewhere). One at a time; the page hears only the chosen file's name.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "bridge.hpp"
#include "glib_handles.hpp"

namespace varnel {

class GtkFileDialogs {
 public:
  // `parent` answers the window the dialogs belong to (none before it exists).
  explicit GtkFileDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  ~GtkFileDialogs();
  GtkFileDialogs(const GtkFileDialogs&) = delete;
  GtkFileDialogs& operator=(const GtkFileDialogs&) = delete;

  void save(const FileKindInfo& kind, const std::string& suggested_name, std::string bytes, Reply reply);
  void open(const FileKindInfo& kind, Reply reply);

 private:
  struct Pending {
    GObjectPtr<GtkFileChooserNative> dialog;
    bool saving = false;
    std::string bytes;
    Reply reply;
    gulong handler = 0;
  };
  bool start(GtkFileChooserAction action, const FileKindInfo& kind, Reply& reply);
  static void on_response(GtkNativeDialog* dialog, int response, gpointer self);
  void finish(int response);

  std::function<GtkWindow*()> parent_;
  std::optional<Pending> pending_;
  GObjectPtr<GtkFileChooserNative> finished_;  // the last dialog that answered
  std::string last_folder_;                    // where the user last saved or opened, for the next dialog
};

}  // namespace varnel
