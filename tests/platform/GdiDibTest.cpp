// Device-independent bitmap reads and writes: bottom-up and top-down row order, the start
// scan line counted from the bottom, clamping, and the round trip.
#include <cstring>
#include <vector>

#include "platform/gdi32/Gdi.h"
#include "tests/platform/GdiCanvas.h"

namespace {

using zuvtest::GdiCanvas;

// A canvas whose row y is filled with the colour RGB(y, 100, 200 - y).
class StripedCanvas : public GdiCanvas {
 public:
  // Each row y is painted as a one-pixel-high rectangle with its own brush, deleted straight after
  // the fill. Red rises and blue falls with y, so every row of a bitmap up to 99 rows tall (the
  // tallest used here) has a colour of its own.
  StripedCanvas(int width, int height) : GdiCanvas(width, height) {
    for (int y = 0; y < height; ++y) {
      HBRUSH brush = CreateSolidBrush(RowColour(y));
      RECT row{0, y, width, y + 1};
      FillRect(dc(), &row, brush);
      DeleteObject(brush);
    }
  }
  static COLORREF RowColour(int y) { return RGB(y, 100, 200 - y); }
};

// The result is a 32-bit uncompressed description. A positive height asks for bottom-up rows and a
// negative one for top-down rows. Each pixel takes 4 bytes, so a row is width * 4 bytes with no
// padding.
BITMAPINFO Info(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Reads a buffer laid out as 4 bytes per pixel in blue, green, red order. For example, width 5,
// row 1, column 0 is at byte (1 * 5 + 0) * 4 = 20. The bytes are swapped back into a COLORREF.
COLORREF PixelOf(const std::vector<uint8_t>& bits, int width, int row, int column) {
  const uint8_t* p = bits.data() + (static_cast<size_t>(row) * width + column) * 4;
  return RGB(p[2], p[1], p[0]);
}

// A strip of `rows` rows whose top row is `top`, read as a bitmap of full height is
// described: the start scan line is height - top - rows, and the strip's first row in
// memory is its bottom row.
struct StripCase {
  // The bitmap's height, the strip's first row counted from the top, and the strip's row count.
  int height;
  int top;
  int rows;
};

class GdiDibStripTest : public ::testing::TestWithParam<StripCase> {};

// Worked cases: {10, 0, 3} gives start 7, and buffer row 0 is bitmap row 2. {10, 7, 3} gives start
// 0, and buffer row 0 is bitmap row 9.
TEST_P(GdiDibStripTest, BottomUpStripStartsAtTheBottomOfTheRowsAsked) {
  const StripCase& c = GetParam();
  constexpr int kWidth = 6;
  StripedCanvas canvas(kWidth, c.height);
  BITMAPINFO info = Info(kWidth, c.height);
  // Prefilled with 0xEE so that any byte the read leaves unwritten shows up.
  std::vector<uint8_t> bits(static_cast<size_t>(kWidth) * c.rows * 4, 0xEE);
  uint32_t start = static_cast<uint32_t>(c.height - c.top - c.rows);
  ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), start, c.rows, bits.data(), &info, DIB_RGB_COLORS),
            c.rows);
  for (int r = 0; r < c.rows; ++r) {
    // Buffer rows run upward, so buffer row r holds the strip's row counted from its bottom.
    int rowFromTop = c.top + c.rows - 1 - r;
    EXPECT_EQ(PixelOf(bits, kWidth, r, 0), StripedCanvas::RowColour(rowFromTop)) << "buffer row " << r;
    EXPECT_EQ(PixelOf(bits, kWidth, r, kWidth - 1), StripedCanvas::RowColour(rowFromTop));
  }

  // Written back inverted at the same place, the rows land exactly there.
  for (size_t i = 0; i < bits.size(); i += 4) bits[i] = static_cast<uint8_t>(255 - bits[i]);
  // Only the first byte of each pixel (blue) was inverted. Writing at the same start must change
  // exactly the strip's rows.
  ASSERT_EQ(SetDIBits(canvas.dc(), canvas.bitmap(), start, c.rows, bits.data(), &info, DIB_RGB_COLORS),
            c.rows);
  // Every row is probed, so rows outside the strip must keep their original colour. That proves
  // the write landed only where the read came from.
  for (int y = 0; y < c.height; ++y) {
    COLORREF expected = StripedCanvas::RowColour(y);
    if (y >= c.top && y < c.top + c.rows) {
      expected = RGB(GetRValue(expected), GetGValue(expected), 255 - GetBValue(expected));
    }
    EXPECT_EQ(canvas.At(3, y), expected) << "row " << y;
  }
}

