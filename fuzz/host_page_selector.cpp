// The browser script's page selectors: any text is refused or accepted cleanly, and an
// accepted one names something and holds no quote in its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/PageCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zuv::host::PageSelector selector;
  if (zuv::host::ParsePageSelector(text, selector)) {
    if (selector.tag.empty() && selector.id.empty() && selector.attribute.empty()) std::abort();
    if (selector.value && selector.value->find(L'"') != std::wstring::npos) std::abort();
  }
  return 0;
}
