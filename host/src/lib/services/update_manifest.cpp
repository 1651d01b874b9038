/*
 * Reads a release manifest from JSON text and puts version numbers in order. parse_manifest()
 * checks one field after another and stops at the first that fails, answering either a complete
 * manifest or an error text. The versions it lets through have passed is_plain_version(), so
 * compare_versions() can read each of their fields as a number. The functions work on their
 * arguments alone and keep no state.
 */
#include "services/update_manifest.hpp"

#include <nlohmann/json.hpp>

#include "ascii.hpp"
#include "url_policy.hpp"

namespace varnel {

namespace {

// The callers ask for two or four digits, so the sum cannot overflow an int. `out` may hold a
// partial number when the answer is false.
bool parse_digits(std::string_view s, int min_len, int max_len, int& out) {
  if (static_cast<int>(s.size()) < min_len || static_cast<int>(s.size()) > max_len) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// One version field as digits without leading zeros; unreadable gives "0".
std::string_view field_number(std::string_view field) {
  if (field.empty()) return "0";
  for (char c : field)
    if (c < '0' || c > '9') return "0";
  while (field.size() > 1 && field.front() == '0') field.remove_prefix(1);
  return field;
}

}  // namespace

bool is_rfc3339_date_time(std::string_view t) {
  // YYYY-MM-DD(T|t| )HH:MM:SS(.frac)?(Z|z|±HH:MM)
  int y, mo, d, h, mi, s;
  // The shortest valid text is 19 characters and a "Z", so the length test must come first: it
  // keeps the fixed positions below in range.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' ||
      t[16] != ':') {
    return false;
  }
  if (!parse_digits(t.substr(0, 4), 4, 4, y) || !parse_digits(t.substr(5, 2), 2, 2, mo) ||
      !parse_digits(t.substr(8, 2), 2, 2, d) || !parse_digits(t.substr(11, 2), 2, 2, h) ||
      !parse_digits(t.substr(14, 2), 2, 2, mi) || !parse_digits(t.substr(17, 2), 2, 2, s)) {
    return false;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A second of 60 is let through for leap seconds. February allows 29 here and the leap-year test
  // below settles it: 2000 and 2024 have that day, 1900 does not.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 60) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return false;
  std::string_view rest = t.substr(19);
  if (!rest.empty() && rest.front() == '.') {
    size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    // A dot must be followed by at least one digit, so "12:00:00.Z" is refused.
    if (n == 1) return false;
    rest.remove_prefix(n);
  }
  if (rest == "Z" || rest == "z") return true;
  int zh, zm;
  return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' &&
         parse_digits(rest.substr(1, 2), 2, 2, zh) && parse_digits(rest.substr(4, 2), 2, 2, zm) && zh <= 23 && zm <= 59;
}

bool is_plain_version(std::string_view v) {
  if (v.size() > kMaxVersionLength) return false;
  if (v.starts_with('v') || v.starts_with('V')) v.remove_prefix(1);
  // Digit runs joined by single dots: no empty field, no suffix, nothing else.
  bool field_has_digit = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      field_has_digit = true;
    } else if (c == '.' && field_has_digit) {
      field_has_digit = false;
    } else {
      return false;
    }
  }
  return field_has_digit;
}

// Without leading zeros the longer digit run is the larger number, and runs of equal length
// compare as text. Nothing is converted, so no field can overflow: in "2026.10.1" against
// "2026.9.7" the second fields are "10" and "9", and the longer one wins.
int compare_versions(std::string_view a, std::string_view b) {
  if (a.starts_with('v') || a.starts_with('V')) a.remove_prefix(1);
  if (b.starts_with('v') || b.starts_with('V')) b.remove_prefix(1);
  while (!a.empty() || !b.empty()) {
    const size_t da = a.find('.'), db = b.find('.');
    const std::string_view fa = field_number(a.substr(0, da)), fb = field_number(b.substr(0, db));
    if (fa.size() != fb.size()) return fa.size() < fb.size() ? -1 : 1;
    if (const int c = fa.compare(fb); c != 0) return c < 0 ? -1 : 1;
    // A side that has run out stays empty and reads as "0", which makes "1.2" equal to "1.2.0".
    a = da == std::string_view::npos ? std::string_view() : a.substr(da + 1);
    b = db == std::string_view::npos ? std::string_view() : b.substr(db + 1);
  }
  return 0;
}

bool is_https_url(std::string_view url) { return is_openable_url(url) && url_scheme(url) == "https"; }

ManifestResult parse_manifest(std::string_view text, std::string_view platform_key) {
  using nlohmann::json;
  if (text.size() > kMaxManifestBytes) return {std::nullopt, "manifest too large"};
  // With exceptions turned off, bad JSON comes back as a discarded value, tested on the next line.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {std::nullopt, "manifest is not a JSON object"};

  ReleaseManifest m;
  // Answers 1 for text, 0 for a missing or null field and -1 for another type, so each caller
  // decides whether absence is an error.
  const auto text_field = [&](const json& obj, const char* key, std::string& out) -> int {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return 0;
    if (!it->is_string()) return -1;
    out = it->get<std::string>();
    return 1;
  };
  int got = text_field(doc, "version", m.version);
  // "name" stands in when "version" is missing or null. An empty "version" counts as found, so it
  // ends in the error below instead.
  if (got == 0) got = text_field(doc, "name", m.version);
  if (got < 0) return {std::nullopt, "manifest version is not text"};
  if (m.version.empty()) return {std::nullopt, "manifest has no version"};
  // A pre-release suffix or markup is refused rather than read as some other version.
  if (!is_plain_version(m.version)) return {std::nullopt, "manifest version is not a plain dotted version"};
  if (text_field(doc, "notes", m.notes) < 0) return {std::nullopt, "manifest notes are not text"};
  if (const int d = text_field(doc, "pub_date", m.pub_date); d < 0 || (d > 0 && !is_rfc3339_date_time(m.pub_date))) {
    return {std::nullopt, "manifest pub_date is not a date-time"};
  }

  // Without a "platforms" object, the url and signature are read from the top level.
  const json* entry = &doc;
  if (auto p = doc.find("platforms"); p != doc.end() && !p->is_null()) {
    if (!p->is_object()) return {std::nullopt, "manifest platforms is not an object"};
    auto e = p->find(std::string(platform_key));
    if (e == p->end()) return {std::nullopt, "manifest has no package for " + std::string(platform_key)};
    if (!e->is_object()) return {std::nullopt, "manifest platform entry is not an object"};
    entry = &*e;
  }
  if (text_field(*entry, "url", m.url) <= 0 || m.url.empty()) return {std::nullopt, "manifest has no package url"};
  if (text_field(*entry, "signature", m.signature) <= 0 || trim(m.signature).empty()) {
    return {std::nullopt, "manifest has no package signature"};
  }
  if (!is_https_url(m.url)) return {std::nullopt, "package url is not an https address"};
  if (m.signature.size() > kMaxSignatureBytes) return {std::nullopt, "package signature too long"};
  return {std::move(m), {}};
}

}  // namespace varnel
