/*
 * Plain integer arithmetic on window sizes and a bounded string copy, with no shared state, so a
 * result depends on the arguments alone.
 */
#include "win_placement.hpp"

#include <climits>

namespace varnel::win {

int scale_for_dpi(int size_at_96, unsigned dpi) {
  if (dpi == 0) dpi = 96;
  // Adding 48, half of 96, rounds a positive size to the nearest pixel: 101 at 120 dpi gives
  // (12120 + 48) / 96 = 126. The product is taken in 64 bits, where it cannot overflow.
  const long long scaled = (static_cast<long long>(size_at_96) * dpi + 48) / 96;
  return scaled > INT_MAX ? INT_MAX : scaled < INT_MIN ? INT_MIN : static_cast<int>(scaled);
}

WindowState with_frame(const WindowState& state, int extra_width, int extra_height) {
  WindowState out = state;
  out.width += extra_width;
  out.height += extra_height;
  return out;
}

WindowState without_frame(const WindowState& state, int extra_width, int extra_height) {
  WindowState out = state;
  out.width -= extra_width;
  out.height -= extra_height;
  return out;
}

void copy_truncated(std::wstring_view text, wchar_t* buffer, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t n = text.size();
  // capacity counts the terminator: with capacity 5, "abcd" fits whole, while "abcdef" is cut to n
  // = 3 and stored as "abc…".
  const bool cut = n > capacity - 1;
  if (cut) {
    // Room for the ellipsis and the terminator.
    n = capacity >= 2 ? capacity - 2 : 0;
    // Never end on the first half of a surrogate pair.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  }
  text.copy(buffer, n);
  if (cut && capacity >= 2) buffer[n++] = L'\u2026';
  buffer[n] = L'\0';
}

}  // namespace varnel::win
