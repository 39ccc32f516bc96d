// The two ways ResolveUrl answers, apart, so that tests can hold the quick one to the parser.
#pragma once

#include <string>

namespace zuv::mshtml {

// `href` resolved against `base` without the URL parser, for the addresses a result page is
// made of: a plain http or https address, or a path from the host's root on a plain http or
// https page. False (nothing resolved) for every other address, which then goes through
// ResolveUrlByParser; where this answers, the answer equals that function's.
bool ResolvePlainUrl(const std::wstring& base, const std::wstring& href, std::wstring& resolved);
// ResolveUrl through libcurl's URL parser alone.
std::wstring ResolveUrlByParser(const std::wstring& base, const std::wstring& href);

}  // namespace zuv::mshtml
