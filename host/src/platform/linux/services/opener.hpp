#pragma once
#include <string>

#include "bridge.hpp"

namespace varnel {

// Hands an allowed URL to the desktop's default handler (GIO), asynchronously.
class Opener {
 public:
  void open(const std::string& url, Reply reply);
};

}  // namespace varnel
