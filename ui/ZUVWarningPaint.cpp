// The warning overlay's picture and its links. Everything is drawn off screen into a bitmap
// of the client size and copied at once; from top to bottom: black, the "WARNING" picture,
// the title line, the rating rows and the links, each step moving the current line down
// whether or not it had room to draw. Content narrower than kNarrowest shows only the black
// area and the picture.
#include <algorithm>
#include <cmath>

#include "foundation/ZUVFoundation.h"
#include "platform/user32/Input.h"
#include "ui/ZUVBufferedPaint.h"
#include "ui/ZUVWarning.h"

namespace {

// String id of the title's prefix; the host and a colon follow it.
constexpr uint32_t kTitlePrefix = 137;  // "ZUV rating for "
constexpr COLORREF kTitleColour = RGB(255, 255, 255);
constexpr COLORREF kRatingColour = RGB(137, 137, 137);
// Single line, '&' taken literally, and text that is too wide ends in an ellipsis.
constexpr uint32_t kLine = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
// Where a rating row's picture and label sit, from the left of the centred 356-pixel column.
constexpr int kPictureLeft = 106;
// The picture spans 106 to 138, which leaves a 4-pixel gap before the label.
constexpr int kLabelLeft = 142;
constexpr int kLabelTop = 7;
constexpr int kPictureSize = 32;
// String id of the scorecard address; the host is appended to it.
constexpr uint32_t kScorecard = 115;
constexpr int32_t kSameWindow = 0;

int TextWidth(HDC dc, HFONT font, const std::wstring& text) {
  SelectObject(dc, font);
  SIZE size;
  // A failed measure counts as width 0. The font is left selected in the DC.
  if (!GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size)) return 0;
  return size.cx;
}

