#include "gtk_file_dialogs.hpp"

#include "chosen_files.hpp"
#include "os.hpp"

namespace varnel {

namespace {
// The folder a first dialog opens in: the user's documents, else home.
std::string first_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}
}  // namespace

GtkFileDialogs::~GtkFileDialogs() {
  if (!pending_) return;
  // The program is ending: the page that asked is going too, so no answer is owed.
  g_signal_handler_disconnect(pending_->dialog.get(), pending_->handler);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending_->dialog.get()));
}

bool GtkFileDialogs::start(GtkFileChooserAction action, const FileKindInfo& kind, Reply& reply) {
  if (pending_) {
    reply.fail("a file dialog is already open");
    return false;
  }
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  auto dialog = adopt_object(gtk_file_chooser_native_new(saving ? "ファイルに保存" : "ファイルを開く", parent_(),
                                                         action, saving ? "保存" : "開く", "キャンセル"));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_local_only(chooser, TRUE);
  const std::string folder = last_folder_.empty() ? first_folder() : last_folder_;
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // GtkFileChooser takes over the floating filter.
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, (std::string(kind.label) + " (*" + std::string(kind.extension) + ")").c_str());
  gtk_file_filter_add_pattern(filter, ("*" + std::string(kind.extension)).c_str());
  gtk_file_filter_add_mime_type(filter, std::string(kind.mime).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  pending_.emplace();
  pending_->saving = saving;
  pending_->reply = std::move(reply);
  pending_->handler = g_signal_connect(dialog.get(), "response", G_CALLBACK(on_response), this);
  pending_->dialog = std::move(dialog);
  return true;
}

void GtkFileDialogs::save(const FileKindInfo& kind, const std::string& suggested_name, std::string bytes, Reply reply) {
  if (!start(GTK_FILE_CHOOSER_ACTION_SAVE, kind, reply)) return;
  auto* chooser = GTK_FILE_CHOOSER(pending_->dialog.get());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
  pending_->bytes = std::move(bytes);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending_->dialog.get()));
}

void GtkFileDialogs::open(const FileKindInfo& kind, Reply reply) {
  if (!start(GTK_FILE_CHOOSER_ACTION_OPEN, kind, reply)) return;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending_->dialog.get()));
}

void GtkFileDialogs::on_response(GtkNativeDialog*, int response, gpointer self) {
  static_cast<GtkFileDialogs*>(self)->finish(response);
}

void GtkFileDialogs::finish(int response) {
  // Taken out first, so the next dialog may start at once.
  Pending done = std::move(*pending_);
  pending_.reset();
  g_signal_handler_disconnect(done.dialog.get(), done.handler);
  // This runs inside GTK's own emission of the response, so the dialog is not let go here: it is
  // kept until the next one has answered.
  finished_ = std::move(done.dialog);
  const GCharPtr chosen(
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(finished_.get())) : nullptr);
  if (!chosen) return done.reply.ok({{"status", "cancelled"}});
  const auto path = std::filesystem::path(chosen.get());
  const ChosenFile file = done.saving ? write_chosen_file(path, done.bytes) : read_chosen_file(path);
  if (!file.ok) return done.reply.fail(file.error);
  last_folder_ = path.parent_path().string();
  if (done.saving) return done.reply.ok({{"status", "saved"}, {"name", file.name}});
  done.reply.ok({{"status", "opened"}, {"name", file.name}, {"text", file.text}});
}

}  // namespace varnel
