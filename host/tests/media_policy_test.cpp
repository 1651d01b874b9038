/*
 * Runs one table of page addresses and device requests through decide_media_request and compares
 * the verdicts. The camera is granted to a page of the interface's own origin that asks for the
 * camera alone while the reader is shown. Rows that break one of those conditions expect Deny.
 */
#include <gtest/gtest.h>

#include "media_policy.hpp"

using varnel::MediaRequest;
using varnel::MediaVerdict;

TEST(MediaRequest, OnlyTheInterfacePageGetsACameraAndNothingElse) {
  const varnel::NavigationRules shipped{"varnel://localhost", "https://cards.example.org", ""};
  const varnel::NavigationRules dev{"varnel://localhost", "https://cards.example.org", "http://localhost:5173"};
  struct Case {
    const char* name;
    // A reference, so each row borrows shipped or dev; both must be declared before the table and
    // outlive it.
    const varnel::NavigationRules& rules;
    MediaRequest request;
    MediaVerdict expected;
  };
  constexpr auto Allow = MediaVerdict::AllowCamera;
  constexpr auto Deny = MediaVerdict::Deny;
  // The request values are the page address, then microphone, camera and screen, then whether the
  // reader is shown. For example {false, true, false, true} asks for the camera alone with the
  // reader shown, while {true, true, false, true} adds the microphone and is denied as a whole,
  // not cut down to the camera.
  const Case cases[] = {
      {"own page, camera", shipped, {"varnel://localhost/app", false, true, false, true}, Allow},
      {"own page with query and fragment", shipped, {"varnel://localhost/app?x=1#y", false, true, false, true}, Allow},
      {"own origin in capitals", shipped, {"VARNEL://LOCALHOST/app", false, true, false, true}, Allow},
      {"own page, camera, reader not shown", shipped, {"varnel://localhost/app", false, true, false, false}, Deny},
      {"own page, microphone", shipped, {"varnel://localhost/app", true, false, false, true}, Deny},
      {"own page, camera and microphone", shipped, {"varnel://localhost/app", true, true, false, true}, Deny},
      {"own page, screen", shipped, {"varnel://localhost/app", false, false, true, true}, Deny},
      {"own page, camera and screen", shipped, {"varnel://localhost/app", false, true, true, true}, Deny},
      {"own page, nothing named", shipped, {"varnel://localhost/app", false, false, false, true}, Deny},
      {"frame site in the window", shipped, {"https://cards.example.org/search", false, true, false, true}, Deny},
      {"other site", shipped, {"https://evil.example/", false, true, false, true}, Deny},
      {"look-alike host", shipped, {"varnel://localhost.evil.example/app", false, true, false, true}, Deny},
      {"user info trick", shipped, {"https://varnel://localhost@evil.example/", false, true, false, true}, Deny},
      {"other port", shipped, {"varnel://localhost:8080/app", false, true, false, true}, Deny},
      {"blank document", shipped, {"about:blank", false, true, false, true}, Deny},
      {"data document", shipped, {"data:text/html,x", false, true, false, true}, Deny},
      {"no address yet", shipped, {"", false, true, false, true}, Deny},
      {"dev server outside a dev build", shipped, {"http://localhost:5173/app", false, true, false, true}, Deny},
      {"dev server in a dev build", dev, {"http://localhost:5173/app", false, true, false, true}, Allow},
      {"dev server, reader not shown", dev, {"http://localhost:5173/app", false, true, false, false}, Deny},
      {"dev server, microphone", dev, {"http://localhost:5173/app", true, true, false, true}, Deny},
  };
  for (const auto& c : cases) EXPECT_EQ(varnel::decide_media_request(c.rules, c.request), c.expected) << c.name;
}
