// UTF-8 and UTF-16 at the edge of the Win32 and WebView2 calls.
#include <climits>

#include "os.hpp"
#include "win_handles.hpp"

namespace varnel::win {

namespace {
// Converts in two passes: the first call only measures, the second fills a string of exactly that
// size. Empty input is answered beforehand because the API treats a length of zero as an error.
std::optional<std::wstring> to_wide(std::string_view utf8, DWORD flags) {
  if (utf8.empty()) return std::wstring();
  // The API takes its length as an int, so a longer text would be cast to a wrong one.
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int n = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The same two passes in the other direction. CP_UTF8 requires both default-character arguments to
// be null.
std::optional<std::string> to_narrow(std::wstring_view utf16, DWORD flags) {
  if (utf16.empty()) return std::string();
  if (utf16.size() > INT_MAX) return std::nullopt;
  const int n =
      ::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}
}  // namespace

// The strict forms are the core's own conversions; wchar_t is UTF-16 here.
std::optional<std::wstring> wide(std::string_view utf8) {
  const auto text = os::utf8_to_utf16(utf8);
  if (!text) return std::nullopt;
  return std::wstring(text->begin(), text->end());
}
std::optional<std::string> narrow(std::wstring_view utf16) {
  return os::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}
// With flags 0, malformed bytes become U+FFFD instead of failing the call. What still fails, such
// as text longer than INT_MAX, gives an empty string.
std::wstring wide_lossy(std::string_view utf8) { return to_wide(utf8, 0).value_or(std::wstring()); }
std::string narrow_lossy(std::wstring_view utf16) { return to_narrow(utf16, 0).value_or(std::string()); }

bool apps_use_dark_theme() {
  // The value is 1 for light and 0 for dark. If it is missing or not a DWORD, the answer is light.
  DWORD light = 1;
  DWORD size = sizeof light;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
    return false;
  }
  return light == 0;
}

}  // namespace varnel::win
