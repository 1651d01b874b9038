#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "assets.hpp"
#include "inline_scripts.hpp"
#include "serve.hpp"

using varnel::AssetRecord;
using varnel::AssetTable;

namespace {

// A small table of our own, packed the same way the packer does.
class FixtureTable {
 public:
  explicit FixtureTable(const std::map<std::string, std::string>& files) {
    for (const auto& [path, body] : files) {
      size_t size = BrotliEncoderMaxCompressedSize(body.size()) + 16;
      std::string out(size, '\0');
      EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                        reinterpret_cast<const uint8_t*>(body.data()), &size,
                                        reinterpret_cast<uint8_t*>(out.data())));
      paths_.push_back(path);
      records_.push_back({nullptr, "text/plain", blob_.size(), size, body.size(), nullptr, 0});
      blob_ += out.substr(0, size);
    }
    for (size_t i = 0; i < records_.size(); ++i) records_[i].path = paths_[i].c_str();
  }
  AssetTable table() const { return AssetTable(records_, reinterpret_cast<const unsigned char*>(blob_.data())); }
  std::vector<AssetRecord>& records() { return records_; }

 private:
  std::vector<std::string> paths_;
  std::vector<AssetRecord> records_;
  std::string blob_;
};

const std::map<std::string, std::string> kFiles = {
    {"/_app/immutable/main.js", "js"}, {"/app.html", "app"},     {"/docs/index.html", "docs"},
    {"/download.html", "download"},    {"/index.html", "index"}, {"/robots.txt", "robots"},
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(AssetResolution, FollowsTheFourStepsAndNeverEscapes) {
  FixtureTable fixture(kFiles);
  const auto table = fixture.table();
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/app", "/app.html"},   // reload at /app
      {"/app/", "/app.html"},  // trailing slash removed first
      {"/app.html", "/app.html"},
      {"/app?page=timer", "/app.html"},  // query is not part of the path
      {"/app#top", "/app.html"},
      {"/docs", "/docs/index.html"},  // folder index
      {"/docs/", "/docs/index.html"},
      {"/download", "/download.html"},
      {"/robots.txt", "/robots.txt"},
      {"/_app/immutable/main.js", "/_app/immutable/main.js"},
      {"/%5Fapp/immutable/main.js", "/_app/immutable/main.js"},  // percent-encoded but harmless
      {"/no/such/page", "/index.html"},                          // unknown: the router shows 404
      {"/../etc/passwd", "/index.html"},
      {"/_app/../app.html", "/index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"/%2E%2E/app.html", "/index.html"},
      {"/app.html%00.js", "/index.html"},  // NUL byte
      {"/app%", "/index.html"},            // broken escape
      {"/app%zz", "/index.html"},
      {"/..%5capp.html", "/index.html"},  // backslash
      {"//app.html", "/index.html"},
      {"/./app.html", "/index.html"},
  };
  for (const auto& [request, expected] : cases) {
    const AssetRecord* r = table.resolve(request);
    ASSERT_NE(r, nullptr) << request;
    EXPECT_STREQ(r->path, expected) << "request " << request;
  }
  // An embedded NUL that arrives raw, not percent-encoded.
  EXPECT_STREQ(table.resolve(std::string_view("/app.html\0x", 11))->path, "/index.html");
}

TEST(AssetResolution, NoIndexMeansNoAnswer) {
  FixtureTable fixture(std::map<std::string, std::string>{{"/app.html", "app"}});
  EXPECT_EQ(fixture.table().resolve("/missing"), nullptr);
}

TEST(AssetContents, DamagedBytesAreReportedNotServed) {
  FixtureTable fixture(std::map<std::string, std::string>{{"/index.html", "hello hello hello"}});
  auto& rec = fixture.records()[0];
  EXPECT_EQ(fixture.table().contents(rec), std::optional<std::string>("hello hello hello"));
  rec.raw_size += 1;  // table and bytes disagree
  EXPECT_EQ(fixture.table().contents(rec), std::nullopt);
}

TEST(InlineScripts, HashesMatchTheBrowsersComputation) {
  // The example of the CSP standard, as every browser computes it.
  EXPECT_EQ(varnel::csp_sha256("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
  const std::string html =
      "<html><head><script>one()</script><SCRIPT type=\"module\">\n two() </SCRIPT>"
      "<script src=\"/x.js\"></script><script defer src='/y.js'></script>"
      "<script data-src=\"z\">three()</script><scripts>no</scripts></head></html>";
  const auto scripts = varnel::inline_scripts(html);
  ASSERT_EQ(scripts, (std::vector<std::string>{"one()", "\n two() ", "three()"}));
}

TEST(PackedTable, HoldsTheInterfaceBuildByteForByte) {
  const std::filesystem::path dist = UI_DIST;
  const auto& table = AssetTable::builtin();
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    const AssetRecord* r = table.find(path);
    ASSERT_NE(r, nullptr) << path;
    const std::string raw = slurp(entry.path());
    EXPECT_EQ(table.contents(*r), std::optional<std::string>(raw)) << path;
    if (path.ends_with(".html")) {
      const auto scripts = varnel::inline_scripts(raw);
      ASSERT_EQ(r->script_hash_count, scripts.size()) << path;
      for (size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(r->script_hashes[i], varnel::csp_sha256(scripts[i]));
    }
  }
  EXPECT_EQ(table.records().size(), files);
  ASSERT_NE(table.find("/index.html"), nullptr);
  ASSERT_NE(table.find("/app.html"), nullptr);
  EXPECT_GE(table.find("/app.html")->script_hash_count, 1u);  // the pre-paint theme script
}

// What the window's scheme handler and the browser tests' server both answer.
TEST(ServeRequest, AnswersStatusHeadersAndBodyForEachRequest) {
  FixtureTable fixture(kFiles);
  fixture.records()[5].size -= 1;  // /robots.txt: its stored bytes end early
  const auto table = fixture.table();
  auto config = varnel::build_config(AssetTable::builtin());
  config.assets = &table;
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/download", 200, "download"},
      {"GET", "/docs/?tab=1#top", 200, "docs"},
      {"GET", "/%64ownload.html", 200, "download"},
      {"HEAD", "/app", 200, "app"},
      {"GET", "/no/such/page", 200, "index"},
      {"GET", "", 200, "index"},
      {"POST", "/app", 405, ""},
      {"DELETE", "/app", 405, ""},
      {"get", "/app", 405, ""},
      // Unsafe or unreadable paths find no file of their own: the interface's start page answers.
      {"GET", "/../etc/passwd", 200, "index"},
      {"GET", "/%2e%2e/etc/passwd", 200, "index"},
      {"GET", "/app%zz", 200, "index"},
      {"GET", "/app%2", 200, "index"},
      {"GET", "/app%00.html", 200, "index"},
      {"GET", "/robots.txt", 500, ""},
  };
  for (const auto& c : cases) {
    const auto served = varnel::serve_request(config, c.method, c.path);
    EXPECT_EQ(served.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(served.body, c.body) << c.method << " " << c.path;
    if (c.status == 200) {
      EXPECT_EQ(served.media_type, "text/plain") << c.path;
      EXPECT_FALSE(served.headers.empty()) << c.path;
    } else {
      EXPECT_FALSE(served.reason.empty()) << c.path;
      EXPECT_TRUE(served.headers.empty()) << c.path;
    }
  }
  FixtureTable no_index(std::map<std::string, std::string>{{"/app.html", "app"}});
  const auto without = no_index.table();
  config.assets = &without;
  const auto missing = varnel::serve_request(config, "GET", "/missing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.reason, "no such file");
}

// WebView2 hands over whole addresses: only our own origin's paths are served.
TEST(ServeRequest, PrivateOriginPathTakesOnlyOurOrigin) {
  const auto config = varnel::build_config(AssetTable::builtin());
  struct Case {
    const char* url;
    std::optional<std::string_view> path;
  };
  const Case cases[] = {
      {"varnel://localhost/", "/"},
      {"varnel://localhost", "/"},
      {"varnel://localhost/assets/app.js?v=1", "/assets/app.js?v=1"},
      {"varnel://localhost/index.html#top", "/index.html"},
      {"VARNEL://LOCALHOST/app", "/app"},
      {"varnel://localhost.example/app", std::nullopt},
      {"varnel://localhost:8080/app", std::nullopt},
      {"varnel://localhost@evil/app", std::nullopt},
      {"varnel://other/app", std::nullopt},
      {"https://localhost/app", std::nullopt},
      {"varnel://localhos", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(varnel::private_origin_path(config, c.url), c.path) << c.url;
}

TEST(ServeRequest, HeaderBlockNeverStartsAnotherLine) {
  EXPECT_EQ(varnel::header_block({{"Content-Type", "text/html"}, {"X-Frame-Options", "DENY"}}),
            "Content-Type: text/html\r\nX-Frame-Options: DENY\r\n");
  EXPECT_EQ(varnel::header_block({{"A", "1\r\nSet-Cookie: x"}, {"B\n", "2"}, {"", "3"}, {"C:D", "4"}, {"E", "5"}}),
            "E: 5\r\n");
  EXPECT_EQ(varnel::header_block({}), "");
  // What the served files carry goes through whole.
  auto config = varnel::build_config(AssetTable::builtin());
  const auto served = varnel::serve_request(config, "GET", "/");
  ASSERT_EQ(served.status, 200);
  const auto block = varnel::header_block(served.headers);
  for (const auto& [name, value] : served.headers) {
    EXPECT_NE(block.find(name + ": " + value + "\r\n"), std::string::npos) << name;
  }
}
