#include "url_text.hpp"

#include "ascii.hpp"

namespace varnel {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && url[scheme.size()] == ':' && ascii_lower(url.substr(0, scheme.size())) == scheme;
}
}  // namespace

bool has_hidden_characters(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b0 == 0xC2 && b1 == 0x85) return true;  // U+0085
    if (b0 != 0xE2 || i + 2 >= text.size()) continue;
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b1 == 0x80 && ((b2 >= 0x8B && b2 <= 0x8F) || (b2 >= 0xA8 && b2 <= 0xAE))) return true;  // U+200B-F, U+2028-E
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;                                    // U+2066-9
  }
  return false;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool url_hides_characters(std::string_view url) {
  if (has_hidden_characters(url)) return true;
  std::string_view destination;
  if (const auto slashes = url.find("://"); slashes != std::string_view::npos) {
    destination = url.substr(slashes + 3);
    destination = destination.substr(0, destination.find_first_of("/?#"));
  } else if (starts_with_scheme(url, "mailto") || starts_with_scheme(url, "tel")) {
    destination = url.substr(url.find(':') + 1);
    destination = destination.substr(0, destination.find_first_of("?#"));
  }
  return has_hidden_characters(percent_decode(destination));
}

bool mailto_has_attachment(std::string_view url) {
  if (!starts_with_scheme(url, "mailto")) return false;
  const auto query = url.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view fields = url.substr(query + 1);
  fields = fields.substr(0, fields.find('#'));
  while (!fields.empty()) {
    const auto end = fields.find('&');
    const auto field = fields.substr(0, end);
    std::string name = ascii_lower(percent_decode(field.substr(0, field.find('='))));
    // Mail programs are lenient about spaces around a field name.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name == "attach" || name == "attachment") return true;
    if (end == std::string_view::npos) break;
    fields.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace varnel
