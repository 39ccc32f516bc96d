// The browser script's page selectors and hover points: any text is refused or accepted
// cleanly, an accepted selector names something and holds no quote in its value, and an
// accepted point (the text split at its first blank) lies within the screen's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/PageCommands.h"
#include "host/ScreenCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zuv::host::PageSelector selector;
  if (zuv::host::ParsePageSelector(text, selector)) {
    if (selector.tag.empty() && selector.id.empty() && selector.attribute.empty()) std::abort();
    if (selector.value && selector.value->find(L'"') != std::wstring::npos) std::abort();
  }
  const size_t blank = text.find(' ');
  POINT point{};
  if (blank != std::string::npos && zuv::host::ParsePagePoint(text.substr(0, blank), text.substr(blank + 1), point)) {
    const int limit = zuv::host::kScreenCoordinateLimit;
    if (point.x < -limit || point.x > limit || point.y < -limit || point.y > limit) std::abort();
  }
  return 0;
}
