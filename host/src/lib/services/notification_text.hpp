#pragma once
#include <string>
#include <string_view>

namespace varnel {

// Notification texts are plain text; servers that read markup get them with "&", "<" and ">"
// written as entities, so a text can never become a link, an image or formatting.
std::string escape_markup(std::string_view text);

}  // namespace varnel
