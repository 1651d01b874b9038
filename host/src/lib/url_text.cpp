#include "url_text.hpp"

#include <algorithm>
#include <iterator>

#include "ascii.hpp"

namespace varnel {

namespace {
struct CodePointRange {
  char32_t first;
  char32_t last;
};
constexpr CodePointRange kHiddenRanges[] = {
#include "hidden_characters.inc"
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && url[scheme.size()] == ':' && ascii_lower(url.substr(0, scheme.size())) == scheme;
}

bool is_hidden(char32_t cp) {
  return std::any_of(std::begin(kHiddenRanges), std::end(kHiddenRanges),
                     [cp](const CodePointRange& r) { return cp >= r.first && cp <= r.last; });
}

// Calls check on the text and on each round of percent-decoding until nothing changes. True as
// soon as check is; also true when escapes are left after the last round.
template <class Check>
bool any_decoding(std::string_view text, Check check) {
  std::string layer(text);
  for (int round = 0;; ++round) {
    if (check(std::string_view(layer))) return true;
    std::string next = percent_decode(layer);
    if (next == layer) return false;
    if (round == kMaxDecodeRounds) return true;
    layer = std::move(next);
  }
}
}  // namespace

bool has_hidden_characters(std::string_view text) {
  // Malformed UTF-8 is passed over: it names no code point, and the web view escapes it.
  for (size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;
      continue;
    }
    char32_t cp = length == 1 ? b0 : b0 & (0x7F >> length);
    bool valid = true;
    for (size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!valid) {
      ++i;
      continue;
    }
    if (is_hidden(cp)) return true;
    i += length;
  }
  return false;
}

namespace {
// The one decoder; `strict` says what a malformed escape does.
std::optional<std::string> decode(std::string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
      if (strict) return std::nullopt;
    }
    out += text[i];
  }
  return out;
}
}  // namespace

std::string percent_decode(std::string_view text) { return *decode(text, false); }

std::optional<std::string> percent_decode_strict(std::string_view text) { return decode(text, true); }

bool url_hides_characters(std::string_view url) {
  return any_decoding(url, [](std::string_view layer) { return has_hidden_characters(layer); });
}

bool mailto_has_attachment(std::string_view url) {
  if (!starts_with_scheme(url, "mailto")) return false;
  return any_decoding(url, [](std::string_view layer) {
    const auto query = layer.find('?');
    if (query == std::string_view::npos) return false;
    std::string_view fields = layer.substr(query + 1);
    fields = fields.substr(0, fields.find('#'));
    while (!fields.empty()) {
      const auto end = fields.find_first_of("&;");
      const auto field = fields.substr(0, end);
      // Mail programs are lenient about what surrounds a field name.
      std::string name;
      for (const char c : field.substr(0, field.find('='))) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u != 0x7f) name += c;
      }
      name = ascii_lower(name);
      if (name == "attach" || name == "attachment") return true;
      if (end == std::string_view::npos) break;
      fields.remove_prefix(end + 1);
    }
    return false;
  });
}

}  // namespace varnel
