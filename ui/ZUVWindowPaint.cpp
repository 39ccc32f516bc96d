// CZUVWindow: painting. Everything is drawn off screen into a bitmap of the client size and
// copied to the window in one step, so the window never shows a half-drawn state: white,
// a grey frame, then the blocks (pictures), the lines and the texts, each pass in table
// order.
//
// Sections: OnPaint; blocks; lines; texts; FitText.
#include "foundation/ZUVError.h"
#include "foundation/ZUVText.h"
#include "foundation/ZUVTrace.h"
#include "ui/ZUVBufferedPaint.h"
#include "ui/ZUVWindow.h"

namespace {

constexpr COLORREF kBackground = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kFrame = RGB(0xC4, 0xC4, 0xC4);
constexpr wchar_t kFont[] = L"Tahoma";
// FitText leaves shorter texts alone.
constexpr size_t kFitMinimum = 8;

// A GDI object selected into a context for one scope.
class Selected {
 public:
  // Selected owns the object it selects: the destructor puts the previous object back and then
  // deletes this one. If SelectObject fails, previous_ is null and only the deletion runs.
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), previous_(SelectObject(dc, object)) {}
  // The restore comes first because GDI should not delete an object that is still selected into a
  // context.
  ~Selected() {
    if (previous_) SelectObject(dc_, previous_);
    if (object_) DeleteObject(object_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ previous_;
};

// Fill makes and frees a new brush on each call.
void Fill(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// The width uses the font currently selected into dc, so callers select the state's font first.
// Empty text or a failed measurement gives 0.
int32_t TextWidth(HDC dc, const std::wstring& text) {
  SIZE size;
  if (text.empty() || !GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size)) return 0;
  return size.cx;
}

}  // namespace

// --- OnPaint ----------------------------------------------------------------------------
void CZUVWindow::OnPaint() {
  try {
    ZUV_TRACE(L"CZUVWindow::OnPaint()\n");
    if (!window_) return;
    // The content first: it may change the window's height, and so the client size.
    UpdateAll();
    CZUVBufferedPaint paint(window_);
    if (!paint.ready()) return;
    HDC memory = paint.dc();
    const RECT& client = paint.client();
    // GetElementAt rejects points outside client_, so hit tests follow the last painted client
    // size.
    client_ = client;
    Fill(memory, client, kBackground);
    HBRUSH frame = CreateSolidBrush(kFrame);
    FrameRect(memory, &client, frame);
    DeleteObject(frame);
    // DrawText then leaves its own background alone, and every background comes from an explicit
    // fill.
    SetBkMode(memory, TRANSPARENT);
    DrawBlocks(memory, paint.bitmap(), client);
    DrawLines(memory);
    DrawTexts(memory);
    paint.Show();
  } catch (...) {
    CZUVError::ReportError(L"0", L"CZUVWindow::OnPaint", ZUV_WFILE, __LINE__);
  }
}

// --- Blocks -----------------------------------------------------------------------------
void CZUVWindow::DrawBlocks(HDC dc, HBITMAP bitmap, const RECT& client) {
  try {
    // The accessible check is read once per paint and applies to every block.
    const bool accessible = bar_ && (bar_->GetStatus() & BarAccessible);
    for (const ZUVBlockElement& block : blocks_) {
      RECT rect;
      if (!block.visible || !GetElementRect(block, rect)) continue;
      const ZUVBlockState& state = block.states[ZUVGetElementState(block.flags)];
      if (state.fill) Fill(dc, rect, state.fillColor);
      if (state.picture.empty()) continue;
      const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
      auto draw = [&](const std::wstring& name) {
        return image_.DrawPNGFromResource(dc, bitmap, rect.left, rect.top, width, height, client.right,
                                          client.bottom, name) != 0;
      };
      // The colour-blind family where it has the picture, the plain one otherwise.
      if (accessible && draw(L"ACC_" + state.picture)) continue;
      const bool drawn = draw(state.picture);
      ZUV_ASSERT(drawn, L"CZUVWindow::DrawBlocks");
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::DrawBlocks")
}

// --- Lines ------------------------------------------------------------------------------
void CZUVWindow::DrawLines(HDC dc) {
  try {
    for (const ZUVLineElement& line : lines_) {
      RECT rect;
      if (!line.visible || !GetElementRect(line, rect)) continue;
      const ZUVLineState& state = line.states[ZUVGetElementState(line.flags)];
      // Each pen is created, selected and deleted within one loop iteration.
      Selected pen(dc, CreatePen(PS_SOLID, state.width, state.color));
      // A line runs from its rectangle's top-left corner to its bottom-right corner, so a
      // horizontal line has top equal to bottom.
      MoveToEx(dc, rect.left, rect.top, nullptr);
      LineTo(dc, rect.right, rect.bottom);
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::DrawLines")
}

// --- Texts ------------------------------------------------------------------------------
void CZUVWindow::DrawTexts(HDC dc) {
  try {
    for (ZUVTextElement& element : texts_) {
      RECT rect;
      if (!element.visible || !GetElementRect(element, rect)) continue;
      // The reference is non-const because a loaded string is stored into state.text, so each
      // state's entry is loaded only once. Only positive entries are loaded.
      ZUVTextState& state = element.states[ZUVGetElementState(element.flags)];
      if (state.text.empty() && state.string > 0) {
        const bool loaded = ZUVLoadString(state.text, static_cast<uint32_t>(state.string));
        ZUV_ASSERT(loaded, L"CZUVWindow::DrawTexts");
      }
      // A lone space is drawn as nothing, so an auto-sized text shrinks to zero width.
      std::wstring text = state.text == L" " ? std::wstring() : state.text;

      const COLORREF color = SetTextColor(dc, state.color);
      Selected font(dc, CreateFont(state.height, 0, 0, 0, state.weight, 0, state.underline ? 1 : 0, 0,
                                   DEFAULT_CHARSET, 0, 0, 0, 0, kFont));
      // moved is parent-relative like element.rect, while rect is in client coordinates; the shift
      // further down moves both by the same amounts.
      RECT moved = element.rect;
      if (state.format & DT_SINGLELINE) {
        if (element.flags & ElemAutoSize) {
          // Shrunk to the text, keeping the alignment; related texts see the new edges.
          const int32_t spare = (moved.right - moved.left) - TextWidth(dc, text);
          if (spare > 0) {
            if (state.format & DT_RIGHT) {
              moved.left += spare;
            } else if (state.format & DT_CENTER) {
              moved.left += spare / 2;
              moved.right -= spare / 2;
            } else {
              moved.right -= spare;
            }
          }
        } else {
          // FitText shortens only the local copy, so each paint starts again from the full state
          // text.
          FitText(dc, rect, text);
        }
      }
      const ZUVElement* related = state.related ? GetElementById(state.related) : nullptr;
      if (related && (element.flags & (ElemBeforeRel | ElemAfterRel))) {
        const int32_t width = moved.right - moved.left;
        // related->rect is the related element's stored rectangle. An auto-sized text earlier in
        // table order has already written its shrunk edges back to it.
        const int32_t left = (element.flags & ElemBeforeRel) ? related->rect.left - width : related->rect.right;
        // A placement that would leave the window's width is dropped, and the text keeps its own
        // position.
        if (left >= 0 && left + width <= kWindowWidth) {
          moved.left = left;
          moved.right = left + width;
        }
      }
      // Only the horizontal edges change. The client rectangle takes the same shift as the
      // relative one.
      rect.left += moved.left - element.rect.left;
      rect.right += moved.right - element.rect.right;
      // Writing back makes hit tests and later related texts see the shrunk, moved rectangle.
      element.rect = moved;

      // The fill covers the final shifted rectangle, not the table's one.
      if (state.fill) {
        HBRUSH brush = CreateSolidBrush(state.fillColor);
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
      }
      DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, state.format);
      SetTextColor(dc, color);
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::DrawTexts")
}

// --- FitText ----------------------------------------------------------------------------
// The middle of a long text gives way to "...": a site name keeps its beginning and its
// end, which tell sites apart.
bool CZUVWindow::FitText(HDC dc, const RECT& rect, std::wstring& text) {
  try {
    const int32_t width = rect.right - rect.left;
    // Texts that fit, and texts under kFitMinimum characters even when too wide, are left
    // unchanged.
    if (TextWidth(dc, text) <= width || text.size() < kFitMinimum) return true;
    const size_t length = text.size();
    // Example: 20 characters give the first 8 and the last 9, so the first candidate, at 8+3+9, is
    // as long as the original.
    std::wstring left = text.substr(0, length / 2 - 2);
    std::wstring right = text.substr(length - (length - length / 2 - 1));
    while (true) {
      while (!left.empty() && left.back() == L'.') left.pop_back();
      while (!right.empty() && right.front() == L'.') right.erase(0, 1);
      std::wstring candidate = left + L"..." + right;
      if (TextWidth(dc, candidate) <= width) {
        text = std::move(candidate);
        return true;
      }
      // Each round removes one character from each side. On false, text is still the original,
      // because it is assigned only on success.
      if (left.empty()) return false;
      left.pop_back();
      if (!right.empty()) right.erase(0, 1);
      if (left.empty()) return false;
    }
  }
  ZUV_CATCH_ALL(L"CZUVWindow::FitText", false)
}
