// Inside the browser's windows: what a frame shows of its page, and how the frame, its
// toolbar strip and its content view paint it.
#pragma once

#include <string>

#include "platform/gdi32/Gdi.h"

namespace zuv::ie::detail {

struct PageShown {
  std::wstring location;
  std::wstring title;
  std::wstring text;
};

// Each paints the whole client rectangle; `page` is null for a window outside a frame.
void PaintFrame(HDC dc, const RECT& client, const PageShown* page);
void PaintStrip(HDC dc, const RECT& client, const PageShown* page);
void PaintView(HDC dc, const RECT& client, const PageShown* page);

}  // namespace zuv::ie::detail
