/*
 * Reads the few parts of an element's style attribute that the content view uses into an
 * InlineStyle. ParseInlineStyle splits the text on ";", trims and lowercases each name, and hands
 * the name and value to Apply. Apply assigns fields in order, so a later declaration overwrites an
 * earlier one. TrimBlanks and ParseLength are helpers that are also exported.
 */
#include "host/PageStyle.h"

namespace zuv::host {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f'; }

std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// The address inside the first url(...) of `value`, without its quotes; empty when there is
// none or it is not closed.
std::wstring UrlOf(const std::wstring& value) {
  // The search runs on a lowercased copy so "URL(" matches too. LowerAscii only swaps characters
  // in place, so the index also holds in `value`, and the address keeps its own case. Example:
  // "URL('a.png')" gives open 0 and close 11, so the inner text is "'a.png'" and the result is
  // a.png.
  size_t open = LowerAscii(value).find(L"url(");
  if (open == std::wstring::npos) return {};
  size_t close = value.find(L')', open + 4);
  if (close == std::wstring::npos) return {};
  std::wstring address = TrimBlanks(value.substr(open + 4, close - open - 4));
  // Quotes are stripped only when both ends carry the same quote; a lone quote stays in the
  // address.
  if (address.size() >= 2 && (address.front() == L'"' || address.front() == L'\'') &&
      address.back() == address.front()) {
    address = TrimBlanks(address.substr(1, address.size() - 2));
  }
  return address;
}

void Apply(const std::wstring& name, const std::wstring& value, InlineStyle& style) {
  if (name == L"display") {
    std::wstring display = LowerAscii(value);
    // Any other value, "block" included, sets false, so the last display declaration decides.
    style.inlineDisplay = display == L"inline" || display == L"inline-block";
  } else if (name == L"background" || name == L"background-image") {
    style.background = UrlOf(value);  // the shorthand without an image takes the image away
  } else if (name == L"width") {
    // ParseLength writes 0 on failure, so a later "50%" clears an earlier pixel width.
    ParseLength(value, true, style.width);
  } else if (name == L"height") {
    ParseLength(value, true, style.height);
  } else if (name == L"margin-left") {
    ParseLength(value, true, style.marginLeft);
  } else if (name == L"padding-left") {
    ParseLength(value, true, style.paddingLeft);
  } else if (name == L"padding-right") {
    ParseLength(value, true, style.paddingRight);
  }
}

}  // namespace

std::wstring TrimBlanks(const std::wstring& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool ParseLength(const std::wstring& text, bool unitRequired, int& pixels) {
  pixels = 0;
  std::wstring value = LowerAscii(TrimBlanks(text));
  size_t i = 0;
  int number = 0;
  while (i < value.size() && value[i] >= L'0' && value[i] <= L'9') {
    // A sixth digit fails the whole value, which caps it at 99999 and keeps `number` from
    // overflowing.
    if (i >= 5) return false;
    number = number * 10 + (value[i] - L'0');
    ++i;
  }
  // Without a leading digit the value fails, so "-5px" and ".5px" are rejected.
  if (i == 0) return false;
  // Fraction digits are skipped, not rounded: "12.9px" gives 12.
  if (i < value.size() && value[i] == L'.') {
    ++i;
    while (i < value.size() && value[i] >= L'0' && value[i] <= L'9') ++i;
  }
  std::wstring unit = value.substr(i);
  // Only "px" passes as a unit. A bare number passes when no unit is required, and "0" always
  // passes: "16" fails with unitRequired, "0" does not.
  if (unit != L"px" && !(unit.empty() && (!unitRequired || number == 0))) return false;
  pixels = number;
  return true;
}

InlineStyle ParseInlineStyle(const std::wstring& css) {
  InlineStyle style;
  size_t start = 0;
  // The "<=" reads a last declaration that has no trailing ";". After a final ";" one pass sees an
  // empty declaration with no colon, and start = size + 1 ends the loop.
  while (start <= css.size()) {
    size_t end = css.find(L';', start);
    if (end == std::wstring::npos) end = css.size();
    std::wstring declaration = css.substr(start, end - start);
    size_t colon = declaration.find(L':');
    if (colon != std::wstring::npos) {
      Apply(LowerAscii(TrimBlanks(declaration.substr(0, colon))), TrimBlanks(declaration.substr(colon + 1)), style);
    }
    start = end + 1;
  }
  return style;
}

}  // namespace zuv::host
