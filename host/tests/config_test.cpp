/*
 * Checks the settings and response headers derived from the build constants and the packed assets.
 * build_config turns an asset table into the configuration, whose policy then writes one header
 * per asset record, adding the script hashes that record carries. response_headers puts that
 * policy together with the fixed headers. Hand-made records stand beside the built-in table, so
 * the exact text can be checked without depending on what the interface build produced.
 */
#include <gtest/gtest.h>

#include "assets.hpp"
#include "build_settings.hpp"
#include "config.hpp"

TEST(SecurityPolicy, HtmlFilesCarryTheirOwnScriptHashes) {
  const auto config = varnel::build_config(varnel::AssetTable::builtin());
  const char* hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
  // The last two fields are a pointer to the hashes and their count. The record does not copy the
  // array, so `hashes` has to outlive it.
  const varnel::AssetRecord html{"/app.html", "text/html; charset=utf-8", 0, 0, 0, hashes, 2};
  const std::string web = varnel::build::kWebHost;
  const std::string card = varnel::build::kCardSiteHost;
  const std::string text = config.csp.header_for(html);
  // Compared from the first character, so the order of the directives and of the hashes is fixed
  // here, not just their presence.
  EXPECT_TRUE(
      text.starts_with("default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; "
                       "style-src 'self' 'unsafe-inline'; img-src 'self' data: asset:; font-src 'self'; "
                       "connect-src 'self' ipc: https://" +
                       web))
      << text;
  // Searched for on its own, because the text between the web host and frame-src is left open by
  // this test.
  EXPECT_NE(text.find("; frame-src https://" + card +
                      "; media-src 'self'; worker-src 'self'; manifest-src 'self'; "
                      "frame-ancestors 'none'"),
            std::string::npos)
      << text;

  // Points at the second entry with a count of 1, so the record sees BBB alone. Finding AAA here
  // would mean that hashes leak from one page's policy into another's.
  const varnel::AssetRecord other_page{"/index.html", "text/html; charset=utf-8", 0, 0, 0, hashes + 1, 1};
  const std::string other = config.csp.header_for(other_page);
  EXPECT_NE(other.find("script-src 'self' 'sha256-BBB=';"), std::string::npos) << other;
  EXPECT_EQ(other.find("AAA"), std::string::npos);
}

TEST(SecurityPolicy, RealPagesListExactlyTheirInlineScripts) {
  const auto& table = varnel::AssetTable::builtin();
  const auto config = varnel::build_config(table);
  for (const char* page : {"/index.html", "/app.html"}) {
    const auto* r = table.find(page);
    ASSERT_NE(r, nullptr);
    const std::string text = config.csp.header_for(*r);
    // Looks for each hash recorded for the packed page; a page without inline scripts passes with
    // no rounds of the loop.
    for (size_t i = 0; i < r->script_hash_count; ++i) EXPECT_NE(text.find(r->script_hashes[i]), std::string::npos);
  }
}

TEST(Config, IdentityAndWindowAreFixed) {
  const auto c = varnel::build_config(varnel::AssetTable::builtin());
  EXPECT_EQ(c.identity.product_name, varnel::build::kProductName);
  EXPECT_EQ(c.identity.version, varnel::build::kVersion);
  EXPECT_EQ(c.identity.identifier, varnel::build::kIdentifier);
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, varnel::build::kWindowTitle);
  // Compared as pairs, so a failure prints width and height together.
  EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1280, 800));
  EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(900, 600));
  EXPECT_EQ(c.origin(), "varnel://localhost");
  EXPECT_EQ(c.updater.install_mode, "passive");
  EXPECT_TRUE(c.dev_server_url.empty()) << "release builds never load the development server";
}

// The window and varnel-serve send these very headers; HTML alone carries the policy.
TEST(ResponseHeaders, SameSetForEveryServer) {
  const auto c = varnel::build_config(varnel::AssetTable::builtin());
  const char* hashes[] = {"'sha256-AAA='"};
  const varnel::AssetRecord html{"/app.html", "text/html; charset=utf-8", 0, 0, 0, hashes, 1};
  const varnel::AssetRecord script{"/_app/immutable/x.js", "text/javascript; charset=utf-8", 0, 0, 0, nullptr, 0};
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Vectors compare element by element, so the order of the headers is part of what is fixed.
  EXPECT_EQ(varnel::response_headers(c, html), (Headers{{"Content-Type", "text/html; charset=utf-8"},
                                                        {"X-Content-Type-Options", "nosniff"},
                                                        {"Cache-Control", "no-cache"},
                                                        {"Content-Security-Policy", c.csp.header_for(html)}}));
  // The path lies under /_app/immutable/ and still gets no-cache: the folder name does not earn a
  // long cache life.
  EXPECT_EQ(varnel::response_headers(c, script), (Headers{{"Content-Type", "text/javascript; charset=utf-8"},
                                                          {"X-Content-Type-Options", "nosniff"},
                                                          {"Cache-Control", "no-cache"}}));
}
