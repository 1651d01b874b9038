/*
 * Runs tables of addresses through the URL policy functions and compares each answer with the
 * expected one. The first two tests pin down which addresses may be opened outside and how an
 * address is reduced to its origin. The last test combines both ideas: a navigation is judged by
 * the origin of its address, the frame that asks and whether a user gesture came with it. In its
 * tables, OpenExternally is expected just for web, mail and phone addresses. The tests share no
 * state, so they can run in any order.
 */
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

TEST(UrlOrigin, SchemeHostAndPortOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"varnel://localhost/app?page=timer", "varnel://localhost"},
      {"VARNEL://LocalHost", "varnel://localhost"},
      {"https://www.example.org:443/x", "https://www.example.org"},
      {"http://localhost:80/", "http://localhost"},
      {"http://localhost:5173/app", "http://localhost:5173"},
      {"https://user:pw@example.org:8443/#x", "https://example.org:8443"},
      {"https://[::1]:9/", "https://[::1]:9"},
      {"varnel://localhost@evil.example/", "varnel://evil.example"},
      {"https://example.org:80x/", ""},
      {"https://[::1/", ""},
      {"about:blank", ""},
      {"about:srcdoc", ""},
      {"data:text/html,x", ""},
      {"https:///path", ""},
      {"", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(varnel::url_origin(url), origin) << url;
}

// The main frame shows the interface alone; frames may show the outside site and blank
// documents; where WebKit cannot say which frame asks, the frame rules apply and the main
// frame's response and commit are checked again.
TEST(Navigation, MainFrameShowsOnlyTheInterface) {
  using T = varnel::NavigationTarget;
  constexpr auto Allow = NavigationVerdict::Allow;
  constexpr auto Block = NavigationVerdict::Block;
  constexpr auto External = NavigationVerdict::OpenExternally;
  // The origins stand in this order: the interface, the outside site that frames may show, and the
  // development server.
  const varnel::NavigationRules rules{"varnel://localhost", "https://www.pokemon-card.com", ""};
  struct Case {
    const char* url;
    T target;
    // A gesture never widens what is shown in place. It turns Block into OpenExternally for an
    // outside address in a frame, an unknown frame or a new window, but the main frame still
    // blocks.
    bool gesture;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      // main frame: the interface and nothing else, click or not
      {"varnel://localhost/", T::MainFrame, false, Allow},
      {"varnel://localhost/app?page=timer", T::MainFrame, false, Allow},
      {"about:blank", T::MainFrame, false, Block},
      {"about:srcdoc", T::MainFrame, false, Block},
      {"https://www.pokemon-card.com/card-search/", T::MainFrame, false, Block},
      {"https://example.org/", T::MainFrame, true, Block},
      {"varnel://localhost.evil/", T::MainFrame, false, Block},
      {"varnel://localhost@evil.example/", T::MainFrame, false, Block},
      {"data:text/html,x", T::MainFrame, false, Block},
      {"http://localhost:5173/app", T::MainFrame, false, Block},  // no development server here
      // frames: also the card site over HTTPS on its own port, and blank documents
      {"https://www.pokemon-card.com/card-search/?keyword=x", T::Frame, false, Allow},
      {"https://www.pokemon-card.com:443/", T::Frame, false, Allow},
      {"https://www.pokemon-card.com:8443/", T::Frame, false, Block},
      {"about:blank", T::Frame, false, Allow},
      {"about:srcdoc", T::Frame, false, Allow},
      {"http://www.pokemon-card.com/", T::Frame, true, External},
      {"https://www.pokemon-card.com.evil.org/", T::Frame, false, Block},
      {"https://example.org/", T::Frame, true, External},
      {"https://example.org/", T::Frame, false, Block},  // scripted redirects go nowhere
      {"javascript:alert(1)", T::Frame, true, Block},
      // frame not known: frame rules; the main frame is checked again at response and commit
      {"varnel://localhost/app", T::Unknown, false, Allow},
      {"about:blank", T::Unknown, false, Allow},
      {"https://www.pokemon-card.com/", T::Unknown, false, Allow},
      {"https://example.org/", T::Unknown, true, External},
      {"https://example.org/", T::Unknown, false, Block},
      {"mailto:a@example.org", T::Unknown, true, External},
      {"file:///etc/passwd", T::Unknown, true, Block},
      // new windows: never; a click hands an outside address to the default browser
      {"https://example.org/", T::NewWindow, true, External},
      {"https://example.org/", T::NewWindow, false, Block},
      {"https://www.pokemon-card.com/", T::NewWindow, true, External},
      {"varnel://localhost/app", T::NewWindow, true, Block},
      {"about:blank", T::NewWindow, true, Block},
      {"javascript:alert(1)", T::NewWindow, true, Block},
  };
  for (const auto& c : cases) {
    // The target is printed too, because the same address appears under several targets with
    // different verdicts. The cast gives the enum a printable number.
    EXPECT_EQ(varnel::decide_navigation(rules, c.url, c.target, c.gesture), c.verdict)
        << c.url << " target " << static_cast<int>(c.target);
  }

  const varnel::NavigationRules dev{"varnel://localhost", "https://www.pokemon-card.com", "http://localhost:5173"};
  EXPECT_EQ(varnel::decide_navigation(dev, "http://localhost:5173/app", T::MainFrame, false), Allow);
  EXPECT_EQ(varnel::decide_navigation(dev, "http://localhost:5174/app", T::MainFrame, false), Block);
  EXPECT_EQ(varnel::decide_navigation(dev, "http://127.0.0.1:5173/app", T::MainFrame, false), Block);
  // The same address gets opposite answers under the two rule sets, so the answer comes from the
  // rules passed in and not from the address alone.
  EXPECT_TRUE(varnel::is_interface_url(dev, "http://localhost:5173/"));
  EXPECT_FALSE(varnel::is_interface_url(rules, "http://localhost:5173/"));
}
