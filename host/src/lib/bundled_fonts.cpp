/*
 * Unpacks the bundled WOFF2 faces to TrueType files on disk and writes a fontconfig configuration
 * that adds them to the system's. prepare_bundled_fonts drives the rest: it picks a folder for the
 * version, converts the packed faces if no faces folder is there yet, clears out other versions,
 * then writes the configuration. The disk is the only state kept between runs, and a faces folder
 * that exists counts as finished. On the failures it reports, config_file stays empty and error
 * says why.
 */
#include "bundled_fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "atomic_file.hpp"
#include "os.hpp"
#include "services/notification_text.hpp"

namespace varnel {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kFacePrefix = "/noto-sans-jp-";
constexpr std::string_view kFaceSuffix = ".woff2";
constexpr const char* kCacheFolder = "fc-cache";

// A version names a folder: anything but [A-Za-z0-9._-] becomes "_", and "." or ".." never.
std::string folder_name(std::string_view version) {
  std::string out;
  for (char c : version) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    out += plain ? c : '_';
  }
  // An empty name would mean the root itself and ".." its parent, so both get a prefix: "" gives
  // "v", ".." gives "v..". Other names pass, as "1.2+7" does as "1.2_7".
  if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "v" + out;
  return out;
}

bool write_whole(const fs::path& file, std::string_view data) {
  std::error_code ec;
  os::File out = open_new_file(file, ec);
  const bool written = out && os::write_all(out, data);
  // close() stands first so that it runs even after a failed write; its own failure counts too.
  return out.close() && written;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

std::optional<std::string> woff2_to_sfnt(std::string_view woff2) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  std::optional<std::string> out;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(woff2.data()), static_cast<FT_Long>(woff2.size()), 0,
                         &face) == 0) {
    // Tag 0 is the whole font file: for WOFF2, the table directory and tables FreeType rebuilt.
    FT_ULong length = 0;
    // Two calls: with no buffer FreeType only reports the length, then the second fills a string
    // of that size.
    if (FT_Load_Sfnt_Table(face, 0, 0, nullptr, &length) == 0 && length > 0) {
      std::string bytes(length, '\0');
      if (FT_Load_Sfnt_Table(face, 0, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length) == 0) {
        out = std::move(bytes);
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return out;
}

fs::path system_fontconfig_file(const char* fontconfig_file, const char* fontconfig_path) {
  const std::string_view dirs = fontconfig_path && *fontconfig_path ? fontconfig_path : "";
  // Only the first folder of a list counts: with "/a:/b" and the file name "my.conf" the result is
  // "/a/my.conf".
  const fs::path folder = dirs.empty() ? fs::path("/etc/fonts") : fs::path(dirs.substr(0, dirs.find(':')));
  if (fontconfig_file && *fontconfig_file) {
    const fs::path file = fontconfig_file;
    return file.is_absolute() ? file : folder / file;
  }
  return folder / "fonts.conf";
}

bool is_bundled_face(std::string_view asset_path) {
  const auto slash = asset_path.rfind('/');
  if (slash == std::string_view::npos) return false;
  const auto name = asset_path.substr(slash);
  // The name keeps its slash, to match the prefix. The length test demands something between
  // prefix and suffix, so "/noto-sans-jp-.woff2" is refused.
  return name.starts_with(kFacePrefix) && name.ends_with(kFaceSuffix) &&
         name.size() > kFacePrefix.size() + kFaceSuffix.size();
}

std::string fontconfig_document(const fs::path& system_config, const fs::path& faces, const fs::path& fc_cache) {
  // Paths are escaped because a folder called "R&D" would otherwise make the XML malformed.
  std::string doc =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
      "  <cachedir>" +
      escape_markup(fc_cache.string()) + "</cachedir>\n";
  if (!system_config.empty()) {
    doc += "  <include ignore_missing=\"yes\">" + escape_markup(system_config.string()) + "</include>\n";
  }
  doc += "  <dir>" + escape_markup(faces.string()) + "</dir>\n</fontconfig>\n";
  return doc;
}

FontSetup prepare_bundled_fonts(const AssetTable& assets, const fs::path& root, std::string_view version,
                                const fs::path& system_config) {
  FontSetup out;
  std::error_code ec;
  const auto here = root / folder_name(version);
  const auto faces = here / "faces";
  const auto fc_cache = root / kCacheFolder;
  fs::create_directories(here, ec);
  fs::create_directories(fc_cache, ec);
  if (!fs::is_directory(here) || !fs::is_directory(fc_cache)) {
    out.error = "cannot create " + here.string();
    return out;
  }

  if (!fs::is_directory(faces)) {
    // Written into a folder of its own, then renamed into place: a run that stops halfway, or a
    // second program starting at the same moment, never leaves a partial set behind.
    const fs::path partial = os::create_unique_folder(here, ".faces-", ec);
    if (partial.empty()) {
      out.error = "cannot create a folder in " + os::path_to_utf8(here);
      return out;
    }
    size_t written = 0;
    for (const auto& record : assets.records()) {
      if (!is_bundled_face(record.path)) continue;
      const auto packed = assets.contents(record);
      const auto sfnt = packed ? woff2_to_sfnt(*packed) : std::nullopt;
      std::string name(std::string_view(record.path).substr(std::string_view(record.path).rfind('/') + 1));
      // is_bundled_face has already proved the suffix, so the subtraction cannot wrap.
      name.replace(name.size() - kFaceSuffix.size(), kFaceSuffix.size(), ".ttf");
      if (!sfnt || !write_whole(partial / name, *sfnt)) {
        fs::remove_all(partial, ec);
        out.error = "cannot write the bundled faces";
        return out;
      }
      ++written;
    }
    // An empty folder renamed into place would pass for a finished set at the next start.
    if (written == 0) {
      fs::remove_all(partial, ec);
      out.error = "no bundled faces in this build";
      return out;
    }
    fs::rename(partial, faces, ec);
    if (ec) fs::remove_all(partial, ec);  // another start put them there first
    // The folder decides, not the rename's error: losing the race to another start is still
    // success.
    if (!fs::is_directory(faces)) {
      out.error = "cannot put the bundled faces in place";
      return out;
    }
    out.extracted = true;
  }

  // Earlier versions' faces, and fontconfig's notes on them, go.
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    // Everything else directly under root is deleted, so root must hold nothing but this module's
    // folders.
    const auto name = entry.path().filename();
    if (name != here.filename() && name != kCacheFolder) fs::remove_all(entry.path(), ec);
  }
  if (out.extracted) {
    for (const auto& entry : fs::directory_iterator(fc_cache, ec)) fs::remove_all(entry.path(), ec);
  }

  const auto config = here / "fonts.conf";
  const std::string doc = fontconfig_document(system_config, faces, fc_cache);
  // A missing file reads as empty text and so differs from the document; an unchanged one is left
  // untouched.
  if (read_text(config) != doc && !write_file_atomically(config, doc)) {
    out.error = "cannot write " + config.string();
    return out;
  }
  out.config_file = config;
  return out;
}

}  // namespace varnel
