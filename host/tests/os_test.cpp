// The system interface, checked by the same tables on Linux and on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "atomic_file.hpp"
#include "os.hpp"
#include "paths.hpp"
#include "services/window_state.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;
using namespace varnel;
using varnel::testing::read_file;
using varnel::testing::TempDir;

// Checks both directions from one table: well-formed text must convert and come back byte for
// byte, and malformed text must give nullopt, not a text with replacement characters.
TEST(Utf, ConversionsAgreeAndRefuseMalformedText) {
  struct Case {
    const char* what;
    std::string utf8;
    std::optional<std::u16string> utf16;  // nullopt: the UTF-8 is malformed
  };
  // The bytes f0 9f 98 80 are U+1F600, which becomes the two units d83d de00. The row with a NUL
  // gives its length of 3 explicitly, because a plain literal would end at the NUL. An overlong
  // form such as c0 af spells the slash 2f in two bytes and must be refused.
  const Case cases[] = {
      {"empty", "", u""},
      {"ASCII", "varnel", u"varnel"},
      {"two-byte", "caf\xc3\xa9", u"caf\u00e9"},
      {"three-byte", "\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},
      {"four-byte: a surrogate pair", "\xf0\x9f\x98\x80", u"\U0001F600"},
      {"highest code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {"NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"lone continuation byte", "\x80", std::nullopt},
      {"truncated sequence", "\xe6\x97", std::nullopt},
      {"truncated at the end", "ok\xf0\x9f\x98", std::nullopt},
      {"overlong slash", "\xc0\xaf", std::nullopt},
      {"overlong three-byte", "\xe0\x80\xaf", std::nullopt},
      {"encoded surrogate", "\xed\xa0\x80", std::nullopt},
      {"past U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
      {"invalid lead byte", "\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::utf8_to_utf16(c.utf8), c.utf16) << c.what;
    if (c.utf16) {
      EXPECT_EQ(os::utf16_to_utf8(*c.utf16), c.utf8) << c.what;
    }
  }
  // Surrogates that form no pair: a high one alone, a low one alone, a high one at the end of the
  // text, and a pair in the wrong order.
  const std::u16string bad16[] = {std::u16string(1, u'\xd800'), std::u16string(1, u'\xdc00'),
                                  std::u16string(u"a") + u'\xd83d', std::u16string(1, u'\xde00') + u'\xd83d'};
  for (const auto& text : bad16) EXPECT_EQ(os::utf16_to_utf8(text), std::nullopt) << text.size();
}

TEST(Files, NamesInAnyScriptRoundTrip) {
  TempDir dir;
  const std::string names[] = {"plain.json", "caf\xc3\xa9.json", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                               "smile \xf0\x9f\x98\x80.txt"};
  for (const auto& name : names) {
    const fs::path file = dir.path / os::path_from_utf8(name);
    EXPECT_EQ(os::path_to_utf8(file.filename()), name);
    ASSERT_TRUE(write_file_atomically(file, name)) << name;
    EXPECT_EQ(read_file(file), name);
  }
  // Walks the folder the other way round: each entry must be one of the names and the count must
  // match, so a leftover temporary file fails both checks.
  size_t found = 0;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    const std::string name = os::path_to_utf8(entry.path().filename());
    EXPECT_NE(std::find(std::begin(names), std::end(names), name), std::end(names)) << name;
    ++found;
  }
  EXPECT_EQ(found, std::size(names)) << "no temporary file is left";
}

TEST(Files, ReplacementIsWhole) {
  TempDir dir;
  const fs::path file = dir.path / "settings";
  // The lengths go up and down on purpose. Writing "last" after 200000 bytes must leave exactly
  // four bytes, which a write over the old contents without truncation would not.
  const std::string steps[] = {"first", "second, longer than the first", "", std::string(200000, 'x'), "last"};
  for (const auto& contents : steps) {
    ASSERT_TRUE(write_file_atomically(file, contents)) << contents.size();
    EXPECT_EQ(read_file(file), contents);
  }
  EXPECT_EQ(varnel::testing::entries(dir.path), 1u) << "no temporary file is left";

  std::error_code ec;
  // The source does not exist, so the call must fail, set ec and leave the target with the
  // contents of the last step.
  EXPECT_FALSE(os::replace_file(dir.path / "absent", file, ec));
  EXPECT_TRUE(ec);
  EXPECT_EQ(read_file(file), "last") << "a failed replacement leaves the file";
  EXPECT_FALSE(write_file_atomically(dir.path / "no such folder" / "settings", "x"));
}

TEST(Files, ReplacementLeavesAReaderTheOldFile) {
  // Windows 10 renames over a file others have open when asked for POSIX semantics; Wine has
  // only the older rule, which refuses.
  if (varnel::testing::under_wine()) GTEST_SKIP() << "Wine refuses to rename over an open file";
  TempDir dir;
  const fs::path file = dir.put("settings", "old");
  std::error_code ec;
  // Opened before the replacement, so this handle refers to the old file while the name settings
  // comes to mean the new one.
  const os::File reader = os::open_for_reading(file, ec);
  ASSERT_TRUE(reader) << ec.message();
  ASSERT_TRUE(write_file_atomically(file, "new, and longer"));
  EXPECT_EQ(read_file(file), "new, and longer");
  // Sixteen bytes would hold all fifteen of the new text, so a count of 3 shows that the reader
  // still sees the old file and its end.
  std::string old(16, '\0');
  EXPECT_EQ(os::read_at(reader, old.data(), old.size(), 0), 3);
  EXPECT_EQ(old.substr(0, 3), "old");
}

TEST(Files, RegularFilesOnlyAndRandomNames) {
  TempDir dir;
  std::error_code ec;
  EXPECT_FALSE(os::open_for_reading(dir.path / "absent", ec));
  EXPECT_TRUE(ec);
  const os::File folder = os::open_for_reading(dir.path, ec);
  // Whether a folder can be opened at all depends on the system. Both outcomes pass, but an opened
  // folder must not report a file size.
  if (folder) {
    EXPECT_EQ(os::regular_file_size(folder), std::nullopt) << "a folder is not a file";
  }
  const auto file = dir.put("seven", "1234567");
  const os::File seven = os::open_for_reading(file, ec);
  ASSERT_TRUE(seven) << ec.message();
  EXPECT_EQ(os::regular_file_size(seven), 7u);
  const os::Mapping map(seven, 7);
  ASSERT_TRUE(map);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data()), map.size()), "1234567");

  // The same prefix is used twice in one parent, so the names must differ by the part the call
  // adds. A missing parent gives an empty path and is not created.
  const fs::path a = os::create_unique_folder(dir.path, "x-", ec), b = os::create_unique_folder(dir.path, "x-", ec);
  ASSERT_FALSE(a.empty() || b.empty()) << ec.message();
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_directory(a));
  EXPECT_TRUE(os::create_unique_folder(dir.path / "absent", "x-", ec).empty());
  // Both buffers start as zeros, so a generator that reports success without writing anything
  // leaves them equal and fails the comparison below.
  unsigned char r1[16] = {}, r2[16] = {};
  ASSERT_TRUE(os::random_bytes(r1, sizeof r1) && os::random_bytes(r2, sizeof r2));
  EXPECT_NE(std::string(r1, r1 + 16), std::string(r2, r2 + 16));
}

