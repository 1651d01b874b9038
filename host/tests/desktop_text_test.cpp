// Texts handed to the desktop: addresses for the default handler, notification texts.
#include <gtest/gtest.h>

#include "services/notification_text.hpp"
#include "url_policy.hpp"
#include "url_text.hpp"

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
      // neighbours of the ranges and ordinary text stay allowed
      {"https://example.org/%E2%80%8B", true},  // in the path it names nothing
      {"https://example.org/\u200A", true},
      {"https://example.org/\u2010", true},
      {"https://example.org/\u2030", true},
      {"https://example.org/\u2065", true},
      {"https://example.org/\u206A", true},
      {"https://example.org/\u00A0", true},
      {"https://example.org/?q=%E3%81%82", true},
      {"https://例え.jp/", true},
      {"mailto:staff@example.org?subject=%E2%80%8B", true},
      // mail programs that attach files named in the address
      {"mailto:staff@example.org?attach=/etc/passwd", false},
      {"mailto:staff@example.org?subject=x&attachment=~/.ssh/id_rsa", false},
      {"MAILTO:staff@example.org?ATTACH=x", false},
      {"mailto:staff@example.org?%61ttach=x", false},
      {"mailto:staff@example.org?attach", false},
      {"mailto:staff@example.org?%20attach%20=x", false},
      {"mailto:staff@example.org?subject=attach&body=attachment", true},
      {"mailto:staff@example.org?attached=x", true},
      {"mailto:staff@example.org#attach=x", true},
      {"https://example.org/?attach=x", true},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(varnel::is_openable_url(url), expected) << url;
}

TEST(UrlText, PercentDecodingKeepsMalformedEscapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b", "a b"}, {"%e3%81%82", "\u3042"}, {"%", "%"},     {"%4", "%4"},
      {"%zz", "%zz"},   {"100%", "100%"},        {"%%41", "%A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(varnel::percent_decode(in), out) << in;
}

TEST(NotificationText, MarkupIsWrittenAsText) {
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
