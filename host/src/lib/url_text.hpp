#pragma once
#include <string>
#include <string_view>

namespace varnel {

// Characters that are invisible or turn the direction of text, so that an address shown to a
// person reads differently from where it leads: U+0085, U+200B-U+200F, U+2028-U+202E and
// U+2066-U+2069. True if the UTF-8 text holds one.
bool has_hidden_characters(std::string_view text);

// %XX escapes decoded; a malformed escape is kept as it is.
std::string percent_decode(std::string_view text);

// True if the URL carries a hidden character anywhere as it stands, or percent-encoded where
// its destination is named: the authority of a URL with "//", or the address part (before "?")
// of a mailto: or tel: URL.
bool url_hides_characters(std::string_view url);

// True for a mailto: URL with an "attach" or "attachment" field, which some mail programs
// take as a file to attach.
bool mailto_has_attachment(std::string_view url);

}  // namespace varnel
