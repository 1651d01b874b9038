// Test tool: prints what the core writes on the bridge's wire, for the script tests in Node.
//   bridge-wire-tool script webview2|webkit <origin>
//   bridge-wire-tool reply <id> <json>      bridge-wire-tool fail <id> <text>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "bridge_wire.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bridge-wire-tool script|reply|fail <arg> <arg>\n";
    return 2;
  }
  const std::string_view what = argv[1];
  if (what == "script") {
    const auto transport = std::string_view(argv[2]) == "webview2" ? varnel::BridgeTransport::WebView2
                                                                   : varnel::BridgeTransport::WebKitRelay;
    std::cout << varnel::host_object_script(transport, argv[3]);
    return 0;
  }
  const auto id = std::strtoull(argv[2], nullptr, 10);
  if (what == "reply") {
    std::cout << varnel::reply_message(id, nlohmann::json::parse(argv[3]));
    return 0;
  }
  if (what == "fail") {
    std::cout << varnel::failure_message(id, argv[3]);
    return 0;
  }
  return 2;
}
