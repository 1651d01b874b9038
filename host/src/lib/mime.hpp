#pragma once
#include <string_view>

namespace varnel {
// Media type for a URL path, by its extension; unknown types are served as bytes.
std::string_view media_type_for(std::string_view path);
}  // namespace varnel
