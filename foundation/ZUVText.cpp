/*
 * Text helpers over the platform's code-page converters: wide text to single-byte or UTF-8 bytes,
 * a form holding one UTF-8 byte per character that ZUVEncodeUTF8 makes and ZUVDecodeUTF8 reverses,
 * "%XX" decoding on that form, a SID as "S-" text, and the clock.
 */
#include "foundation/ZUVText.h"

#include "foundation/ZUVError.h"
#include "foundation/ZUVTrace.h"
#include "platform/kernel/Clock.h"
#include "platform/resources/Resources.h"
#include "resources/ZUVResource.h"

namespace zp = zuv::platform;

bool ZUVLoadString(std::wstring& text, uint32_t id) {
  try {
    // One table holds every language the module ships (English only), so the lookup in the
    // English table and the lookup in any language are the same.
    return zp::LoadStringResource(ZUVModuleResources(), id, text);
  }
  ZUV_CATCH_ALL(L"ZUVLoadString", false)
}

bool ZUVUCS2ToASCII(std::wstring_view text, std::string& bytes) {
  bytes.clear();
  if (text.empty()) return false;
  // The first code page that converts under WC_NO_BEST_FIT_CHARS and yields bytes wins; each
  // failure is traced before the next page is tried.
  for (uint32_t codePage : {zp::CP_USASCII, zp::CP_WINDOWS1252, zp::CP_LATIN1}) {
    zp::ErrorCode error = zp::ERROR_SUCCESS;
    if (zp::WideToCodePage(codePage, zp::WC_NO_BEST_FIT_CHARS, text, bytes, error) && !bytes.empty()) {
      return true;
    }
    ZUV_TRACE(L"ZUVUCS2ToASCII: WideCharToMultiByte failed for code page %u with %u\n", codePage, error);
  }
  // All three failed: drop whatever the last attempt left.
  bytes.clear();
  return false;
}

bool ZUVUCS2ToUTF8(std::wstring_view text, std::string& bytes) {
  bytes.clear();
  if (text.empty()) return false;
  zp::ErrorCode error;
  return zp::WideToCodePage(zp::CP_UTF8, 0, text, bytes, error) && !bytes.empty();
}

bool ZUVEncodeUTF8(std::wstring& text) {
  if (text.empty()) return true;
  std::string bytes;
  if (!ZUVUCS2ToUTF8(text, bytes)) return false;
  // Widened byte for byte (ISO 8859-1), so ZUVDecodeUTF8's low bytes are exactly these bytes.
  text.assign(bytes.begin(), bytes.end());
  // Where char is signed, bytes from 0x80 up widen to negative values; the cast brings each back
  // to 0..255, so "é" (UTF-8 C3 A9) becomes the characters 0xC3 0xA9.
  for (wchar_t& c : text) c = static_cast<wchar_t>(static_cast<unsigned char>(c));
  return true;
}

bool ZUVDecodeUTF8(std::wstring& text) {
  if (text.empty()) return true;
  std::string bytes;
  bytes.reserve(text.size());
  // Only each character's low byte is kept, which is exactly the byte ZUVEncodeUTF8 stored there.
  for (wchar_t c : text) bytes += static_cast<char>(c & 0xFF);
  std::wstring decoded;
  zp::ErrorCode error;
  if (!zp::CodePageToWide(zp::CP_UTF8, bytes, decoded, error)) return false;
  text = std::move(decoded);
  return true;
}

namespace {
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}
}  // namespace

bool ZUVUnescapeBytes(const std::wstring& bytes, std::wstring& plain, ZUVCutEscape cut) {
  plain.clear();
  plain.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != L'%') {
      plain += bytes[i];
      continue;
    }
    // Fewer than two characters follow the "%", as in "100%" (i = 3, size 4) or "%4".
    if (i + 2 >= bytes.size()) {
      if (cut == ZUVCutEscape::Fail) return false;
      plain.append(bytes, i, std::wstring::npos);
      return true;
    }
    int high = HexValue(bytes[i + 1]), low = HexValue(bytes[i + 2]);
    // Only the "%" is copied; the characters after it are read again as ordinary input, so "%%41"
    // gives "%A".
    if (high < 0 || low < 0) {
      plain += bytes[i];
      continue;
    }
    plain += static_cast<wchar_t>((high << 4) | low);
    i += 2;
  }
  return true;
}

bool GetTextualSid(const zp::Sid& sid, std::wstring& text) {
  try {
    text.clear();
    if (!sid.IsValid()) return false;
    text = ZUVFormat(L"S-%lu-", static_cast<unsigned long>(sid.revision));
    const uint8_t* a = sid.authority;
    // Authorities with either of the first two bytes set are written as 0x and twelve hex digits,
    // the rest in decimal, so authority 0,0,0,0,0,5 gives "5".
    if (a[0] != 0 || a[1] != 0) {
      text += ZUVFormat(L"0x%02hx%02hx%02hx%02hx%02hx%02hx", a[0], a[1], a[2], a[3], a[4], a[5]);
    } else {
      unsigned long value = (static_cast<unsigned long>(a[2]) << 24) | (a[3] << 16) | (a[4] << 8) | a[5];
      text += ZUVFormat(L"%lu", value);
    }
    for (uint32_t sub : sid.subAuthorities) text += ZUVFormat(L"-%lu", static_cast<unsigned long>(sub));
    return true;
  }
  ZUV_CATCH_ALL(L"GetTextualSid", false)
}

bool ZUVGetCurrentUserTextualSid(std::wstring& text) {
  try {
    text.clear();
    zp::Sid sid;
    return zp::CurrentUserSid(sid) && GetTextualSid(sid, text);
  }
  ZUV_CATCH_ALL(L"ZUVGetCurrentUserTextualSid", false)
}

uint64_t ZUVGetTime() { return zp::SystemTimeMs(); }
