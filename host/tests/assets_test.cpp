#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "assets.hpp"
#include "inline_scripts.hpp"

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
