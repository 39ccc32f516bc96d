// CZUVImage: every kind of PNG comes out as 8-bit blue-green-red-alpha rows, bottom row
// first; the blend's ">> 8" arithmetic; where a picture lands; the scratch buffer and the
// temporary one; decoding once per name; failures that draw nothing and cache nothing.
#include "ui/ZUVImage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/gdi32/Gdi.h"
#include "tests/support/Tracing.h"
#include "tests/ui/PngFixtures.h"

namespace {

using zuvtest::EncodePng;
using zuvtest::FakeResources;
using zuvtest::PngSpec;

struct Bgra {
  uint8_t b, g, r, a;
  bool operator==(const Bgra&) const = default;
};
void PrintTo(const Bgra& p, std::ostream* os) {
  *os << "bgra(" << int{p.b} << "," << int{p.g} << "," << int{p.r} << "," << int{p.a} << ")";
}

// The pixel at (x, y) from the top of a decoded buffer, which is stored bottom row first.
Bgra PixelAt(const uint8_t* buffer, int width, int height, int x, int y) {
  // Rows are stored bottom first, so row y from the top sits at row height-1-y. In a 2 x 2 buffer,
  // pixel (1, 0) starts at byte (1*2 + 1)*4 = 12.
  const uint8_t* p = buffer + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
  return Bgra{p[0], p[1], p[2], p[3]};
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one past each hit, so overlapping occurrences are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---- Decoding: every colour type and depth -------------------------------------------------

struct DecodeCase {
  const char* name;
  PngSpec spec;                // 2 x 2
  std::vector<Bgra> expected;  // top-left, top-right, bottom-left, bottom-right
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

PngSpec Palette(int depth) {
  PngSpec s;
  s.width = s.height = 2;
  s.colorType = PNG_COLOR_TYPE_PALETTE;
  s.bitDepth = depth;
  s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  // Three tRNS entries for four palette colours. Index 0 is opaque red, 1 is green at 128, 2 is
  // blue at 0, and index 3 (white) has no entry and so comes out at 255.
  s.paletteAlpha = {255, 128, 0};  // the fourth entry has none: opaque
  if (depth == 8) {
    s.rows = {{0, 1}, {2, 3}};
  } else {
    // At depth 4 one byte holds two indices, the high nibble first. 0x01 gives the top row indices
    // 0 and 1, and 0x23 gives 2 and 3: the same picture as the depth-8 rows.
    s.rows = {{0x01}, {0x23}};
  }
  return s;
}

PngSpec Of(int colorType, int depth, std::vector<std::vector<uint8_t>> rows) {
  PngSpec s;
  s.width = s.height = 2;
  s.colorType = colorType;
  s.bitDepth = depth;
  s.rows = std::move(rows);
  return s;
}

PngSpec RgbWithKey() {
  PngSpec s = Of(PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  s.colorKey = true;
  // Only the top-right pixel (4, 5, 6) equals the key, so only it decodes with alpha 0.
  s.keyColor.red = 4;
  s.keyColor.green = 5;
  s.keyColor.blue = 6;
  return s;
}

class ZUVImageDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// GetPNGFromResourceSize reports the size first. LoadPNGFromResource is then asked for exactly
// that size and returns BGRA bytes, with red and blue swapped from the PNG's RGB order.
TEST_P(ZUVImageDecodeTest, ComesOutAsEightBitBgraBottomUp) {
  const DecodeCase& c = GetParam();
  FakeResources resources;
  std::vector<uint8_t> png = EncodePng(c.spec);
  ASSERT_FALSE(png.empty());
  resources.Add(L"PICTURE", png);
  CZUVImage image(resources.table());
  int32_t w = 0, h = 0;
  ASSERT_TRUE(image.GetPNGFromResourceSize(L"PICTURE", w, h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  CZUVImage::PixelBuffer buffer = image.LoadPNGFromResource(2, 2, L"PICTURE");
  ASSERT_TRUE(buffer);
  EXPECT_EQ(PixelAt(buffer.get(), 2, 2, 0, 0), c.expected[0]);
  EXPECT_EQ(PixelAt(buffer.get(), 2, 2, 1, 0), c.expected[1]);
  EXPECT_EQ(PixelAt(buffer.get(), 2, 2, 0, 1), c.expected[2]);
  EXPECT_EQ(PixelAt(buffer.get(), 2, 2, 1, 1), c.expected[3]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZUVImageDecodeTest,
    ::testing::Values(
        DecodeCase{"Palette8WithTrns",
                   Palette(8),
                   {{0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 0}, {255, 255, 255, 255}}},
        DecodeCase{"Palette4WithTrns",
                   Palette(4),
                   {{0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 0}, {255, 255, 255, 255}}},
        DecodeCase{
            "Gray8",
            Of(PNG_COLOR_TYPE_GRAY, 8, {{0, 100}, {200, 255}}),
            {{0, 0, 0, 255}, {100, 100, 100, 255}, {200, 200, 200, 255}, {255, 255, 255, 255}}},
        DecodeCase{"GrayAlpha8",
                   Of(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{10, 0, 20, 64}, {30, 128, 40, 255}}),
                   {{10, 10, 10, 0}, {20, 20, 20, 64}, {30, 30, 30, 128}, {40, 40, 40, 255}}},
        DecodeCase{"Rgb8",
                   Of(PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}),
                   {{3, 2, 1, 255}, {6, 5, 4, 255}, {9, 8, 7, 255}, {12, 11, 10, 255}}},
        DecodeCase{"RgbWithColourKey",
                   RgbWithKey(),
                   {{3, 2, 1, 255}, {6, 5, 4, 0}, {9, 8, 7, 255}, {12, 11, 10, 255}}},
        DecodeCase{"Rgba8",
                   Of(PNG_COLOR_TYPE_RGB_ALPHA, 8,
                      {{1, 2, 3, 0, 4, 5, 6, 7}, {7, 8, 9, 200, 10, 11, 12, 255}}),
                   {{3, 2, 1, 0}, {6, 5, 4, 7}, {9, 8, 7, 200}, {12, 11, 10, 255}}},
        DecodeCase{"Rgb16",
                   Of(PNG_COLOR_TYPE_RGB, 16,
                      {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0, 0, 0x01, 0xFF},
                       {0x80, 0x00, 0x7F, 0xFF, 0x40, 0x01, 0, 0, 0, 0, 0, 0}}),
                   {{0x9A, 0x56, 0x12, 255},
                    {0x01, 0x00, 0xFF, 255},
                    {0x40, 0x7F, 0x80, 255},
                    {0, 0, 0, 255}}},
        DecodeCase{
            "Rgba16",
            Of(PNG_COLOR_TYPE_RGB_ALPHA, 16,
               {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x80, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
                {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 2, 0, 3, 0, 0x40, 0}}),
            {{0x9A, 0x56, 0x12, 0x80}, {0, 0, 0, 0}, {255, 255, 255, 255}, {3, 2, 1, 0x40}}},
        DecodeCase{
            "Gray16",
            Of(PNG_COLOR_TYPE_GRAY, 16, {{0xAB, 0xCD, 0x00, 0xFF}, {0xFF, 0x00, 0x7F, 0x7F}}),
            {{0xAB, 0xAB, 0xAB, 255},
             {0, 0, 0, 255},
             {0xFF, 0xFF, 0xFF, 255},
             {0x7F, 0x7F, 0x7F, 255}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture whose every pixel differs, for orientation and interlacing.
PngSpec Gradient(int width, int height, bool interlaced) {
  PngSpec s;
  s.width = width;
  s.height = height;
  s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  s.interlaced = interlaced;
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) {
      // The bytes are R = x*17, G = y*13, B = x+y and A = 255-x*y, so no two pixels match. At 13 x
      // 11, x*y is at most 120, so nothing wraps.
      row.insert(row.end(), {static_cast<uint8_t>(x * 17), static_cast<uint8_t>(y * 13),
                             static_cast<uint8_t>(x + y), static_cast<uint8_t>(255 - x * y)});
    }
    s.rows.push_back(row);
  }
  return s;
}

TEST(ZUVImageInterlaceTest, AnInterlacedPictureDecodesLikeItsPlainTwin) {
  constexpr int kW = 13, kH = 11;
  FakeResources resources;
  resources.Add(L"PLAIN", EncodePng(Gradient(kW, kH, false)));
  resources.Add(L"INTERLACED", EncodePng(Gradient(kW, kH, true)));
  // Different file sizes show the Adam7 encoding really differs from the plain one.
  ASSERT_NE(resources.table().files[0].size, resources.table().files[1].size);
  CZUVImage image(resources.table());
  auto plain = image.LoadPNGFromResource(kW, kH, L"PLAIN");
  auto interlaced = image.LoadPNGFromResource(kW, kH, L"INTERLACED");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(interlaced);
  EXPECT_EQ(std::vector<uint8_t>(plain.get(), plain.get() + kW * kH * 4),
            std::vector<uint8_t>(interlaced.get(), interlaced.get() + kW * kH * 4));
  for (int y : {0, 5, kH - 1}) {
    for (int x : {0, 7, kW - 1}) {
      // Read back as BGRA, pixel (7, 5) must be bgra(12, 65, 119, 220).
      Bgra expected{static_cast<uint8_t>(x + y), static_cast<uint8_t>(y * 13),
                    static_cast<uint8_t>(x * 17), static_cast<uint8_t>(255 - x * y)};
      EXPECT_EQ(PixelAt(interlaced.get(), kW, kH, x, y), expected) << x << "," << y;
    }
  }
}

TEST(ZUVImageLoadTest, MissingCorruptAndMisSizedPicturesFail) {
  FakeResources resources;
  std::vector<uint8_t> good = EncodePng(Gradient(4, 3, false));
  resources.Add(L"GOOD", good);
  std::vector<uint8_t> badSignature = good;
  // One changed signature byte makes the data not a PNG at all.
  badSignature[1] = 'Q';
  resources.Add(L"BAD_SIGNATURE", badSignature);
  resources.Add(L"TRUNCATED", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
  // 33 bytes is the 8-byte signature plus the 25-byte IHDR chunk: the header and nothing after it.
  resources.Add(L"HEADER_ONLY", std::vector<uint8_t>(good.begin(), good.begin() + 33));
  resources.Add(L"SHORT", std::vector<uint8_t>(good.begin(), good.begin() + 5));
  // A chunk claiming 2 GB in a file of a hundred bytes: libpng would allocate it all.
  std::vector<uint8_t> claimsTooMuch = good;
  const uint8_t huge[] = {0x76, 0x61, 0x6c, 0x73, 's', 'P', 'L', 'T', 'x', 'x'};
  // Inserted at offset 33, the chunk becomes the first one after IHDR.
  claimsTooMuch.insert(claimsTooMuch.begin() + 33, std::begin(huge), std::end(huge));
  resources.Add(L"CLAIMS_TOO_MUCH", claimsTooMuch);
  CZUVImage image(resources.table());
  EXPECT_TRUE(image.LoadPNGFromResource(4, 3, L"GOOD"));
  // A lower-case name still finds the upper-case entry.
  EXPECT_TRUE(image.LoadPNGFromResource(4, 3, L"good"));  // resource names ignore letter case
  // The requested size must match the picture exactly. Swapping 4 x 3 to 3 x 4 fails, and so does
  // a larger area.
  EXPECT_FALSE(image.LoadPNGFromResource(3, 4, L"GOOD"));
  EXPECT_FALSE(image.LoadPNGFromResource(4, 4, L"GOOD"));
  for (const wchar_t* name :
       {L"MISSING", L"BAD_SIGNATURE", L"TRUNCATED", L"HEADER_ONLY", L"SHORT", L"CLAIMS_TOO_MUCH"}) {
    EXPECT_FALSE(image.LoadPNGFromResource(4, 3, name)) << name;
  }
  // The size needs the header up to the first data chunk, not the pixels.
  int32_t w = -1, h = -1;
  // Half a file still has the header and the chunk after it, so the size works even though the
  // pixels can't be decoded.
  EXPECT_TRUE(image.GetPNGFromResourceSize(L"TRUNCATED", w, h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  for (const wchar_t* name :
       {L"MISSING", L"BAD_SIGNATURE", L"SHORT", L"HEADER_ONLY", L"CLAIMS_TOO_MUCH"}) {
    EXPECT_FALSE(image.GetPNGFromResourceSize(name, w, h)) << name;
  }
}

// ---- The blend -------------------------------------------------------------------------------

// A memory context with a bitmap filled with one colour.
class Target {
 public:
  Target(int width, int height, COLORREF fill) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~Target() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  // Every pixel, top row first, as the bitmap holds them (fourth byte included).
  std::vector<uint8_t> Read() const {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = width_;
    // A negative height asks GetDIBits for the top row first, unlike the decoded buffers.
    info.bmiHeader.biHeight = -height_;
    std::vector<uint8_t> bits(static_cast<size_t>(width_) * height_ * 4);
    // GetDIBits returns how many scan lines it copied, so all of them must come back.
    EXPECT_EQ(GetDIBits(dc_, bitmap_, 0, height_, bits.data(), &info, DIB_RGB_COLORS), height_);
    return bits;
  }
  Bgra At(int x, int y) const {
    std::vector<uint8_t> bits = Read();
    const uint8_t* p = bits.data() + (static_cast<size_t>(y) * width_ + x) * 4;
    return Bgra{p[0], p[1], p[2], p[3]};
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

struct BlendCase {
  const char* name;
  Bgra source;
  COLORREF background;
  Bgra expected;  // the fourth byte: the background's, untouched
};
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class ZUVImageBlendTest : public ::testing::TestWithParam<BlendCase> {};

TEST_P(ZUVImageBlendTest, DividesBy256AndLeavesTheFourthByte) {
  const BlendCase& c = GetParam();
  Target target(4, 4, c.background);
  // The fourth byte from before the blend is what the blended pixel must still hold.
  Bgra before = target.At(1, 2);
  uint8_t pixel[4] = {c.source.b, c.source.g, c.source.r, c.source.a};
  CZUVImage image(zuvtest::FakeResources().table());
  // The arguments are: place (1, 2) in a 4 x 4 bitmap, then a 1 x 1 picture. The return is the
  // number of picture rows blended, here 1.
  EXPECT_EQ(image.AlphaBlendBGRA(target.dc(), target.bitmap(), 1, 2, 4, 4, pixel, 1, 1), 1);
  Bgra after = target.At(1, 2);
  EXPECT_EQ(after, (Bgra{c.expected.b, c.expected.g, c.expected.r, before.a}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZUVImageBlendTest,
    ::testing::Values(
        // Alpha 255 gives (value * 255) >> 8: white becomes 254 over any background.
        BlendCase{"OpaqueWhiteOverBlack", {255, 255, 255, 255}, RGB(0, 0, 0), {254, 254, 254, 0}},
        BlendCase{
            "OpaqueWhiteOverWhite", {255, 255, 255, 255}, RGB(255, 255, 255), {254, 254, 254, 0}},
        BlendCase{
            "OpaqueWhiteOverColour", {255, 255, 255, 255}, RGB(10, 128, 250), {254, 254, 254, 0}},
        BlendCase{"OpaqueColour", {100, 1, 0, 255}, RGB(77, 77, 77), {99, 0, 0, 0}},
        // Alpha 0 gives (background * 255) >> 8.
        BlendCase{"TransparentOverWhite", {0, 0, 0, 0}, RGB(255, 255, 255), {254, 254, 254, 0}},
        BlendCase{"TransparentOverColour", {9, 9, 9, 0}, RGB(1, 128, 200), {199, 127, 0, 0}},
        // (200 * 100 + 50 * 155) >> 8 = 108; (0 * 100 + 255 * 155) >> 8 = 154.
        BlendCase{"HalfWay", {200, 0, 50, 100}, RGB(50, 255, 50), {108, 154, 49, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZUVImageBlendTest, TheFourthByteOfTheBitmapStaysAsItWas) {
  Target target(3, 3, RGB(0, 0, 0));
  std::vector<uint8_t> bits = target.Read();
  // Every fourth byte (indices 3, 7, 11, and so on) gets 0x5A, so a changed fourth byte would
  // show.
  for (size_t i = 3; i < bits.size(); i += 4) bits[i] = 0x5A;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = 3;
  info.bmiHeader.biHeight = -3;
  ASSERT_EQ(SetDIBits(target.dc(), target.bitmap(), 0, 3, bits.data(), &info, DIB_RGB_COLORS), 3);
  uint8_t pixel[4] = {255, 255, 255, 255};
  CZUVImage image(zuvtest::FakeResources().table());
  ASSERT_EQ(image.AlphaBlendBGRA(target.dc(), target.bitmap(), 1, 1, 3, 3, pixel, 1, 1), 1);
  // Opaque white comes out as (255*255) >> 8 = 254, and the 0x5A survives the blend.
  EXPECT_EQ(target.At(1, 1), (Bgra{254, 254, 254, 0x5A}));
}

class ZUVImageDrawTest : public zuvtest::TracingTest {
 protected:
  void SetUp() override { StartTracing(); }
};

TEST_F(ZUVImageDrawTest, APictureLandsTopSideUpAtItsPlaceAndNowhereElse) {
  // Three columns by two rows: red on top, blue below, opaque.
  PngSpec spec = Of(PNG_COLOR_TYPE_RGB, 8,
                    {{255, 0, 0, 255, 0, 0, 255, 0, 0}, {0, 0, 255, 0, 0, 255, 0, 0, 255}});
  spec.width = 3;
  FakeResources resources;
  resources.Add(L"FLAG", EncodePng(spec));
  CZUVImage image(resources.table());
  Target target(10, 8, RGB(0, 0, 0));
  // Places the 3 x 2 picture at (4, 5) in the 10 x 8 bitmap. The 2 returned is the picture's row
  // count.
  EXPECT_EQ(image.DrawPNGFromResource(target.dc(), target.bitmap(), 4, 5, 3, 2, 10, 8, L"FLAG"), 2);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) {
      // Each expectation copies the bitmap's own fourth byte, so only blue, green and red are
      // compared.
      Bgra expected{0, 0, 0, target.At(x, y).a};
      // Opaque red over black gives (255*255) >> 8 = 254. It lands in the picture's top row, y =
      // 5, not flipped to y = 6.
      if (x >= 4 && x < 7 && y == 5) expected = Bgra{0, 0, 254, expected.a};
      if (x >= 4 && x < 7 && y == 6) expected = Bgra{254, 0, 0, expected.a};
      EXPECT_EQ(target.At(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(ZUVImageDrawTest, TheSameNameIsDecodedOnceAndFreedOnce) {
  FakeResources resources;
  resources.Add(L"24_24_GREEN", EncodePng(Gradient(2, 2, false)));
  resources.Add(L"24_24_RED", EncodePng(Gradient(2, 2, true)));
  Target target(8, 8, RGB(255, 255, 255));
  {
    CZUVImage image(resources.table());
    // Three draws of one name must reuse the first decode. The trace then shows one load line for
    // that name.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(
          image.DrawPNGFromResource(target.dc(), target.bitmap(), 0, 0, 2, 2, 8, 8, L"24_24_GREEN"),
          2);
    }
    EXPECT_EQ(
        image.DrawPNGFromResource(target.dc(), target.bitmap(), 2, 2, 2, 2, 8, 8, L"24_24_RED"), 2);
  }
  std::string trace = TraceText();
  EXPECT_EQ(Count(trace, "CZUVImage::CZUVImage()\n"), 1u);
  EXPECT_EQ(Count(trace, "CZUVImage::DrawPNGFromResource: loaded 24_24_GREEN (0x"), 1u);
  EXPECT_EQ(Count(trace, "CZUVImage::DrawPNGFromResource: loaded 24_24_RED (0x"), 1u);
  // Two decodes for four draws: one per distinct name.
  EXPECT_EQ(Count(trace, "CZUVImage::LoadPNGFromResource()\n"), 2u);
  EXPECT_EQ(Count(trace, "CZUVImage::~CZUVImage()\n"), 1u);
  EXPECT_EQ(Count(trace, "CZUVImage::~CZUVImage: freeing 24_24_GREEN\n"), 1u);
  EXPECT_EQ(Count(trace, "CZUVImage::~CZUVImage: freeing 24_24_RED\n"), 1u);
  // The destructor's own trace line comes before any "freeing" line, so the cached pictures are
  // freed inside the destructor.
  EXPECT_LT(trace.find("CZUVImage::~CZUVImage()\n"), trace.find("CZUVImage::~CZUVImage: freeing"));
}

TEST_F(ZUVImageDrawTest, AWrongSizeIsNotDrawnNorCachedAndIsTriedAgain) {
  FakeResources resources;
  resources.Add(L"ICON", EncodePng(Gradient(2, 2, false)));
  Target target(8, 8, RGB(255, 255, 255));
  std::vector<uint8_t> before = target.Read();
  {
    CZUVImage image(resources.table());
    // Asking for 3 x 2 of a 2 x 2 picture returns 0 and draws nothing. The second identical call
    // decodes again, since the failure was not cached.
    EXPECT_EQ(image.DrawPNGFromResource(target.dc(), target.bitmap(), 0, 0, 3, 2, 8, 8, L"ICON"),
              0);
    EXPECT_EQ(image.DrawPNGFromResource(target.dc(), target.bitmap(), 0, 0, 3, 2, 8, 8, L"ICON"),
              0);
    // A name not in the table also returns 0 and still counts as a LoadPNGFromResource call.
    EXPECT_EQ(image.DrawPNGFromResource(target.dc(), target.bitmap(), 0, 0, 2, 2, 8, 8, L"MISSING"),
              0);
    EXPECT_EQ(target.Read(), before);
    // The right size afterwards decodes: nothing of the failed tries was kept.
    EXPECT_EQ(image.DrawPNGFromResource(target.dc(), target.bitmap(), 0, 0, 2, 2, 8, 8, L"ICON"),
              2);
  }
  std::string trace = TraceText();
  // Four decodes: two wrong-size tries, the missing name and the final right-size draw. Only that
  // last one is cached and freed.
  EXPECT_EQ(Count(trace, "CZUVImage::LoadPNGFromResource()\n"), 4u);
  EXPECT_EQ(Count(trace, "CZUVImage::DrawPNGFromResource: loaded"), 1u);
  EXPECT_EQ(Count(trace, "freeing"), 1u);
}

struct AreaCase {
  int bitmapWidth;
  int pictureHeight;
  bool allocates;
};
void PrintTo(const AreaCase& c, std::ostream* os) {
  *os << c.bitmapWidth << "x" << c.pictureHeight;
}

class ZUVImageAreaTest : public zuvtest::TracingTest,
                         public ::testing::WithParamInterface<AreaCase> {
 protected:
  void SetUp() override { StartTracing(); }
};

// The rows read and written span the bitmap's whole width: 328 x 99 x 4 fits the scratch
// buffer, 328 x 100 x 4 = 131,200 does not.
TEST_P(ZUVImageAreaTest, AreasOverTheScratchBufferUseATemporaryOne) {
  const AreaCase& c = GetParam();
  std::vector<uint8_t> pixels(static_cast<size_t>(c.pictureHeight) * 4);
  // Only byte i+3 (alpha) is set, so every picture pixel is opaque black.
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 3] = 255;  // opaque black
  Target target(c.bitmapWidth, 120, RGB(255, 255, 255));
  std::string trace;
  {
    CZUVImage image(zuvtest::FakeResources().table());
    // A one-pixel-wide column of pictureHeight rows, placed in the bitmap's last column from row
    // 10. The blend still reads and writes whole bitmap rows, hence bitmapWidth x pictureHeight x
    // 4 bytes.
    EXPECT_EQ(image.AlphaBlendBGRA(target.dc(), target.bitmap(), c.bitmapWidth - 1, 10,
                                   c.bitmapWidth, 120, pixels.data(), 1, c.pictureHeight),
              c.pictureHeight);
  }
  EXPECT_EQ(target.At(c.bitmapWidth - 1, 10), (Bgra{0, 0, 0, target.At(c.bitmapWidth - 1, 10).a}));
  // The picture's last row, 9 + pictureHeight, turns black. The row below it and the column to its
  // left keep the white background.
  EXPECT_EQ(target.At(c.bitmapWidth - 1, 9 + c.pictureHeight).b, 0);
  EXPECT_EQ(target.At(c.bitmapWidth - 1, 10 + c.pictureHeight).b, 255);
  EXPECT_EQ(target.At(c.bitmapWidth - 2, 10).b, 255);
  std::string expected = "CZUVImage::AlphaBlendBGRA: allocating " +
                         std::to_string(c.bitmapWidth * c.pictureHeight * 4) + " bytes\n";
  // The temporary buffer is traced with its size only when it is used. Across the four cases,
  // 131,068 bytes fit the scratch buffer and 131,080 do not.
  EXPECT_EQ(Count(TraceText(), expected), c.allocates ? 1u : 0u);
  EXPECT_EQ(Count(TraceText(), "allocating"), c.allocates ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZUVImageAreaTest,
                         ::testing::Values(AreaCase{328, 99, false}, AreaCase{328, 100, true},
                                           AreaCase{32767, 1, false}, AreaCase{16385, 2, true}));

TEST_F(ZUVImageDrawTest, APictureOutsideTheBitmapIsReportedAndNotDrawn) {
  Target target(4, 4, RGB(255, 255, 255));
  std::vector<uint8_t> before = target.Read();
  uint8_t pixels[2 * 2 * 4] = {};
  CZUVImage image(zuvtest::FakeResources().table());
  // (3, 0) with a 2 x 2 picture passes the right edge of the 4-wide bitmap, and (0, 3) passes the
  // bottom. Partial overlap counts as outside: both return 0 and leave every pixel as it was.
  EXPECT_EQ(image.AlphaBlendBGRA(target.dc(), target.bitmap(), 3, 0, 4, 4, pixels, 2, 2), 0);
  EXPECT_EQ(image.AlphaBlendBGRA(target.dc(), target.bitmap(), 0, 3, 4, 4, pixels, 2, 2), 0);
  EXPECT_EQ(target.Read(), before);
  // One report: the same failing place is reported once.
  EXPECT_EQ(Count(TraceText(), "CZUVImage::AlphaBlendBGRA"), 1u);
}

}  // namespace
