// URL unescaping of outside text (addresses the browser hands over), and escaping, which
// unescaping must undo for any text without a percent sign (escaping leaves "%" as it is).
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/ZUVAPI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    // Lone surrogates have no UTF-8 form; the round trip is only promised for real text.
    if (c >= 0xD800 && c <= 0xDFFF) c = L'?';
    text += c;
  }
  std::wstring unescaped = text;
  CZUVAPI::Unescape(unescaped);

  std::wstring escaped = text;
  if (text.find(L'%') == std::wstring::npos && CZUVAPI::Escape(escaped)) {
    std::wstring back = escaped;
    if (!CZUVAPI::Unescape(back) || back != text) __builtin_trap();
  }
  return 0;
}
