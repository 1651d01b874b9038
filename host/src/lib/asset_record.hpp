#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {
// One packed file: its URL path, media type, where its Brotli bytes sit in the blob,
// and for HTML the CSP hashes of its inline scripts. Records are sorted by path.
struct AssetRecord {
  const char* path;
  const char* media_type;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t raw_size;
  const char* const* script_hashes;
  std::size_t script_hash_count;
};
}  // namespace varnel

namespace varnel::generated {
extern const AssetRecord kAssets[];
extern const std::size_t kAssetCount;
extern const unsigned char* const kBlob;
}  // namespace varnel::generated
