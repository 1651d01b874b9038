#pragma once
// Reading and writing the file the user chose in the system's dialog. The dialog is the
// platform's; what happens to the file is the same everywhere.
#include <filesystem>
#include <string>
#include <string_view>

namespace varnel {

struct ChosenFile {
  bool ok = false;
  std::string name;   // the file's own name, never its folder
  std::string text;   // what was read
  std::string error;  // a sentence for the page when !ok
};

// Writes `bytes` as the whole of `file`: a new file beside it, then renamed over it, so a failure
// (a read-only folder, a full disk) leaves the old file as it was and no partial file, and a
// link planted at the name is replaced, never followed.
ChosenFile write_chosen_file(const std::filesystem::path& file, std::string_view bytes);

// Reads the file the user chose: a regular file of at most kMaxFileBytes, in UTF-8 (a leading
// byte-order mark dropped).
ChosenFile read_chosen_file(const std::filesystem::path& file);

}  // namespace varnel
