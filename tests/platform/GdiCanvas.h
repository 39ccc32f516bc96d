// Test support for the drawing stand-in: a memory context with a bitmap selected, and pixel
// probes that read the bitmap's surface directly (not through the calls under test).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi32/DeviceContext.h"
#include "platform/gdi32/Gdi.h"

namespace zuvtest {

class GdiCanvas {
 public:
  GdiCanvas(int width, int height, COLORREF fill = RGB(255, 255, 255))
      : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    previous_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~GdiCanvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The pixel at (x, y) as a COLORREF.
  COLORREF At(int x, int y) const {
    uint32_t rgb = zuv::gdi::BitmapSurface(bitmap_)->PixelRgb(x, y);
    return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
  }

  // The blue, green and red bytes of every pixel, top row first.
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        COLORREF c = At(x, y);
        out.insert(out.end(), {GetBValue(c), GetGValue(c), GetRValue(c)});
      }
    }
    return out;
  }

  // The smallest rectangle holding every pixel that differs from `background`; empty
  // (all zero) when there is none.
  RECT Ink(COLORREF background = RGB(255, 255, 255)) const {
    RECT ink{width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        if (At(x, y) == background) continue;
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
    }
    return ink.right == 0 ? RECT{} : ink;
  }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

}  // namespace zuvtest
