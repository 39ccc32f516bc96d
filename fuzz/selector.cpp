// ParseRuleFromCSS over arbitrary text: never crashes, and every selector it accepts reads
// back the same from its described form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "page/ZUVSelector.h"
#include "platform/kernel/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring css = zuv::platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  CZUVSelector::Rule rule;
  std::wstring declarations;
  if (!CZUVSelector::ParseRuleFromCSS(css, rule, declarations)) return 0;
  for (const CZUVSelector::Selector& selector : rule) {
    CZUVSelector::Selector again;
    if (!CZUVSelector::ParseSelector(CZUVSelector::Describe(selector), again) || again != selector) __builtin_trap();
  }
  return 0;
}
