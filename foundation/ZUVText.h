// Text utilities, the clock and the user's identity as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"

// The module's string table entry `id`; false and an empty text when it has none.
bool ZUVLoadString(std::wstring& text, uint32_t id);

// Wide text to single bytes: US-ASCII, else Windows-1252, else ISO 8859-1, whichever code
// page converts first; characters the code page lacks become '?'. Empty text fails.
bool ZUVUCS2ToASCII(std::wstring_view text, std::string& bytes);
// Wide text to UTF-8. Empty text fails.
bool ZUVUCS2ToUTF8(std::wstring_view text, std::string& bytes);

// In place: the text's UTF-8 bytes, one character per byte (and back). URL escaping works
// on this form.
bool ZUVEncodeUTF8(std::wstring& text);
bool ZUVDecodeUTF8(std::wstring& text);
// What a "%" with fewer than two characters after it (an escape cut off at the end) means:
// a failure (the service client's strict decoding) or a literal "%" (a captured address such
// as "...100%" stays whole).
enum class ZUVCutEscape { Fail, Literal };
// Decodes the "%XX" escapes of `bytes` (the form above) into `plain`; a "%" not followed by
// two hexadecimal digits is kept as it stands. A cut-off escape is handled as `cut` says.
bool ZUVUnescapeBytes(const std::wstring& bytes, std::wstring& plain, ZUVCutEscape cut);

bool GetTextualSid(const zuv::platform::Sid& sid, std::wstring& text);
bool ZUVGetCurrentUserTextualSid(std::wstring& text);

// Milliseconds since 1601-01-01 00:00 UTC; every stored time and age uses it.
uint64_t ZUVGetTime();
