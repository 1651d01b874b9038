#include "file_kinds.hpp"

#include <algorithm>
#include <cctype>

namespace varnel {

namespace {
constexpr FileKindInfo kKinds[] = {
    {FileKind::Csv, "csv", ".csv", "text/csv", "CSV"},
    {FileKind::Json, "json", ".json", "application/json", "JSON"},
    {FileKind::Text, "text", ".txt", "text/plain", "Text"},
};
constexpr size_t kMaxNameBytes = 200;

bool ends_with_ignoring_case(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), s.end() - tail.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// Cuts at a character boundary: never leaves half a UTF-8 sequence.
std::string cut_utf8(std::string s, size_t max) {
  if (s.size() <= max) return s;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}
}  // namespace

std::optional<FileKindInfo> file_kind(std::string_view id) {
  for (const auto& k : kKinds)
    if (k.id == id) return k;
  return std::nullopt;
}

std::string suggested_file_name(std::string_view requested, const FileKindInfo& kind) {
  // Only the last part: the page cannot point the dialog at a folder.
  if (const auto slash = requested.find_last_of("/\\"); slash != std::string_view::npos) {
    requested = requested.substr(slash + 1);
  }
  std::string name;
  for (unsigned char c : requested) {
    if (c < 0x20 || c == 0x7f) continue;
    // Characters Windows refuses in a name, kept out on every system so names travel.
    if (std::string_view(":*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
      name += '_';
      continue;
    }
    name += static_cast<char>(c);
  }
  // No hidden files, and no trailing dots or spaces (Windows drops them).
  const auto first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (ends_with_ignoring_case(name, kind.extension)) name.resize(name.size() - kind.extension.size());
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  name = cut_utf8(std::move(name), kMaxNameBytes);
  if (name.empty()) name = "varnel";
  return name + std::string(kind.extension);
}

}  // namespace varnel
