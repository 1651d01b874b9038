// Texts handed to the desktop: addresses for the default handler, notification texts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "services/notification_text.hpp"
#include "url_policy.hpp"
#include "url_text.hpp"

namespace {
// Encodes one code point by hand, with the length chosen by its size. U+200B takes the three-byte
// branch: 0x200B >> 12 is 2, giving E2, the middle six bits are 0, giving 80, and the low six are
// 0B, giving 8B. Surrogates and numbers above 10FFFF are not checked for, so callers must pass
// real code points.
std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Encodes each byte, plain letters included, so "a" becomes %61. The loop variable is unsigned
// because a negative char shifted right would index before the start of kHex.
std::string percent_encoded(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char b : bytes) out += {'%', kHex[b >> 4], kHex[b & 0xF]};
  return out;
}
}  // namespace

TEST(OpenableUrl, RefusesHiddenCharactersAndAttachments) {
  const std::pair<const char*, bool> cases[] = {
      // invisible and direction-changing characters, raw anywhere
      {"https://example.org/a\u200Bb", false},
      {"https://exa\u200Cmple.org/", false},
      {"https://example.org/\u200D", false},
      {"https://example.org/?q=\u200E", false},
      {"https://example.org/#\u200F", false},
      {"https://example.org/\u202Aa", false},
      {"https://evil.example/\u202Egpj.exe", false},
      {"https://example.org/\u2066x\u2069", false},
      {"https://example.org/\u2028", false},
      {"https://example.org/\u2029", false},
      {"https://example.org/\u0085", false},
      {"mailto:staff\u202E@example.org", false},
      {"tel:+81\u200B300", false},
      // percent-encoded where the destination is named
      {"https://user%E2%80%AE@example.org/", false},
      {"https://exa%e2%80%8bmple.org/", false},
      {"mailto:staff%E2%80%AE@example.org", false},
      {"mailto:staff@exa%E2%81%A6mple.org?subject=x", false},
      {"tel:+81%E2%80%8B300", false},
      {"mailto:staff@example.org%C2%85", false},
      // percent-encoded anywhere else, and encoded twice
      {"https://example.org/%E2%80%8B", false},
      {"https://example.org/?q=%E2%80%AE", false},
      {"https://example.org/#%EF%BB%BF", false},
      {"mailto:staff@example.org?subject=%E2%80%8B", false},
      {"mailto:staff@example.org?to=evil%E2%80%AE@example.org", false},
      {"mailto:staff@example.org?cc=a%E2%80%AEb@example.org", false},
      {"mailto:staff@example.org?body=x&bcc=%E2%81%A0", false},
      {"https://example.org/%25E2%2580%25AE", false},
      {"https://example.org/%2525252525E2", false},  // still encoded after the last round
      // those the first rule let through
      {"https://example.org/a\u061Cb", false},
      {"https://example.org/a\u2060b", false},
      {"https://example.org/\uFEFFx", false},
      {"https://exam\u00ADple.org/", false},
      {"https://example.org/\u3164", false},
      {"https://example.org/\U000E0041\U000E007F", false},
      {"mailto:staff@example.org?subject=%F3%A0%81%81", false},
      // ordinary text stays allowed
      {"https://example.org/\u200A", true},
      {"https://example.org/\u2010", true},
      {"https://example.org/\u2030", true},
      {"https://example.org/\u205F", true},
      {"https://example.org/\u2070", true},
      {"https://example.org/\u00A0", true},
      {"https://example.org/\u00AC", true},
      {"https://example.org/\u3163", true},
      {"https://example.org/?q=%E3%81%82", true},
      {"https://example.org/100%25", true},
      {"https://example.org/%", true},
      {"https://example.org/%ZZ%E2%80", true},  // broken escapes and a cut sequence name nothing
      {"https://例え.jp/", true},
      {"mailto:staff@example.org?subject=%E3%81%82&body=a%0D%0Ab", true},
      // mail programs that attach files named in the address
      {"mailto:staff@example.org?attach=/etc/passwd", false},
      {"mailto:staff@example.org?subject=x&attachment=~/.ssh/id_rsa", false},
      {"MAILTO:staff@example.org?ATTACH=x", false},
      {"mailto:staff@example.org?%61ttach=x", false},
      {"mailto:staff@example.org?attach", false},
      {"mailto:staff@example.org?%20attach%20=x", false},
      {"mailto:staff@example.org?%2561ttach=x", false},
      {"mailto:staff@example.org?%252561ttach=x", false},
      {"mailto:staff@example.org?subject=x;attach=/etc/passwd", false},
      {"mailto:staff@example.org?subject=x&amp;attach=/etc/passwd", false},
      {"mailto:staff@example.org?attach%00=x", false},
      {"mailto:staff@example.org?at%09tach=x", false},
      {"mailto:staff@example.org%3Fattach=x", false},
      {"mailto:staff@example.org?subject=a%26attachment%3Dx", false},
      {"mailto:staff@example.org?subject=attach&body=attachment", true},
      {"mailto:staff@example.org?attached=x", true},
      {"mailto:staff@example.org#attach=x", true},
      {"https://example.org/?attach=x", true},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(varnel::is_openable_url(url), expected) << url;
}

// Every range of the shared table, at its ends and middle, raw and percent-encoded in each part
// of an address; the code points just outside a range pass unless the next range takes them.
TEST(OpenableUrl, EveryRangeOfTheSharedTable) {
  std::ifstream in(HIDDEN_TABLE);
  ASSERT_TRUE(in) << HIDDEN_TABLE;
  const auto table = nlohmann::json::parse(in);
  std::vector<std::pair<char32_t, char32_t>> ranges;
  for (const auto& row : table.at("ranges")) {
    // Each row holds the first and last code point as hexadecimal strings, both inclusive. A
    // missing column or text that is not a number throws and fails the test, so a damaged row is
    // not skipped in silence.
    ranges.emplace_back(std::stoul(row.at(0).get<std::string>(), nullptr, 16),
                        std::stoul(row.at(1).get<std::string>(), nullptr, 16));
  }
  // With an empty table the loops below would check nothing and the test would pass.
  ASSERT_GE(ranges.size(), 10u);
  // Used for the neighbours of a range, which may belong to another range that touches it.
  const auto hidden = [&](char32_t cp) {
    return std::any_of(ranges.begin(), ranges.end(), [cp](auto r) { return cp >= r.first && cp <= r.second; });
  };
  // One place each in the host, path, query, mail subject and phone number; {} marks where the
  // character goes and must appear in each.
  const std::string places[] = {"https://a{}.example/", "https://example.org/p{}", "https://example.org/?q={}",
                                "mailto:staff@example.org?subject={}", "tel:+81{}300"};
  // Works on a copy so that the template can be used again. The lambda returns by value: plain
  // `auto` deduction drops the reference that replace returns, which would otherwise point at the
  // local string. A place without {} makes replace throw.
  const auto at = [](const std::string& place, const std::string& text) {
    std::string url = place;
    return url.replace(url.find("{}"), 2, text);
  };
  for (const auto& [first, last] : ranges) {
    // The middle is the start plus half the width, so a range from 202A to 202E is tried at 202A,
    // 202C and 202E. A range of one code point is tried three times, which does no harm.
    for (const char32_t cp : {first, static_cast<char32_t>(first + (last - first) / 2), last}) {
      const auto raw = utf8(cp);
      for (const auto& place : places) {
        // The code point is printed as a hexadecimal number, because the character itself would be
        // invisible in the output and C++20 streams do not accept char32_t.
        EXPECT_FALSE(varnel::is_openable_url(at(place, raw)))
            << std::hex << static_cast<std::uint32_t>(cp) << " raw in " << place;
        EXPECT_FALSE(varnel::is_openable_url(at(place, percent_encoded(raw))))
            << std::hex << static_cast<std::uint32_t>(cp) << " in " << place;
      }
    }
    for (const char32_t cp : {static_cast<char32_t>(first - 1), static_cast<char32_t>(last + 1)}) {
      // Below A0 lie ASCII and the C1 controls. Some of them are refused for other reasons, so
      // they say nothing about where a range ends.
      if (hidden(cp) || cp < 0xA0) continue;
      EXPECT_TRUE(varnel::is_openable_url(at("https://example.org/?q={}", utf8(cp))))
          << std::hex << static_cast<std::uint32_t>(cp);
      EXPECT_TRUE(varnel::is_openable_url(at("https://example.org/?q={}", percent_encoded(utf8(cp)))))
          << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
}

// One decoder: the lenient form keeps a malformed escape, the strict one gives up on the text.
TEST(UrlText, PercentDecodingKeepsOrRefusesMalformedEscapes) {
  struct Case {
    const char* in;
    const char* lenient;
    const char* strict;  // nullptr: unreadable
  };
  // "%%41" shows how far the lenient form moves on after a bad escape: it keeps the first % and
  // steps one character, so %41 is still read and the result is "%A". Skipping three characters
  // would lose the A. The empty text is readable in both forms; strict gives an empty string for
  // it, not a refusal.
  const Case cases[] = {
      {"a%20b", "a b", "a b"},
      {"%e3%81%82", "\u3042", "\u3042"},
      {"%", "%", nullptr},
      {"%4", "%4", nullptr},
      {"%zz", "%zz", nullptr},
      {"100%", "100%", nullptr},
      {"%%41", "%A", nullptr},
      {"%2F%2f", "//", "//"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varnel::percent_decode(c.in), c.lenient) << c.in;
    const auto strict = varnel::percent_decode_strict(c.in);
    EXPECT_EQ(strict.has_value(), c.strict != nullptr) << c.in;
    // The check above does not stop the test on a mismatch, so both sides are tested again before
    // either is dereferenced, and the remaining cases still run.
    if (strict && c.strict) {
      EXPECT_EQ(*strict, c.strict) << c.in;
    }
  }
}

TEST(NotificationText, MarkupIsWrittenAsText) {
  // Escaping is not idempotent: "&amp;" becomes "&amp;amp;", so a text must pass through exactly
  // once. Quotes stay as they are, which suits text between tags.
  const std::pair<const char*, const char*> cases[] = {
      {"メイン 終了しました", "メイン 終了しました"},
      {"<a href=\"file:///etc/passwd\">x</a>", "&lt;a href=\"file:///etc/passwd\"&gt;x&lt;/a&gt;"},
      {"<img src=x>", "&lt;img src=x&gt;"},
      {"R1 & R2", "R1 &amp; R2"},
      {"&amp;", "&amp;amp;"},
      {"<b>", "&lt;b&gt;"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(varnel::escape_markup(in), out) << in;
}

TEST(OpenableUrl, RefusalSaysWhy) {
  // An empty reason means that the address may open. A raw space is answered with the same reason
  // as a foreign scheme. In the mail case an empty piece stands before the semicolon, and the name
  // after it is still found.
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.org/", ""},
      {"file:///etc/passwd", "only absolute http, https, mailto and tel addresses open"},
      {"https://example.org/ x", "only absolute http, https, mailto and tel addresses open"},
      {"https://example.org/\u2060", "the address holds invisible or direction-changing characters"},
      {"mailto:a@example.org?;attach=x", "a mail address may not ask to attach files"},
  };
  for (const auto& [url, why] : cases) EXPECT_EQ(varnel::url_refusal(url), why) << url;
  // The prefix has 20 characters, so the address has 32788. They are all ordinary ones, which
  // leaves the length as the only reason to refuse.
  EXPECT_EQ(varnel::url_refusal("https://example.org/" + std::string(32 * 1024, 'x')), "the address is too long");
}