namespace {
// Sets an environment variable for one test, putting the old value back after.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value)
      : name_(std::move(name)), old_(os::environment(name_.c_str())) {
    os::set_environment(name_.c_str(), value);
  }
  ~ScopedVariable() { os::set_environment(name_.c_str(), old_.value_or("")); }

 private:
  // Must stay above old_: members are initialised in declaration order, and old_ is read from the
  // environment through name_.
  std::string name_;
  std::optional<std::string> old_;
};
}  // namespace

TEST(UserFolders, TheSystemsVariableNamesTheFolderInAnyScript) {
  TempDir dir;
  // The test does not create this folder, so the save below succeeds only if the missing folders
  // are made on the way.
  const fs::path base = dir.path / os::path_from_utf8("\xe8\xa8\xad\xe5\xae\x9a caf\xc3\xa9");
  const std::string id = "app.varnel.test";
  struct Case {
    os::UserFolder which;
    fs::path (*folder)(std::string_view);
  };
  const Case cases[] = {
      {os::UserFolder::Config, config_dir}, {os::UserFolder::Data, data_dir}, {os::UserFolder::Cache, cache_dir}};
  for (const auto& c : cases) {
    const std::string variable(os::user_folder_variable(c.which));
    {
      const ScopedVariable set(variable, os::path_to_utf8(base));
      const fs::path got = c.folder(id);
      EXPECT_EQ(got.filename(), os::path_from_utf8(id)) << variable;
      // rfind with position 0 can match at the start alone, which makes this a test that the
      // result begins with base.
      EXPECT_EQ(os::path_to_utf8(got).rfind(os::path_to_utf8(base), 0), 0u)
          << variable << ": " << os::path_to_utf8(got);
      EXPECT_TRUE(save_window_state(got / kWindowStateFile, WindowState{})) << variable;
      EXPECT_EQ(load_window_state(got / kWindowStateFile, 1, 1), WindowState{}) << variable;
    }
    {
      // Just absoluteness is checked, since the folder used instead depends on the system. The
      // test writes nothing there.
      const ScopedVariable set(variable, "relative/folder");
      const fs::path got = c.folder(id);
      EXPECT_TRUE(got.is_absolute()) << variable << ": a relative value is not used: " << os::path_to_utf8(got);
    }
  }
}
