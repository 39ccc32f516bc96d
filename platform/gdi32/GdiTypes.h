// The plain geometry and colour types that the window system and drawing share, with the
// names and layouts the window-system interface uses.
#pragma once

#include <cstdint>

struct RECT {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct POINT {
  int32_t x = 0, y = 0;
};

struct SIZE {
  int32_t cx = 0, cy = 0;
};

// 0x00BBGGRR.
using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xff); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xff); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xff); }
