// The drawing stand-in's fills, frames, lines and copies, by pixel probes; handles and
// selection; the PNG writer.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi32/Gdi.h"
#include "platform/gdi32/Surface.h"
#include "tests/platform/GdiCanvas.h"
#include "tests/support/Profile.h"

namespace {

using zuvtest::GdiCanvas;

// Red and blue have unequal channel values, so a swapped channel order would fail the comparisons.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(200, 16, 32);
constexpr COLORREF kBlue = RGB(1, 2, 253);

// One pixel to read and the colour it must have.
struct Probe {
  int x, y;
  COLORREF expected;
};

// ---- FillRect and FrameRect --------------------------------------------------------------

struct FillCase {
  const char* name;
  RECT rect;
  // Chooses FrameRect instead of FillRect for the case.
  bool frame;
  std::vector<Probe> probes;
};

class GdiFillTest : public ::testing::TestWithParam<FillCase> {};

// Each case paints on a fresh white 20 x 20 canvas. The call must return nonzero even when nothing
// is drawn.
TEST_P(GdiFillTest, ColoursExactlyThePixelsOfTheRectangle) {
  const FillCase& c = GetParam();
  GdiCanvas canvas(20, 20);
  HBRUSH brush = CreateSolidBrush(kRed);
  ASSERT_NE(brush, nullptr);
  EXPECT_NE(c.frame ? FrameRect(canvas.dc(), &c.rect, brush) : FillRect(canvas.dc(), &c.rect, brush), 0);
  for (const Probe& p : c.probes) {
    EXPECT_EQ(canvas.At(p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
  }
  EXPECT_TRUE(DeleteObject(brush));
}

// Right and bottom edges are exclusive: {2, 3, 7, 9} colours x 2 to 6 and y 3 to 8. The empty case
// (left == right) colours nothing. A negative origin is clipped to the bitmap. The frame {2, 2,
// 10, 8} is one pixel wide on columns 2 and 9 and rows 2 and 7, leaving (3, 3) and (5, 5) white.
INSTANTIATE_TEST_SUITE_P(
    Cases, GdiFillTest,
    ::testing::Values(
        FillCase{"FillCorners", {2, 3, 7, 9}, false,
                 {{2, 3, kRed}, {6, 8, kRed}, {7, 8, kWhite}, {6, 9, kWhite}, {1, 3, kWhite}, {2, 2, kWhite}}},
        FillCase{"FillEmpty", {5, 5, 5, 9}, false, {{5, 5, kWhite}, {4, 5, kWhite}}},
        FillCase{"FillClippedToBitmap", {-3, -3, 2, 2}, false, {{0, 0, kRed}, {1, 1, kRed}, {2, 2, kWhite}}},
        FillCase{"FrameEdges", {2, 2, 10, 8}, true,
                 {{2, 2, kRed}, {9, 2, kRed}, {2, 7, kRed}, {9, 7, kRed}, {5, 2, kRed}, {5, 7, kRed},
                  {2, 5, kRed}, {9, 5, kRed}, {5, 5, kWhite}, {3, 3, kWhite}, {10, 5, kWhite},
                  {5, 8, kWhite}, {1, 2, kWhite}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown index yields no brush. A value of system colour + 1 passed in place of a brush fills
// with that system colour, the same as the real system brush.
TEST(GdiBrushTest, SystemColourBrushesAndIndexBrushesFillWithTheSystemColour) {
  GdiCanvas canvas(10, 10);
  ASSERT_NE(GetSysColorBrush(COLOR_BTNFACE), nullptr);
  EXPECT_EQ(GetSysColorBrush(99), nullptr);
  RECT left{0, 0, 5, 10}, right{5, 0, 10, 10};
  EXPECT_NE(FillRect(canvas.dc(), &left, GetSysColorBrush(COLOR_BTNFACE)), 0);
  // The button face passed the way windows classes do: system colour 15 + 1.
  EXPECT_NE(FillRect(canvas.dc(), &right, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)), 0);
  EXPECT_EQ(canvas.At(2, 2), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(canvas.At(7, 2), GetSysColor(COLOR_BTNFACE));
  EXPECT_NE(GetSysColor(COLOR_BTNFACE), kWhite);
  // A system brush survives an attempt to delete it.
  EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_WINDOW)));
  EXPECT_NE(FillRect(canvas.dc(), &left, GetSysColorBrush(COLOR_WINDOW)), 0);
}

// A second delete of the same brush fails. A pointer to a stack variable is not a known handle,
// whether passed as brush, object or context. Every refused call leaves the canvas white.
TEST(GdiBrushTest, DeletedAndUnknownHandlesAreRefused) {
  GdiCanvas canvas(10, 10);
  RECT all{0, 0, 10, 10};
  HBRUSH brush = CreateSolidBrush(kRed);
  ASSERT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush));
  int stack = 0;
  EXPECT_EQ(FillRect(canvas.dc(), &all, reinterpret_cast<HBRUSH>(&stack)), 0);
  EXPECT_EQ(SelectObject(canvas.dc(), &stack), nullptr);
  EXPECT_EQ(FillRect(reinterpret_cast<HDC>(&stack), &all, GetSysColorBrush(COLOR_WINDOW)), 0);
  EXPECT_EQ(canvas.At(5, 5), kWhite);
}

// ---- Pens and lines --------------------------------------------------------------------

struct LineCase {
  const char* name;
  int width;
  POINT from, to;
  std::vector<Probe> probes;
};

class GdiLineTest : public ::testing::TestWithParam<LineCase> {};

// Checks several things on a white canvas. The end point is not drawn. The current position
// becomes the end point, read back through the out parameter of the next MoveToEx. Re-selecting
// the old pen hands back the test's pen.
TEST_P(GdiLineTest, DrawsFromTheStartUpToButNotIncludingTheEnd) {
  const LineCase& c = GetParam();
  GdiCanvas canvas(20, 20);
  HPEN pen = CreatePen(PS_SOLID, c.width, kBlue);
  HGDIOBJ old = SelectObject(canvas.dc(), pen);
  ASSERT_NE(old, nullptr);
  POINT previous{-1, -1};
  ASSERT_TRUE(MoveToEx(canvas.dc(), c.from.x, c.from.y, &previous));
  ASSERT_TRUE(LineTo(canvas.dc(), c.to.x, c.to.y));
  for (const Probe& p : c.probes) {
    EXPECT_EQ(canvas.At(p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
  }
  POINT now{};
  ASSERT_TRUE(MoveToEx(canvas.dc(), 0, 0, &now));
  EXPECT_EQ(now.x, c.to.x);
  EXPECT_EQ(now.y, c.to.y);
  EXPECT_EQ(SelectObject(canvas.dc(), old), pen);
  EXPECT_TRUE(DeleteObject(pen));
}

// Horizontal and vertical lines run in both directions; each stops one pixel short of its end. A
// 3-wide pen centred on y 10 covers rows 9 to 11. The diagonal reaches (9, 9) but not (10, 10).
INSTANTIATE_TEST_SUITE_P(
    Cases, GdiLineTest,
    ::testing::Values(
        LineCase{"RightwardRule", 1, {2, 5}, {12, 5},
                 {{2, 5, kBlue}, {11, 5, kBlue}, {12, 5, kWhite}, {1, 5, kWhite}, {6, 4, kWhite}, {6, 6, kWhite}}},
        LineCase{"Leftward", 1, {12, 5}, {2, 5}, {{12, 5, kBlue}, {3, 5, kBlue}, {2, 5, kWhite}}},
        LineCase{"Downward", 1, {4, 1}, {4, 9}, {{4, 1, kBlue}, {4, 8, kBlue}, {4, 9, kWhite}, {3, 5, kWhite}}},
        LineCase{"Upward", 1, {4, 9}, {4, 1}, {{4, 9, kBlue}, {4, 2, kBlue}, {4, 1, kWhite}}},
        LineCase{"ThreeWide", 3, {2, 10}, {12, 10},
                 {{5, 9, kBlue}, {5, 10, kBlue}, {5, 11, kBlue}, {5, 8, kWhite}, {5, 12, kWhite}}},
        LineCase{"Diagonal", 1, {0, 0}, {10, 10}, {{0, 0, kBlue}, {5, 5, kBlue}, {9, 9, kBlue}, {0, 9, kWhite}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The PS_NULL pen leaves the row white. Selecting the red pen returns the null pen. The red pen,
// deleted while still selected, keeps drawing.
TEST(GdiPenTest, NullPenDrawsNothingAndAPenDeletedWhileSelectedStillDraws) {
  GdiCanvas canvas(10, 10);
  HPEN none = CreatePen(PS_NULL, 1, kBlue);
  HGDIOBJ old = SelectObject(canvas.dc(), none);
  MoveToEx(canvas.dc(), 0, 5, nullptr);
  LineTo(canvas.dc(), 9, 5);
  EXPECT_EQ(canvas.At(4, 5), kWhite);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  EXPECT_EQ(SelectObject(canvas.dc(), pen), none);
  ASSERT_TRUE(DeleteObject(pen));
  MoveToEx(canvas.dc(), 0, 5, nullptr);
  LineTo(canvas.dc(), 9, 5);
  EXPECT_EQ(canvas.At(4, 5), kRed);
  SelectObject(canvas.dc(), old);
  DeleteObject(none);
}

// ---- BitBlt ----------------------------------------------------------------------------

TEST(GdiBitBltTest, CopiesTheRectangleAndNothingElse) {
  // Source pixels (3, 3) to (6, 5) land on target (10, 2) to (13, 4); probes just outside each
  // edge stay white. A null source context makes the copy fail.
  GdiCanvas source(10, 10, kRed);
  RECT blue{4, 4, 6, 6};
  HBRUSH brush = CreateSolidBrush(kBlue);
  FillRect(source.dc(), &blue, brush);
  GdiCanvas target(20, 20);
  ASSERT_TRUE(BitBlt(target.dc(), 10, 2, 4, 3, source.dc(), 3, 3, SRCCOPY));
  EXPECT_EQ(target.At(10, 2), kRed);   // source (3, 3)
  EXPECT_EQ(target.At(11, 3), kBlue);  // source (4, 4)
  EXPECT_EQ(target.At(12, 4), kBlue);  // source (5, 5)
  EXPECT_EQ(target.At(13, 4), kRed);   // source (6, 5)
  EXPECT_EQ(target.At(14, 2), kWhite);
  EXPECT_EQ(target.At(10, 5), kWhite);
  EXPECT_EQ(target.At(9, 2), kWhite);
  EXPECT_EQ(target.At(10, 1), kWhite);
  EXPECT_FALSE(BitBlt(target.dc(), 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));
  DeleteObject(brush);
}

// Even columns are blue, and the copy shifts everything right by one. Each target x must show the
// original colour at x - 1. Reading pixels already overwritten would smear the blue across the
// row.
TEST(GdiBitBltTest, OverlappingCopyWithinOneBitmapReadsTheOriginalPixels) {
  GdiCanvas canvas(12, 4);
  HBRUSH brush = CreateSolidBrush(kBlue);
  for (int x = 0; x < 12; x += 2) {
    RECT column{x, 0, x + 1, 4};
    FillRect(canvas.dc(), &column, brush);
  }
  ASSERT_TRUE(BitBlt(canvas.dc(), 1, 0, 10, 4, canvas.dc(), 0, 0, SRCCOPY));
  for (int x = 1; x < 11; ++x) {
    EXPECT_EQ(canvas.At(x, 1), (x - 1) % 2 == 0 ? kBlue : kWhite) << x;
  }
  DeleteObject(brush);
}

// GetObject fills the whole BITMAP and reports 32 bits per pixel. A zero width makes no bitmap.
// Deleting the selected bitmap succeeds and makes GetObject fail, yet the context can still fill.
// A second DeleteDC fails.
TEST(GdiBitmapTest, ABitmapReportsItsSizeAndADeletedSelectedBitmapStaysDrawable) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 7, 5);
  BITMAP info;
  ASSERT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 7);
  EXPECT_EQ(info.bmHeight, 5);
  EXPECT_EQ(info.bmBitsPixel, 32);
  EXPECT_EQ(CreateCompatibleBitmap(dc, 0, 5), nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(GetObject(bitmap, sizeof info, &info), 0);
  RECT all{0, 0, 7, 5};
  EXPECT_NE(FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW)), 0);
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
}

// A context made on a surface refuses to select a bitmap but paints the surface. PixelRgb packs
// 0xRRGGBB: kRed 200, 16, 32 gives 0xC81020. The rectangle {1, 1, 3, 3} covers only x and y 1 to
// 2, so (4, 4) keeps its starting value 0.
TEST(GdiSurfaceTest, AContextOnASurfaceDrawsOnItAndTakesNoBitmap) {
  auto surface = zuv::gdi::Surface::Create(8, 8);
  HDC dc = zuv::gdi::CreateSurfaceDC(surface);
  ASSERT_NE(dc, nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
  EXPECT_EQ(SelectObject(dc, bitmap), nullptr);
  RECT rect{1, 1, 3, 3};
  HBRUSH brush = CreateSolidBrush(kRed);
  FillRect(dc, &rect, brush);
  EXPECT_EQ(surface->PixelRgb(2, 2), 0xC81020u);
  EXPECT_EQ(surface->PixelRgb(4, 4), 0u);
  DeleteObject(brush);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// ---- PNG writer ------------------------------------------------------------------------

class GdiPngTest : public zuvtest::ProfileTest {};

// The image is red with one blue pixel at (4, 2), bottom right. It is read back through libpng's
// simplified API as RGB. Red first and blue last show that rows are written top first. A path
// under a missing directory makes the writer return false.
TEST_F(GdiPngTest, WritesTheSurfacePixelsAsRgb) {
  GdiCanvas canvas(5, 3, kRed);
  RECT dot{4, 2, 5, 3};
  HBRUSH brush = CreateSolidBrush(kBlue);
  FillRect(canvas.dc(), &dot, brush);
  DeleteObject(brush);
  std::string path = profile_.dir() + "/shot.png";
  std::string error;
  ASSERT_TRUE(zuv::gdi::WritePng(*zuv::gdi::BitmapSurface(canvas.bitmap()), path, error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_EQ(image.width, 5u);
  EXPECT_EQ(image.height, 3u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3), (std::vector<uint8_t>{200, 16, 32}));
  EXPECT_EQ(std::vector<uint8_t>(rgb.end() - 3, rgb.end()), (std::vector<uint8_t>{1, 2, 253}));
  std::remove(path.c_str());
  EXPECT_FALSE(zuv::gdi::WritePng(*zuv::gdi::BitmapSurface(canvas.bitmap()),
                                  profile_.dir() + "/no/such/dir/x.png", error));
}

}  // namespace
