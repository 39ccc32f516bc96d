// Inside the browser's windows: what a frame shows of its page, and how the frame, its
// toolbar strip and its content view paint it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/gdi32/Gdi.h"
#include "platform/ie/ViewPicture.h"
#include "platform/ie/ViewWindow.h"

namespace zuv::ie::detail {

struct PageShown {
  std::wstring location;
  std::wstring title;
  PageRuns runs;
  // The pictures of the runs that could be had, by address.
  std::unordered_map<std::wstring, std::shared_ptr<const ViewPicture>> pictures;
};

// Each paints the whole client rectangle; `page` is null for a window outside a frame, and
// `active` tells whether the frame is the active window (its caption shows it).
void PaintFrame(HDC dc, const RECT& client, const PageShown* page, bool active);
void PaintStrip(HDC dc, const RECT& client, const PageShown* page, bool active);
void PaintView(HDC dc, const RECT& client, const PageShown* page, bool active);

}  // namespace zuv::ie::detail
