// The Windows back end's pure parts, run under Wine.
#include <gtest/gtest.h>

#include <string>

#include "win_handles.hpp"
#include "win_placement.hpp"

using namespace varnel::win;

TEST(WindowsPlacement, ScalesConfiguredSizesByTheMonitorsDpi) {
  struct Case {
    int size;
    unsigned dpi;
    int scaled;
  };
  const Case cases[] = {
      {1280, 96, 1280},
      {1280, 144, 1920},
      {900, 120, 1125},
      {800, 192, 1600},
      {1, 144, 2},      // rounds half up, never to zero
      {1280, 0, 1280},  // a failed DPI query counts as 96
      {2000000000, 960, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(scale_for_dpi(c.size, c.dpi), c.scaled) << c.size << " @ " << c.dpi;
}

TEST(WindowsPlacement, FrameGoesOnForTheWorkAreaAndOffForTheSavedState) {
  varnel::WindowState inside;
  inside.width = 1280;
  inside.height = 800;
  inside.x = 10;
  inside.y = 20;
  inside.maximized = true;
  const auto outer = with_frame(inside, 16, 39);
  EXPECT_EQ(outer.width, 1296);
  EXPECT_EQ(outer.height, 839);
  EXPECT_EQ(outer.x, 10);
  EXPECT_TRUE(outer.maximized);
  EXPECT_EQ(without_frame(outer, 16, 39), inside);

  // A saved window bigger than the only monitor is shrunk with its frame inside the work area.
  const std::vector<varnel::ScreenArea> areas = {{0, 0, 1366, 728}};
  const auto fitted = varnel::fit_to_screen(with_frame(inside, 16, 39), areas, 0, 900 + 16, 600 + 39);
  EXPECT_LE(fitted.width, 1366);
  EXPECT_LE(fitted.height, 728);
  const auto back = without_frame(fitted, 16, 39);
  EXPECT_GE(back.width, 900);
  EXPECT_GE(back.height, 600);
}

TEST(WindowsText, TruncatesAtCharacterBoundaries) {
  struct Case {
    std::wstring text;
    size_t capacity;
    std::wstring out;
  };
  const std::wstring clock = L"\u23F0";     // one UTF-16 unit
  const std::wstring card = L"\U0001F0CF";  // a surrogate pair
  const Case cases[] = {
      {L"short", 64, L"short"},
      {L"exact", 6, L"exact"},
      {L"toolong", 6, L"tool\u2026"},
      {L"ab" + card + L"cd", 5, L"ab\u2026"},  // the pair would be cut in half: left out whole
      {L"abc" + card, 5, L"abc\u2026"},
      {L"a" + card + L"b", 5, L"a" + card + L"b"},
      {clock + clock + clock, 3, clock + L"\u2026"},
      {L"", 1, L""},
      {L"x", 1, L""},
  };
  for (const auto& c : cases) {
    std::wstring buffer(c.capacity + 4, L'#');
    copy_truncated(c.text, buffer.data(), c.capacity);
    EXPECT_EQ(std::wstring(buffer.c_str()), c.out) << c.capacity;
    EXPECT_EQ(buffer[c.capacity], L'#') << "wrote past the buffer";
  }
}

TEST(WindowsText, ConversionsRefuseWhatIsNotText) {
  EXPECT_EQ(wide("ヴァーネル 10:00"), std::wstring(L"ヴァーネル 10:00"));
  EXPECT_EQ(narrow(L"ヴァーネル"), std::string("ヴァーネル"));
  EXPECT_EQ(wide(""), std::wstring());
  EXPECT_EQ(wide("bad \xff byte"), std::nullopt);
  EXPECT_EQ(wide("\xed\xa0\x80"), std::nullopt);  // an encoded surrogate
  EXPECT_EQ(narrow(std::wstring(1, wchar_t(0xD800))), std::nullopt);
  EXPECT_EQ(wide_lossy("bad \xff byte"), std::wstring(L"bad \uFFFD byte"));
  EXPECT_EQ(narrow_lossy(std::wstring(L"a") + wchar_t(0xDC00)), std::string("a\xef\xbf\xbd"));
}
