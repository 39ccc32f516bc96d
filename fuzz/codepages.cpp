// Code-page conversions of outside bytes (page text, server answers, cookies): decoding never
// fails for a known code page, yields only Unicode scalar values, and what it yields encodes
// back to bytes that decode to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/kernel/Text.h"

namespace zp = zuv::platform;

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsScalar(wchar_t c) {
  auto u = static_cast<uint32_t>(c);
  return u < 0xD800 || (u > 0xDFFF && u <= 0x10FFFF);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (uint32_t codePage : {zp::CP_UTF8, zp::CP_WINDOWS1252, zp::CP_LATIN1, zp::CP_USASCII}) {
    std::wstring wide;
    zp::ErrorCode error;
    Check(zp::CodePageToWide(codePage, bytes, wide, error));
    for (wchar_t c : wide) Check(IsScalar(c));
    Check(wide.size() <= bytes.size());

    std::string encoded;
    Check(zp::WideToCodePage(codePage, 0, wide, encoded, error));
    std::wstring again;
    Check(zp::CodePageToWide(codePage, encoded, again, error));
    Check(again == wide);
    // Single-byte code pages that define every byte give the input back.
    if (codePage == zp::CP_LATIN1) Check(encoded == bytes);
    // Valid UTF-8 comes back byte for byte.
    if (codePage == zp::CP_UTF8 && wide.find(L'\uFFFD') == std::wstring::npos) {
      Check(encoded == bytes);
    }
  }
  return 0;
}
