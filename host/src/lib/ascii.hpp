#pragma once
#include <string>
#include <string_view>

namespace varnel {

// ASCII letters in lower case, every other byte (UTF-8 included) as it is, whatever the locale.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Without the spaces, tabs and line ends around it.
inline std::string_view trim(std::string_view s) {
  constexpr std::string_view blank = " \t\r\n";
  const size_t first = s.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

}  // namespace varnel
