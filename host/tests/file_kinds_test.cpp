#include <gtest/gtest.h>

#include "file_kinds.hpp"

namespace {

TEST(FileKinds, OnlyTheKnownKindsAreOffered) {
  EXPECT_EQ(varnel::file_kind("csv")->extension, ".csv");
  EXPECT_EQ(varnel::file_kind("json")->mime, "application/json");
  EXPECT_EQ(varnel::file_kind("text")->extension, ".txt");
  for (const char* id : {"", "CSV", "exe", "desktop", "csv "}) EXPECT_FALSE(varnel::file_kind(id)) << id;
}

// The dialog is only ever offered a plain name in the chosen folder, with the kind's extension.
TEST(FileKinds, TheSuggestedNameIsAPlainNameWithTheExtension) {
  const auto csv = *varnel::file_kind("csv");
  const std::pair<std::string, std::string> cases[] = {
      {"ruling-log-2026-12-16", "ruling-log-2026-12-16.csv"},
      {"ジャッジ記録.csv", "ジャッジ記録.csv"},
      {"ジャッジ記録.CSV", "ジャッジ記録.csv"},
      {"/etc/passwd", "passwd.csv"},
      {"..\\..\\Windows\\win.ini", "win.ini.csv"},
      {"../", "varnel.csv"},
      {"...hidden", "hidden.csv"},
      {"a\nb\tc\x7f", "abc.csv"},
      {"what?: \"yes\" <a|b>*", "what__ _yes_ _a_b__.csv"},
      {"trailing. . .", "trailing.csv"},
      {"", "varnel.csv"},
      {".csv", "csv.csv"},
  };
  for (const auto& [requested, expected] : cases) {
    EXPECT_EQ(varnel::suggested_file_name(requested, csv), expected) << requested;
  }
}

TEST(FileKinds, ALongNameIsCutBetweenCharacters) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "記";  // three bytes each
  const auto out = varnel::suggested_file_name(name, *varnel::file_kind("json"));
  EXPECT_EQ(out, std::string(name, 0, 198) + ".json");
}

}  // namespace
