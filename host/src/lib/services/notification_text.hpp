#pragma once
#include <string>
#include <string_view>

namespace varnel {

// "&", "<" and ">" written as entities: notification texts, so that a text can never become a
// link, an image or formatting on servers that read markup, and the text of fontconfig's XML.
std::string escape_markup(std::string_view text);

}  // namespace varnel
