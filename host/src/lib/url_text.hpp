#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

// True if the UTF-8 text holds a code point that is invisible or turns the direction of text,
// so that an address shown to a person reads differently from where it leads: every bidi
// control and default-ignorable code point, and the non-ASCII line breaks. The table is
// hidden-characters.json at the top of the tree, which the pairing page reads too.
bool has_hidden_characters(std::string_view text);

// %XX escapes decoded; a malformed escape is kept as it is.
std::string percent_decode(std::string_view text);
// The same, but a malformed escape makes the whole text unreadable (nullopt).
std::optional<std::string> percent_decode_strict(std::string_view text);

// True if the URL carries a hidden character anywhere, as it stands or after any round of
// percent-decoding (a program along the way may decode more than once). An address still
// holding escapes after kMaxDecodeRounds rounds counts as hiding something.
inline constexpr int kMaxDecodeRounds = 4;
bool url_hides_characters(std::string_view url);

// True for a mailto: URL with an "attach" or "attachment" field, which some mail programs
// take as a file to attach: in any decoding round, with "&" or ";" between fields, and with
// spaces and control characters in the name ignored.
bool mailto_has_attachment(std::string_view url);

}  // namespace varnel
