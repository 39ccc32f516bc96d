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

// Each paints the whole client rectangle; `page` is null for a window outside a frame, and
// `active` tells whether the frame is the active window (its caption shows it).
void PaintFrame(HDC dc, const RECT& client, const PageShown* page, bool active);
void PaintStrip(HDC dc, const RECT& client, const PageShown* page, bool active);
void PaintView(HDC dc, const RECT& client, const PageShown* page, bool active);

}  // namespace zuv::ie::detail