// The cases cover the whole bitmap, a strip at the top, a strip at the bottom (start 0), one in
// the middle, a single row in a tall bitmap (start 99 - 40 - 1 = 58) and a one-row bitmap.
INSTANTIATE_TEST_SUITE_P(Cases, GdiDibStripTest,
                         ::testing::Values(StripCase{10, 0, 10}, StripCase{10, 0, 3},
                                           StripCase{10, 7, 3}, StripCase{10, 4, 2},
                                           StripCase{99, 40, 1}, StripCase{1, 0, 1}));

TEST(GdiDibTest, TopDownRowsCountFromTheTop) {
  StripedCanvas canvas(4, 8);
  BITMAPINFO info = Info(4, -8);
  std::vector<uint8_t> bits(4 * 3 * 4);
  ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 2, 3, bits.data(), &info, DIB_RGB_COLORS), 3);
  EXPECT_EQ(PixelOf(bits, 4, 0, 0), StripedCanvas::RowColour(2));
  EXPECT_EQ(PixelOf(bits, 4, 2, 0), StripedCanvas::RowColour(4));
}

TEST(GdiDibTest, LinesPastTheBitmapAreClampedAndAStartPastItFails) {
  StripedCanvas canvas(4, 8);
  BITMAPINFO info = Info(4, 8);
  std::vector<uint8_t> bits(4 * 8 * 4);
  EXPECT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 6, 5, bits.data(), &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(PixelOf(bits, 4, 0, 0), StripedCanvas::RowColour(1));  // scan line 6 from the bottom
  EXPECT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 8, 1, bits.data(), &info, DIB_RGB_COLORS), 0);
  EXPECT_EQ(SetDIBits(canvas.dc(), canvas.bitmap(), 8, 1, bits.data(), &info, DIB_RGB_COLORS), 0);
}

// A 24-bit depth and a compression other than BI_RGB are each refused. So are a null context and a
// null bitmap.
TEST(GdiDibTest, OnlyUncompressed32BitDescriptionsAreServed) {
  StripedCanvas canvas(4, 4);
  std::vector<uint8_t> bits(4 * 4 * 4);
  BITMAPINFO info = Info(4, 4);
  info.bmiHeader.biBitCount = 24;
  EXPECT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 4, bits.data(), &info, DIB_RGB_COLORS), 0);
  info = Info(4, 4);
  info.bmiHeader.biCompression = 3;
  EXPECT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 4, bits.data(), &info, DIB_RGB_COLORS), 0);
  info = Info(4, 4);
  EXPECT_EQ(GetDIBits(nullptr, canvas.bitmap(), 0, 4, bits.data(), &info, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(canvas.dc(), nullptr, 0, 4, bits.data(), &info, DIB_RGB_COLORS), 0);
}

// With no buffer, the call fills the header instead of reading pixels. For example, biSizeImage is
// 13 * 7 * 4 = 364.
TEST(GdiDibTest, WithoutABufferTheHeaderIsFilledFromTheBitmap) {
  GdiCanvas canvas(13, 7);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biBitCount = 0;
  EXPECT_NE(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 7, nullptr, &info, DIB_RGB_COLORS), 0);
  EXPECT_EQ(info.bmiHeader.biWidth, 13);
  EXPECT_EQ(info.bmiHeader.biHeight, 7);
  EXPECT_EQ(info.bmiHeader.biBitCount, 32);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 13u * 7u * 4u);
}

TEST(GdiDibTest, AWiderDescriptionKeepsItsOwnRowStride) {
  StripedCanvas canvas(3, 4);
  BITMAPINFO info = Info(5, 4);
  std::vector<uint8_t> bits(5 * 2 * 4, 0xEE);
  ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 2, bits.data(), &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(PixelOf(bits, 5, 1, 0), StripedCanvas::RowColour(2));
  EXPECT_EQ(bits[3 * 4], 0xEE);  // past the bitmap's width: untouched
}

}  // namespace
