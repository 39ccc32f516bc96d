// A window painted through an off-screen bitmap of its client area, so that it shows in one
// piece: the paint begun, a memory context with a bitmap of the client's size selected into
// it; Show copies the drawing to the window. Everything is given back and the paint ended
// when it goes, also when the drawing throws.
#pragma once

#include "platform/gdi32/Gdi.h"
#include "platform/user32/Window.h"

class CZUVBufferedPaint {
 public:
  explicit CZUVBufferedPaint(HWND window) : window_(window) {
    windowDc_ = BeginPaint(window, &paint_);
    if (!windowDc_ || !GetClientRect(window, &client_)) return;
    memory_ = CreateCompatibleDC(windowDc_);
    bitmap_ = memory_ ? CreateCompatibleBitmap(windowDc_, client_.right, client_.bottom) : nullptr;
    if (bitmap_) previous_ = SelectObject(memory_, bitmap_);
  }
  ~CZUVBufferedPaint() {
    if (previous_) SelectObject(memory_, previous_);
    if (bitmap_) DeleteObject(bitmap_);
    if (memory_) DeleteDC(memory_);
    if (windowDc_) EndPaint(window_, &paint_);
  }
  CZUVBufferedPaint(const CZUVBufferedPaint&) = delete;
  CZUVBufferedPaint& operator=(const CZUVBufferedPaint&) = delete;

  // False when there is nothing to draw on (the paint still ends).
  bool ready() const { return previous_ != nullptr; }
  HDC dc() const { return memory_; }
  HBITMAP bitmap() const { return bitmap_; }
  const RECT& client() const { return client_; }
  int width() const { return client_.right; }
  int height() const { return client_.bottom; }
  // The drawing, onto the window.
  void Show() const { BitBlt(windowDc_, 0, 0, width(), height(), memory_, 0, 0, SRCCOPY); }

 private:
  HWND window_;
  PAINTSTRUCT paint_;
  HDC windowDc_ = nullptr;
  RECT client_{};
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};
