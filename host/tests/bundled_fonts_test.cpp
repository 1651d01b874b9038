/*
 * Follows the packed Japanese WOFF2 faces from the built-in asset table to TrueType files on disk
 * and the fontconfig document that points at them. The early tests check the pure steps on literal
 * input: picking the faces, finding the system configuration, decoding and writing the document.
 * The later ones run prepare_bundled_fonts on real temporary folders, where the order of calls
 * matters, because each start builds on what the one before left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets.hpp"
#include "bundled_fonts.hpp"

namespace fs = std::filesystem;

namespace {
// Returns a path that does not exist yet; creating it is left to the caller. The name depends on
// the seed and `name` alone, so a run with the same seed gets the same path, and leftovers are
// removed first.
fs::path scratch(const char* name) {
  const auto dir = fs::temp_directory_path() /
                   ("varnel-fonts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name);
  fs::remove_all(dir);
  return dir;
}

// Binary mode keeps Windows from translating line ends inside font data. A file that cannot be
// opened reads as an empty string, not as an error.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts the direct entries of any kind, subfolders included, and throws if `dir` does not exist.
size_t count_files(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}
}  // namespace

TEST(BundledFonts, OnlyTheJapaneseFacePiecesAreTaken) {
  const struct {
    const char* path;
    bool face;
  } cases[] = {
      {"/_app/immutable/noto-sans-jp-0-wght-normal-BAB3pFaH.woff2", true},
      {"/_app/immutable/noto-sans-jp-latin-wght-normal-x1.woff2", true},
      {"/_app/immutable/geist-mono-latin-400-normal-x1.woff2", false},
      {"/_app/immutable/noto-sans-jp-0-wght-normal.woff", false},
      {"/_app/immutable/index-noto-sans-jp-0.woff2", false},
      {"/noto-sans-jp-.woff2", false},
      {"noto-sans-jp-0.woff2", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(varnel::is_bundled_face(c.path), c.face) << c.path;
}

TEST(BundledFonts, SystemConfigurationAsFontconfigFindsIt) {
  const struct {
    const char* file;
    const char* path;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, "/etc/fonts/fonts.conf"},      {"", "", "/etc/fonts/fonts.conf"},
      {"/opt/f/my.conf", nullptr, "/opt/f/my.conf"},    {"my.conf", nullptr, "/etc/fonts/my.conf"},
      {"my.conf", "/opt/fc:/other", "/opt/fc/my.conf"}, {nullptr, "/opt/fc", "/opt/fc/fonts.conf"},
  };
  // An empty variable counts as unset. A relative file name is joined to the first entry of the
  // colon-separated path: "my.conf" with "/opt/fc:/other" gives /opt/fc/my.conf, and without a
  // path it lands in /etc/fonts.
  for (const auto& c : cases) {
    EXPECT_EQ(varnel::system_fontconfig_file(c.file, c.path), c.expected)
        << (c.file ? c.file : "(unset)") << " " << (c.path ? c.path : "(unset)");
  }
}

TEST(BundledFonts, WhatFreeTypeCannotReadIsNoFace) {
  // Inputs of 0, 4 and 64 bytes: nothing, the signature alone, and the signature followed by
  // zeros. The size is printed on failure because the zeros would not show.
  for (const std::string& bad : {std::string(), std::string("wOF2"), std::string("wOF2") + std::string(60, '\0')}) {
    EXPECT_EQ(varnel::woff2_to_sfnt(bad), std::nullopt) << bad.size();
  }
}

TEST(BundledFonts, ConfigurationPutsOurCacheFirstThenTheSystemsThenOurFaces) {
  // The faces path holds &, < and > to show that paths are escaped as XML text before they enter
  // the document.
  const auto doc = varnel::fontconfig_document("/etc/fonts/fonts.conf", "/c/a&b<x>/faces", "/c/fc-cache");
  const auto cache = doc.find("<cachedir>/c/fc-cache</cachedir>");
  const auto include = doc.find("<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>");
  const auto dir = doc.find("<dir>/c/a&amp;b&lt;x&gt;/faces</dir>");
  ASSERT_NE(cache, std::string::npos) << doc;
  ASSERT_NE(include, std::string::npos) << doc;
  ASSERT_NE(dir, std::string::npos) << doc;
  // fontconfig writes its cache to the first listed directory it can write to, so ours has to come
  // before those the system's file brings in.
  EXPECT_LT(cache, include);
  EXPECT_LT(include, dir);
  // No system configuration: our faces alone, never an include of nothing.
  EXPECT_EQ(varnel::fontconfig_document("", "/f", "/c").find("<include"), std::string::npos);
}

TEST(BundledFonts, FacesAreWrittenOncePerVersionAndOldVersionsGo) {
  const auto& assets = varnel::AssetTable::builtin();
  size_t packed = 0;
  const varnel::AssetRecord* sample = nullptr;
  for (const auto& r : assets.records()) {
    if (varnel::is_bundled_face(r.path)) {
      ++packed;
      // The last matching record stays as the sample. It is still null if nothing matched, which
      // is why the count is asserted before the sample is used.
      sample = &r;
    }
  }
  ASSERT_GT(packed, 0u) << "the interface build packs no Japanese face";

  const auto root = scratch("versions");
  auto first = varnel::prepare_bundled_fonts(assets, root, "1.0", "/etc/fonts/fonts.conf");
  ASSERT_FALSE(first.config_file.empty()) << first.error;
  EXPECT_TRUE(first.extracted);
  const auto faces = root / "1.0" / "faces";
  EXPECT_EQ(count_files(faces), packed);
  const std::string_view sample_path = sample->path;
  std::string name(sample_path.substr(sample_path.rfind('/') + 1));
  // Swaps the five letters "woff2" for "ttf" and keeps the dot, so noto-sans-jp-0.woff2 is looked
  // for as noto-sans-jp-0.ttf.
  name.replace(name.size() - 5, 5, "ttf");
  const auto sfnt = read(faces / name);
  EXPECT_EQ(sfnt, varnel::woff2_to_sfnt(*assets.contents(*sample)));
  // A TrueType file (version 1.0), not the WOFF2 container.
  ASSERT_GT(sfnt.size(), 12u);
  // The length is given because the literal starts with a zero byte; without it the string would
  // be empty.
  EXPECT_EQ(sfnt.substr(0, 4), std::string("\0\1\0\0", 4));
  EXPECT_EQ(read(first.config_file), varnel::fontconfig_document("/etc/fonts/fonts.conf", faces, root / "fc-cache"));

  // The next start finds them: nothing is written again, and fontconfig's notes stay.
  std::ofstream(root / "fc-cache" / "note") << "x";
  // A folder's time changes when an entry is added, removed or renamed in it, so an equal time
  // after the second call shows the set was left alone. The note goes into fc-cache, a different
  // folder, and does not disturb this.
  const auto written_at = fs::last_write_time(faces);
  auto again = varnel::prepare_bundled_fonts(assets, root, "1.0", "/etc/fonts/fonts.conf");
  EXPECT_FALSE(again.extracted);
  EXPECT_EQ(again.config_file, first.config_file);
  EXPECT_EQ(fs::last_write_time(faces), written_at);
  EXPECT_TRUE(fs::exists(root / "fc-cache" / "note"));

  // A new version: its own faces, the old ones and the notes on them removed. A version that
  // is not a plain name never leaves the folder.
  auto next = varnel::prepare_bundled_fonts(assets, root, "../2.0", "");
  ASSERT_FALSE(next.config_file.empty()) << next.error;
  EXPECT_TRUE(next.extracted);
  // Two levels up from the configuration must be the root itself. Had "../2.0" been joined as
  // written, this would be root/.. and the comparison would fail.
  EXPECT_EQ(next.config_file.parent_path().parent_path(), root);
  EXPECT_FALSE(fs::exists(root / "1.0"));
  EXPECT_FALSE(fs::exists(root / "fc-cache" / "note"));
  EXPECT_EQ(count_files(next.config_file.parent_path() / "faces"), packed);
  fs::remove_all(root);
}

TEST(BundledFonts, AHalfWrittenSetIsNeverUsedAndAnUnwritableFolderIsAnError) {
  const auto& assets = varnel::AssetTable::builtin();
  const auto root = scratch("partial");
  // Left by a start that stopped halfway: not the faces folder, so the set is written afresh.
  fs::create_directories(root / "1.0" / ".faces-abc123");
  std::ofstream(root / "1.0" / ".faces-abc123" / "noto-sans-jp-0.woff2") << "half";
  auto setup = varnel::prepare_bundled_fonts(assets, root, "1.0", "");
  ASSERT_FALSE(setup.config_file.empty()) << setup.error;
  EXPECT_TRUE(setup.extracted);

  // A file where the folder should be: an error, no configuration, no crash.
  const auto blocked = scratch("blocked");
  std::ofstream(blocked) << "not a folder";
  // The parent is a regular file, so no folder can be made below it, whatever rights the test runs
  // with. Permission bits would not stop root.
  auto refused = varnel::prepare_bundled_fonts(assets, blocked / "fonts", "1.0", "");
  EXPECT_TRUE(refused.config_file.empty());
  EXPECT_FALSE(refused.error.empty());
  fs::remove_all(root);
  fs::remove(blocked);
}
