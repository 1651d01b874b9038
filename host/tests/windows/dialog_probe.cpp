// Test tool: finds the message boxes on the desktop, prints each one's title and text (UTF-8,
// one line each, tab between), and presses a button in them. Run in the same Wine prefix as the
// program under test.
//   dialog-probe <wait-ms> [yes|no|ok]
// Exits 0 once at least one box was found, 1 if none appeared in time.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring text_of(HWND w) {
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(w)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring class_of(HWND w) {
  wchar_t name[64] = {};
  ::GetClassNameW(w, name, 64);
  return name;
}

std::vector<HWND> message_boxes() {
  std::vector<HWND> found;
  ::EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        if (::IsWindowVisible(w) && class_of(w) == L"#32770") reinterpret_cast<std::vector<HWND>*>(data)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The box's message: its static texts (the icon is a static without text).
std::wstring message_of(HWND box) {
  std::wstring message;
  ::EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        auto& out = *reinterpret_cast<std::wstring*>(data);
        if (class_of(child) == L"Static") {
          const std::wstring text = text_of(child);
          if (!text.empty()) out += text;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&message));
  return message;
}

void write(const std::string& line) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD wait_ms = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 10000;
  const std::string press = argc > 2 ? argv[2] : "";
  const int button = press == "yes" ? IDYES : press == "no" ? IDNO : press == "ok" ? IDOK : 0;

  const DWORD start = ::GetTickCount();
  std::vector<HWND> boxes;
  while ((boxes = message_boxes()).empty() && ::GetTickCount() - start < wait_ms) ::Sleep(100);
  if (boxes.empty()) {
    write("no message box\n");
    return 1;
  }
  // A moment for a second box, if a fault made one, to show as well.
  ::Sleep(500);
  boxes = message_boxes();
  for (HWND box : boxes) {
    std::string text = utf8(message_of(box));
    for (char& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    write(utf8(text_of(box)) + "\t" + text + "\n");
  }
  if (button) {
    for (HWND box : boxes) {
      if (HWND b = ::GetDlgItem(box, button)) ::PostMessageW(b, BM_CLICK, 0, 0);
    }
  }
  return 0;
}
