#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace varnel {
// The bodies of the inline <script> elements of an HTML document, exactly as a browser hashes them.
std::vector<std::string> inline_scripts(std::string_view html);
// "'sha256-<base64>'" of the bytes, the form a content security policy lists.
std::string csp_sha256(std::string_view bytes);
}  // namespace varnel
