// The web site's reading of a Cookie header as a visitor's browser sends it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/SiteCookies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string header(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, value] : zuvserver::ParseCookies(header)) {
    if (name.find(';') != std::string::npos || value.find(';') != std::string::npos) __builtin_trap();
  }
  return 0;
}