void DrawLine(HDC dc, HFONT font, const std::wstring& text, RECT rect, uint32_t format) {
  SelectObject(dc, font);
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

// The right and bottom edges are excluded, so an empty hit rectangle never matches and an undrawn
// link cannot be clicked.
bool Inside(const RECT& rect, POINT point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

void CZUVWarning::OnPaint() {
  ZUV_TRACE(L"CZUVWarning::OnPaint()\n");
  CZUVBufferedPaint paint(window_);
  if (!paint.ready()) return;
  HDC dc = paint.dc();
  const int width = paint.width(), height = paint.height();
  // The DC's original font is kept and put back after the copy to the screen.
  HGDIOBJ oldFont = SelectObject(dc, fonts_[FontTitle]);
  SetBkMode(dc, TRANSPARENT);
  BitBlt(dc, 0, 0, width, height, nullptr, 0, 0, BLACKNESS);
  // For example, a height of 600 puts the picture's top at 102, and the title then starts at 102 +
  // picture height + 20.
  int y = static_cast<int>(std::lround(height * kPictureTop));
  // The picture is drawn only when it fits, but y moves past it either way.
  if (width >= warningSize_.cx && height - y >= warningSize_.cy &&
      !image_.DrawPNGFromResource(dc, paint.bitmap(), (width - warningSize_.cx) / 2, y, warningSize_.cx,
                                  warningSize_.cy, width, height, kWarningPicture)) {
    CZUVError::ReportError(L"DrawPNGFromResource", L"CZUVWarning::OnPaint", ZUV_WFILE, __LINE__);
  }
  y += warningSize_.cy + 20;
  DrawTitle(dc, width, height, y);
  DrawRatings(dc, paint.bitmap(), width, height, y);
  DrawElements(dc, width, height, y);
  paint.Show();
  SelectObject(dc, oldFont);
}

void CZUVWarning::DrawTitle(HDC dc, int width, int height, int& y) {
  std::wstring prefix;
  // Without a host or a prefix string the title is skipped, and y does not move.
  if (host_.empty() || !ZUVLoadString(prefix, kTitlePrefix)) return;
  const std::wstring colon = L":";
  int prefixWidth = TextWidth(dc, fonts_[FontTitle], prefix);
  int colonWidth = TextWidth(dc, fonts_[FontTitle], colon);
  int hostWidth = TextWidth(dc, fonts_[FontTitleBold], host_);
  // A long host gives way, so that the prefix and the colon stay whole.
  if (prefixWidth + hostWidth + colonWidth > width) hostWidth = std::max(0, width - prefixWidth - colonWidth);
  if (height - y >= kTitleHeight && width >= kNarrowest) {
    SetTextColor(dc, kTitleColour);
    int left = (width - (prefixWidth + hostWidth + colonWidth)) / 2;
    DrawLine(dc, fonts_[FontTitle], prefix, RECT{left, y, left + prefixWidth, y + kTitleHeight}, kLine);
    left += prefixWidth;
    DrawLine(dc, fonts_[FontTitleBold], host_, RECT{left, y, left + hostWidth, y + kTitleHeight}, kLine);
    left += hostWidth;
    DrawLine(dc, fonts_[FontTitle], colon, RECT{left, y, left + colonWidth, y + kTitleHeight}, kLine);
  }
  y += kTitleHeight;
}

void CZUVWarning::DrawRatings(HDC dc, HBITMAP bitmap, int width, int height, int& y) {
  SetTextColor(dc, kRatingColour);
  // For example, a width of 500 gives x0 72, so the picture is at 178 and the label starts at 214
  // and runs to the right edge.
  const int x0 = (width - kNarrowest) / 2;
  for (const Application& application : applications_) {
    if (!application.shown) continue;
    if (height - y >= kRowHeight && width >= kNarrowest) {
      if (!image_.DrawPNGFromResource(dc, bitmap, x0 + kPictureLeft, y, kPictureSize, kPictureSize, width, height,
                                      application.image)) {
        CZUVError::ReportError(L"DrawPNGFromResource", L"CZUVWarning::DrawRatings", ZUV_WFILE, __LINE__);
      }
      DrawLine(dc, fonts_[FontRating], application.label, RECT{x0 + kLabelLeft, y + kLabelTop, width, y + kRowHeight},
               kLine);
    }
    y += kRowHeight;
  }
}

void CZUVWarning::DrawElements(HDC dc, int width, int height, int& y) {
  for (Element& element : elements_) {
    // Each paint starts from an empty hit rectangle, so a link that no longer fits stops taking
    // clicks.
    element.hit = RECT{};
    std::wstring text;
    if (ZUVLoadString(text, element.stringId)) {
      int textWidth = std::min(TextWidth(dc, fonts_[FontLink], text), width);
      if (height - y >= element.bottom && width >= kNarrowest) {
        int left = (width - textWidth) / 2;
        element.hit = RECT{left, y + element.top, left + textWidth, y + element.bottom};
        SetTextColor(dc, element.colour);
        DrawLine(dc, fonts_[FontLink], text, element.hit, kLine | DT_CENTER);
      }
    }
    // y advances even when the string fails to load. For example, GoToSite at line y is hit from
    // y+20 to y+40, and the next link starts at y+40.
    y += element.bottom;
  }
}

const CZUVWarning::Element* CZUVWarning::ElementAt(POINT position) const {
  for (const Element& element : elements_) {
    if (Inside(element.hit, position)) return &element;
  }
  return nullptr;
}

void CZUVWarning::OnMouseMove(POINT position) {
  try {
    // The cursor is set only when it changes, and it is the hand only over a drawn link.
    HCURSOR wanted = ElementAt(position) ? hand_ : arrow_;
    if (GetCursor() != wanted) SetCursor(wanted);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWarning::OnMouseMove")
}

void CZUVWarning::OnClick(POINT position) {
  ZUV_TRACE(L"CZUVWarning::OnClick()\n");
  const Element* element = ElementAt(position);
  if (!element) return;
  switch (element->id) {
    case GoToSite:
      // The host is marked dismissed before Destroy, so a later Update refuses it and the overlay
      // stays hidden.
      warned_[host_] = 1;
      Destroy();
      break;
    case AddToWhitelist: {
      warned_[host_] = 1;
      bool stored = false;
      if (CZUVCache* cache = CZUVCache::GetInstance()) {
        for (int application = 0; application < ZUVApplicationCount; ++application) {
          if (applications_[application].shown &&
              cache->SetTestimony(host_, kWhitelistTestimony, static_cast<uint32_t>(application))) {
            stored = true;
          }
        }
      }
      if (stored) bar_->UpdateTestimonies(host_);
      Destroy();
      break;
    }
    case ViewDetails: {
      std::wstring url;
      // ViewDetails does not mark the host dismissed, and it destroys the overlay only when the
      // band accepts the navigation.
      if (!host_.empty() && ZUVLoadString(url, kScorecard) && bar_->Navigate(url + host_, kSameWindow)) Destroy();
      break;
    }
    default:
      break;
  }
}
