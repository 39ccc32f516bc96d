// How the browser's windows paint: the frame's border and caption, the strip's face and
// address box, and the page in the content view (white, its title, its words and pictures in
// lines).
#include "platform/ie/ViewPaint.h"

#include <algorithm>

#include "platform/gdi32/DeviceContext.h"
#include "platform/ie/ViewLayout.h"
#include "platform/ie/ViewWindow.h"

namespace zuv::ie::detail {

namespace {

// Paints a frame's three windows from the page that its window procedure passes in, and each
// painter first fills the whole client rectangle, so no erase step is needed. The frame draws the
// border colour with a caption band inset by kFrameBorder, the strip draws a button face with a
// framed address box, and the view draws a white page with the title above the runs that
// LayOutRuns places. Fonts live in SelectedFont objects scoped to one painter call, so the
// previous font is back in the context when the painter returns. All words go through Text, which
// skips empty strings and empty boxes.
constexpr wchar_t kProgramName[] = L"zuvhost";
// With the band at 4 and 30 wide, the address box starts at x = 42, eight pixels right of the band
// site.
constexpr int kAddressLeft = kBandLeft + kBandWidth + 8;
constexpr int kPageMargin = 16;

HBRUSH SystemBrush(int index) { return GetSysColorBrush(index); }

// A font selected into a context for one drawing pass.
class SelectedFont {
 public:
  // A negative height asks GDI for that character height in pixels. When creation fails nothing is
  // selected, so the destructor neither restores nor deletes.
  SelectedFont(HDC dc, const wchar_t* face, int pixels, int weight)
      : dc_(dc),
        font_(CreateFont(-pixels, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face)),
        previous_(font_ ? SelectObject(dc, font_) : nullptr) {}
  ~SelectedFont() {
    if (previous_) SelectObject(dc_, previous_);
    if (font_) DeleteObject(font_);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ previous_;
};

void Text(HDC dc, const std::wstring& text, RECT rect, uint32_t format, COLORREF colour) {
  if (text.empty() || rect.right <= rect.left || rect.bottom <= rect.top) return;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
}

// The title comes first, then the location, then the program name alone; an empty title with
// location "zuv:home" gives "zuv:home - zuvhost".
std::wstring Caption(const PageShown* page) {
  if (!page) return kProgramName;
  const std::wstring& name = page->title.empty() ? page->location : page->title;
  return name.empty() ? std::wstring(kProgramName) : name + L" - " + kProgramName;
}

}  // namespace

void PaintFrame(HDC dc, const RECT& client, const PageShown* page, bool active) {
  FillRect(dc, &client, SystemBrush(COLOR_WINDOWFRAME));
  RECT caption{client.left + kFrameBorder, client.top + kFrameBorder, client.right - kFrameBorder,
               client.top + kFrameBorder + kCaptionHeight};
  FillRect(dc, &caption, SystemBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  SelectedFont font(dc, L"Tahoma", 12, FW_BOLD);
  caption.left += 8;
  caption.right -= 8;
  Text(dc, Caption(page), caption, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
       GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
}

void PaintStrip(HDC dc, const RECT& client, const PageShown* page, bool) {
  FillRect(dc, &client, SystemBrush(COLOR_BTNFACE));
  RECT line{client.left, client.bottom - 1, client.right, client.bottom};
  FillRect(dc, &line, SystemBrush(COLOR_BTNSHADOW));
  RECT address{client.left + kAddressLeft, client.top + kBandTop, client.right - 8, client.top + kBandTop + kBandHeight};
  // A strip too narrow to reach past the address box's start shows only the face and the bottom
  // line.
  if (address.right <= address.left) return;
  FillRect(dc, &address, SystemBrush(COLOR_WINDOW));
  FrameRect(dc, &address, SystemBrush(COLOR_BTNSHADOW));
  if (!page) return;
  SelectedFont font(dc, L"Tahoma", 12, FW_NORMAL);
  RECT inside{address.left + 6, address.top + 1, address.right - 6, address.bottom - 1};
  Text(dc, page->location, inside, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, GetSysColor(COLOR_WINDOWTEXT));
}

void PaintView(HDC dc, const RECT& client, const PageShown* page, bool) {
  FillRect(dc, &client, SystemBrush(COLOR_WINDOW));
  if (!page) return;
  int top = client.top + 14;
  if (!page->title.empty()) {
    SelectedFont font(dc, L"Arial", 20, FW_BOLD);
    RECT title{client.left + kPageMargin, top, client.right - kPageMargin, top + 28};
    Text(dc, page->title, title, DT_SINGLELINE | DT_END_ELLIPSIS, RGB(0, 0, 0));
    // The 28-pixel title line plus a 10-pixel gap moves the runs down 38 pixels.
    top += 38;
  }
  SelectedFont font(dc, L"Arial", 13, FW_NORMAL);
  const RECT area{client.left + kPageMargin, top, client.right - kPageMargin, client.bottom - 8};
  // Pictures are drawn with cairo on the context's DeviceContext; without one, only words are
  // drawn.
  zuv::gdi::DeviceContext* context = zuv::gdi::FindDC(dc);
  for (const PlacedRun& placed : LayOutRuns(dc, *page, area)) {
    if (!placed.picture) {
      // Words keep their left, top and bottom but may run on to the area's right edge, where an
      // ellipsis cuts them.
      RECT words{placed.rect.left, placed.rect.top, area.right, placed.rect.bottom};
      Text(dc, placed.words, words, DT_SINGLELINE | DT_END_ELLIPSIS, RGB(51, 51, 51));
    } else if (placed.decoded && context) {
      const RECT& r = placed.rect;
      // A picture that sticks out past the area is cut at its right edge; when it starts beyond
      // that edge the width becomes zero or less and Draw draws nothing.
      placed.decoded->Draw(context->cairo(), r.left, r.top, std::min(r.right, area.right) - r.left, r.bottom - r.top,
                           placed.picture->background);
    }
  }
}

}  // namespace zuv::ie::detail
