// Request paths against the packed interface: whatever the path, the answer is a file of the
// table whose bytes unpack, and a path that normalizes is safe to look up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets.hpp"
#include "config.hpp"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto& table = varnel::AssetTable::builtin();
  static const auto config = varnel::build_config(table);
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  if (const auto normal = varnel::normalize_request_path(path)) {
    check(!normal->empty() && normal->front() == '/');
    check(normal->find('\0') == std::string::npos && normal->find('\\') == std::string::npos);
    check(normal->find("/../") == std::string::npos && !normal->ends_with("/..") &&
          normal->find("//") == std::string::npos);
    check(normal->find_first_of("?#") == std::string::npos || path.find('%') != std::string_view::npos);
  }

  // The response for the path: record, bytes and headers, as the scheme handler builds them.
  const varnel::AssetRecord* record = table.resolve(path);
  check(record != nullptr);
  check(record >= table.records().data() && record < table.records().data() + table.records().size());
  const auto bytes = table.contents(*record);
  check(bytes.has_value() && bytes->size() == record->raw_size);
  bool typed = false;
  bool has_policy = false;
  for (const auto& [name, value] : varnel::response_headers(config, *record)) {
    check(!name.empty() && value.find_first_of("\r\n") == std::string::npos);
    typed |= name == "Content-Type" && value == record->media_type;
    has_policy |= name == "Content-Security-Policy" && value.find("frame-ancestors 'none'") != std::string::npos;
  }
  check(typed);
  check(has_policy == std::string_view(record->media_type).starts_with("text/html"));
  return 0;
}
