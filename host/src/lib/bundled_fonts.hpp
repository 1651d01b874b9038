#pragma once
// The interface's own Japanese face (the packed WOFF2 pieces of Noto Sans JP), handed to
// fontconfig so that what GTK and the web process draw from system faces (title, tooltips,
// native pop-ups, the page before its own faces arrive) has the glyphs on a machine without a
// Japanese font. FreeType reads WOFF2, but GTK shapes and draws through HarfBuzz, which does not:
// each piece is written out as the plain TrueType file FreeType rebuilds from it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "assets.hpp"

namespace varnel {

// The TrueType (sfnt) file inside a WOFF2 one; nullopt when FreeType cannot read it.
std::optional<std::string> woff2_to_sfnt(std::string_view woff2);

// The configuration fontconfig itself would read, from the values of FONTCONFIG_FILE and
// FONTCONFIG_PATH (null when unset), worked out without starting fontconfig: once started, a
// process keeps its configuration whatever the environment says later.
std::filesystem::path system_fontconfig_file(const char* fontconfig_file, const char* fontconfig_path);

// A packed file that is one piece of the bundled face.
bool is_bundled_face(std::string_view asset_path);

// The configuration fontconfig reads instead of the system's: our cache folder first (the first
// writable one is where fontconfig writes), the system configuration as it is, then our faces.
std::string fontconfig_document(const std::filesystem::path& system_config, const std::filesystem::path& faces,
                                const std::filesystem::path& fc_cache);

struct FontSetup {
  std::filesystem::path config_file;  // empty when nothing could be set up
  bool extracted = false;             // the faces were written by this call
  std::string error;
};

// Under `root`: <version>/faces/*.ttf (written once per version, whole or not at all),
// <version>/fonts.conf and fc-cache/. Other versions' folders are removed. `system_config`
// may be empty (no system configuration to include).
FontSetup prepare_bundled_fonts(const AssetTable& assets, const std::filesystem::path& root, std::string_view version,
                                const std::filesystem::path& system_config);

}  // namespace varnel
