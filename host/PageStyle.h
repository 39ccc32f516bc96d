// The little of an element's own style attribute that the content view uses: whether it stays
// on its line, the picture behind it, its size, left margin and side paddings in pixels. Values in other
// units, and anything else, are left alone.
#pragma once

#include <string>

namespace zuv::host {

struct InlineStyle {
  bool inlineDisplay = false;  // "display: inline" or "inline-block"
  std::wstring background;     // the address in url(...) of background or background-image
  int width = 0, height = 0;   // 0 when not given in pixels
  int marginLeft = 0;
  int paddingLeft = 0, paddingRight = 0;
};

// Declarations are "name: value" separated by ";", names in any case; a later one wins.
InlineStyle ParseInlineStyle(const std::wstring& css);
// "16px" into 16 (fractions cut off, at most 99999); a bare number too unless `unitRequired`.
// False, and 0, for anything else.
bool ParseLength(const std::wstring& text, bool unitRequired, int& pixels);
std::wstring TrimBlanks(const std::wstring& text);

}  // namespace zuv::host
