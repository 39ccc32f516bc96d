// What the content view shows of a page: the document's title and its readable text, with
// blocks on lines of their own and runs of blanks collapsed; scripts, styles and the head
// are left out. Pictures standing inline come between the words: an element whose own style
// gives a background url(...) and a size in pixels, and <img>. An element styled "display:
// inline" or "inline-block" stays on its line whatever its tag. There is no other layout: this
// is a reading of the page, not a rendering.
#pragma once

#include <string>

#include "platform/ie/ViewWindow.h"
#include "platform/mshtml/MshtmlInterfaces.h"

namespace zuv::host {

// Text beyond this many characters is cut: the view shows one screen of it at most.
inline constexpr size_t kPageTextLimit = 4000;
// Elements nested deeper than this are not read.
inline constexpr int kPageTextDepth = 128;
// Pictures past this many are left out; a side is at most kPagePictureSide pixels.
inline constexpr size_t kPagePictureLimit = 256;
inline constexpr int kPagePictureSide = 1024;

// The title and the runs the view shows: text (at most kPageTextLimit characters, a line
// break counting as one), line breaks between them (never first or last) and pictures, their
// addresses resolved against the document's. Empty for a document without a title or
// anything to show (or no document).
void ReadPage(IHTMLDocument2* document, std::wstring& title, zuv::ie::PageRuns& runs);
// The same as text alone: line breaks become new lines, pictures are left out.
void ReadPageText(IHTMLDocument2* document, std::wstring& title, std::wstring& text);

}  // namespace zuv::host
