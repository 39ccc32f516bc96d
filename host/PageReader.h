// What the content view shows of a page: the document's title and its readable text, with
// blocks on lines of their own and runs of blanks collapsed; scripts, styles and the head
// are left out. There is no layout: this is a reading of the page, not a rendering.
#pragma once

#include <string>

#include "platform/mshtml/MshtmlInterfaces.h"

namespace zuv::host {

// Text beyond this many characters is cut: the view shows one screen of it at most.
inline constexpr size_t kPageTextLimit = 4000;
// Elements nested deeper than this are not read.
inline constexpr int kPageTextDepth = 128;

// Both are empty for a document without a title or text (or no document).
void ReadPageText(IHTMLDocument2* document, std::wstring& title, std::wstring& text);

}  // namespace zuv::host
