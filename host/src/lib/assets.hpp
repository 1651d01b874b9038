#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "asset_record.hpp"

namespace varnel {

// The table of built-in interface files, and how a request path finds one.
class AssetTable {
 public:
  AssetTable(std::span<const AssetRecord> records, const unsigned char* blob);
  static const AssetTable& builtin();

  const AssetRecord* find(std::string_view path) const;
  // Resolution: exact path, path + ".html", folder + "/index.html", else "/index.html".
  // Paths that decode to something unsafe (NUL, "..", backslash) match no file.
  const AssetRecord* resolve(std::string_view request_path) const;
  // Decompressed bytes, or nullopt when the stored bytes are damaged.
  std::optional<std::string> contents(const AssetRecord& record) const;
  std::span<const AssetRecord> records() const { return records_; }

 private:
  std::span<const AssetRecord> records_;
  const unsigned char* blob_;
};

// Strips query and fragment, percent-decodes, drops a trailing "/"; nullopt when the
// result is unsafe to look up.
std::optional<std::string> normalize_request_path(std::string_view raw);

}  // namespace varnel
