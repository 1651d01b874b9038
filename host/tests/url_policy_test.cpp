#include <gtest/gtest.h>

#include "url_policy.hpp"

using varnel::NavigationVerdict;

TEST(OpenableUrl, OnlyWebMailAndPhoneAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org", true},
      {"https://example.org/path?q=1#frag", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"https://user@example.org:8443/x", true},
      {"https://[::1]/", true},
      {"mailto:staff@example.org?subject=x", true},
      {"tel:+81300000000", true},
      {"file:///etc/passwd", false},
      {"File:///C:/Windows", false},
      {"smb://server/share", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"blob:varnel://localhost/123", false},
      {"ms-msdt:/id", false},
      {"search-ms:query=x", false},
      {"https:", false},
      {"https://", false},
      {"https:///path", false},
      {"https:example.org", false},
      {"//example.org/x", false},
      {"/app", false},
      {"app.html", false},
      {"mailto:", false},
      {"tel:", false},
      {"https://exa mple.org", false},
      {"https://example.org/\x01", false},
      {"https://example.org\t", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(varnel::is_openable_url(url), expected) << url;
}

TEST(Navigation, NothingOutsideLoadsInTheWindow) {
  const varnel::NavigationRules rules{"varnel://localhost", "www.pokemon-card.com", ""};
  struct Case {
    const char* url;
    bool new_window;
    bool gesture;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"varnel://localhost/", false, false, NavigationVerdict::Allow},
      {"varnel://localhost/app?page=timer", false, true, NavigationVerdict::Allow},
      {"varnel://localhost.evil/", false, true, NavigationVerdict::Block},
      {"about:blank", false, false, NavigationVerdict::Allow},
      {"https://www.pokemon-card.com/card-search/?keyword=x", false, false, NavigationVerdict::Allow},
      {"http://www.pokemon-card.com/", false, true, NavigationVerdict::OpenExternally},
      {"https://www.pokemon-card.com.evil.org/", false, false, NavigationVerdict::Block},
      {"https://example.org/", false, true, NavigationVerdict::OpenExternally},
      {"https://example.org/", false, false, NavigationVerdict::Block},  // scripted redirects go nowhere
      {"https://example.org/", true, true, NavigationVerdict::OpenExternally},
      {"varnel://localhost/app", true, true, NavigationVerdict::Block},  // no second window, ever
      {"mailto:a@example.org", false, true, NavigationVerdict::OpenExternally},
      {"file:///etc/passwd", false, true, NavigationVerdict::Block},
      {"javascript:alert(1)", true, true, NavigationVerdict::Block},
      {"http://localhost:5173/app", false, true, NavigationVerdict::OpenExternally},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varnel::decide_navigation(rules, c.url, c.new_window, c.gesture), c.verdict) << c.url;
  }
  const varnel::NavigationRules dev{"varnel://localhost", "www.pokemon-card.com", "http://localhost:5173"};
  EXPECT_EQ(varnel::decide_navigation(dev, "http://localhost:5173/app", false, false), NavigationVerdict::Allow);
}
