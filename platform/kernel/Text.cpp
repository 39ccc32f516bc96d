/*
 * Converts between wide text and UTF-8 or the single-byte code pages. WideToCodePage and
 * CodePageToWide first ask Available whether the page is known and not disabled by a fault point.
 * UTF-8 then goes through WideToUtf8 or Utf8ToWide, and the other pages go one character at a time
 * through ToSingleByte or FromSingleByte, which use k1252High for Windows-1252 bytes 0x80..0x9F.
 * DecodeUtf8 and AppendUtf8 only produce Unicode scalar values and put U+FFFD in place of anything
 * else. FoldCase and EqualsNoCase give case-insensitive name comparison over ASCII and Latin-1
 * capitals.
 */
#include "platform/kernel/Text.h"

#include "platform/kernel/Faults.h"

namespace zuv::platform {

namespace {
constexpr wchar_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; 0 where the code page leaves the byte undefined (it then
// stands for the C1 control character of the same number).
constexpr char16_t k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// True for Unicode scalar values: at most U+10FFFF and outside the surrogate range D800..DFFF.
bool IsScalar(uint32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }


// Decodes one UTF-8 sequence at `i`, advancing past it; malformed input yields U+FFFD and
// advances past the longest valid prefix (at least one byte).
uint32_t DecodeUtf8(std::string_view s, size_t& i) {
  // The lead byte is consumed at once, so even a malformed sequence moves `i` forward and the
  // caller's loop ends.
  auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  uint32_t c, min;
  // Lead bytes C0 and C1 are excluded because they could only start overlong two-byte forms of
  // ASCII; leads above F4 would exceed U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte or an impossible lead byte costs exactly one byte.
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return kReplacement;
    auto b = static_cast<unsigned char>(s[i]);
    // `i` has only passed accepted continuation bytes, so the byte that broke the sequence is
    // decoded again by the next call.
    if ((b & 0xC0) != 0x80) return kReplacement;
    // Example E2 82 AC: c starts at 0x02, becomes 0x82, then 0x20AC.
    uint32_t next = (c << 6) | (b & 0x3F);
    // Reject overlong forms, surrogates and values past U+10FFFF as soon as they show.
    if (k == 0 && ((extra == 2 && b0 == 0xE0 && b < 0xA0) || (extra == 2 && b0 == 0xED && b > 0x9F) ||
                   (extra == 3 && b0 == 0xF0 && b < 0x90) || (extra == 3 && b0 == 0xF4 && b > 0x8F))) {
      return kReplacement;
    }
    c = next;
    ++i;
  }
  // Anything below the shortest-form minimum, or anything that is not a scalar value, becomes
  // U+FFFD; the bytes already consumed stay skipped.
  return c >= min && IsScalar(c) ? c : kReplacement;
}

bool Known(uint32_t codePage) {
  return codePage == CP_UTF8 || codePage == CP_USASCII || codePage == CP_WINDOWS1252 ||
         codePage == CP_LATIN1;
}

// ASCII maps to itself on every page, and Latin-1 maps up to U+00FF directly. Any other character
// becomes '?', including every non-ASCII character under US-ASCII.
char ToSingleByte(uint32_t codePage, wchar_t wc) {
  auto c = static_cast<uint32_t>(wc);
  if (c < 0x80) return static_cast<char>(c);
  if (codePage == CP_LATIN1 && c <= 0xFF) return static_cast<char>(c);
  if (codePage == CP_WINDOWS1252) {
    if (c >= 0xA0 && c <= 0xFF) return static_cast<char>(c);
    for (uint32_t k = 0; k < 32; ++k) {
      // A zero entry lets the C1 control of the same number round-trip, matching FromSingleByte.
      if (k1252High[k] == c || (k1252High[k] == 0 && c == 0x80 + k)) {
        return static_cast<char>(0x80 + k);
      }
    }
  }
  return '?';
}

wchar_t FromSingleByte(uint32_t codePage, unsigned char b) {
  if (b < 0x80) return b;
  if (codePage == CP_USASCII) return b & 0x7F;  // the system strips the high bit
  // `b < 0xA0` keeps the index in 0..31. An undefined entry falls through, and the byte itself is
  // returned as the C1 control.
  if (codePage == CP_WINDOWS1252 && b < 0xA0 && k1252High[b - 0x80] != 0) {
    return static_cast<wchar_t>(k1252High[b - 0x80]);
  }
  return b;
}
// Whether the platform converts `codePage` now (a test may have made it unavailable).
bool Available(uint32_t codePage, ErrorCode& error) {
  if (!Known(codePage)) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  // A hit on the CodePage fault point for this page makes it unavailable; the error value comes
  // from FaultHit.
  return !FaultHit(FaultPoint::CodePage, error, codePage);
}
}  // namespace

// Example: U+00E9 gives C3 A9 (0xC0|3, then 0x80|0x29).
void AppendUtf8(uint32_t c, std::string& out) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool WideToCodePage(uint32_t codePage, uint32_t /*flags*/, std::wstring_view text,
                    std::string& out, ErrorCode& error) {
  // `out` is cleared before the check, so a failed call leaves it empty.
  out.clear();
  if (!Available(codePage, error)) return false;
  if (codePage == CP_UTF8) {
    out = WideToUtf8(text);
  } else {
    // Exactly one byte is written per wchar_t, so this reserve is exact.
    out.reserve(text.size());
    for (wchar_t c : text) out += ToSingleByte(codePage, c);
  }
  error = ERROR_SUCCESS;
  return true;
}

bool CodePageToWide(uint32_t codePage, std::string_view bytes, std::wstring& out,
                    ErrorCode& error) {
  out.clear();
  if (!Available(codePage, error)) return false;
  if (codePage == CP_UTF8) {
    out = Utf8ToWide(bytes);
  } else {
    out.reserve(bytes.size());
    for (char b : bytes) out += FromSingleByte(codePage, static_cast<unsigned char>(b));
  }
  error = ERROR_SUCCESS;
  return true;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    // Most text converted here is ASCII (value names, paths, addresses): its bytes go straight in.
    if (static_cast<uint32_t>(c) < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Each wchar_t is taken as a whole code point, so surrogate values are not paired; each one
      // becomes U+FFFD.
      AppendUtf8(static_cast<uint32_t>(c), out);
    }
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  // DecodeUtf8 always advances `i` by at least one byte, so the loop ends.
  for (size_t i = 0; i < bytes.size();) out += static_cast<wchar_t>(DecodeUtf8(bytes, i));
  return out;
}

wchar_t FoldCase(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return c + 32;
  // 0xD7 is left out of the range and folds to itself.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  // Folding never changes the length, so strings of different lengths can never compare equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

}  // namespace zuv::platform
