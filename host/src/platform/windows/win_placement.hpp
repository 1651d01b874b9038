#pragma once
// Window sizes and texts as Win32 wants them; pure, so the same tables run under Wine.
#include <cstddef>
#include <string_view>

#include "services/window_state.hpp"

namespace varnel::win {

// Sizes are kept in device pixels; the configured ones are at 96 dots per inch.
int scale_for_dpi(int size_at_96, unsigned dpi);

// A saved state holds the inside (client) size and the outer position; the monitors' work areas
// hold whole windows. These move between the two by the frame's extra width and height.
WindowState with_frame(const WindowState& state, int extra_width, int extra_height);
WindowState without_frame(const WindowState& state, int extra_width, int extra_height);

// Copies `text` into a fixed Win32 buffer of `capacity` characters, always terminated, cut at a
// character boundary (never half a surrogate pair) with "…" when it does not fit.
void copy_truncated(std::wstring_view text, wchar_t* buffer, std::size_t capacity);

}  // namespace varnel::win
