// Where the content view puts a page's runs: words and inline pictures in lines within the
// view's width, wrapped between words, a line as high as its tallest picture (a line of text
// at least), the text and each picture vertically centred on it. Lines that do not fit above
// the bottom are left out.
#pragma once

#include <string>
#include <vector>

#include "platform/ie/ViewPaint.h"

namespace zuv::ie::detail {

struct PlacedRun {
  RECT rect{};
  std::wstring words;                     // words on one line, or empty for a picture
  const PageRun* picture = nullptr;       // the picture's run
  const ViewPicture* decoded = nullptr;   // null: a picture not had, its room kept empty
};

// Measures with the font selected into `dc`.
std::vector<PlacedRun> LayOutRuns(HDC dc, const PageShown& page, const RECT& area);

}  // namespace zuv::ie::detail
