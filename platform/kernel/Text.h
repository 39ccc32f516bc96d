// Conversions between wide text (one wchar_t per code point) and byte encodings, standing
// in for the system's code-page converter. Code pages: UTF-8, US-ASCII, Windows-1252 and
// ISO 8859-1, the ones the module asks for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/Errors.h"

namespace zuv::platform {

inline constexpr uint32_t CP_USASCII = 20127;
inline constexpr uint32_t CP_WINDOWS1252 = 1252;
inline constexpr uint32_t CP_LATIN1 = 28591;
inline constexpr uint32_t CP_UTF8 = 65001;

// Characters a single-byte code page cannot hold become '?'; nothing is mapped to a
// look-alike ("best fit"), whatever the flags say.
inline constexpr uint32_t WC_NO_BEST_FIT_CHARS = 0x400;

// Wide text to bytes. Fails (ERROR_INVALID_PARAMETER) for a code page the platform does not
// know, or when a test made this code page unavailable (FaultPoint::CodePage). Text that is
// not valid Unicode is written with U+FFFD in its place.
bool WideToCodePage(uint32_t codePage, uint32_t flags, std::wstring_view text, std::string& out,
                    ErrorCode& error);

// Bytes to wide text; malformed UTF-8 decodes to U+FFFD, as the system converter does.
bool CodePageToWide(uint32_t codePage, std::string_view bytes, std::wstring& out,
                    ErrorCode& error);

// Plain UTF-8 for the platform's own use (file names, SQLite, libraries).
std::string WideToUtf8(std::wstring_view text);
// Appends one code point as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void AppendUtf8(uint32_t c, std::string& out);
std::wstring Utf8ToWide(std::string_view bytes);

// Letter case as the system compares names (registry keys, resource names): ASCII letters
// and the Latin-1 letters.
wchar_t FoldCase(wchar_t c);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace zuv::platform
