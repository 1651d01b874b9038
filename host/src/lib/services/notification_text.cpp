/*
 * Escapes in one pass over the input, so the "&" of an entity just written is not escaped again:
 * "a<b&c" gives "a&lt;b&amp;c".
 */
#include "services/notification_text.hpp"

namespace varnel {

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace varnel
