// Fonts and text: which faces the names resolve to, measuring, DrawText's formats by where
// the ink lands and how far it reaches, and pixel-for-pixel repeatable drawing.
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi32/Gdi.h"
#include "platform/gdi32/Text.h"
#include "tests/platform/GdiCanvas.h"

namespace {

using zuvtest::GdiCanvas;

// A font selected into a context for the life of the object.
class SelectedFont {
 public:
  // Creates the font with only height, weight, underline and face set. On destruction the previous
  // object is selected back before the font is deleted.
  SelectedFont(HDC dc, int height, int weight = FW_NORMAL, const wchar_t* face = L"Tahoma",
               bool underline = false)
      : dc_(dc) {
    font_ = CreateFont(height, 0, 0, 0, weight, 0, underline, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    previous_ = SelectObject(dc, font_);
  }
  ~SelectedFont() {
    SelectObject(dc_, previous_);
    DeleteObject(font_);
  }
  HFONT font() const { return font_; }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ previous_;
};

// Any failure is recorded by the EXPECT inside. The caller then gets a zero size.
SIZE Extent(HDC dc, const std::wstring& text) {
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size));
  return size;
}

// ---- Faces -------------------------------------------------------------------------------

struct FaceCase {
  const wchar_t* face;
  int weight;
  const char* family;
  // A suffix of the resolved file path, so the test does not depend on where fonts are installed.
  const char* fileEnd;
};

class GdiFaceTest : public ::testing::TestWithParam<FaceCase> {};

// The size check guards the suffix comparison against a path shorter than the suffix. The cases
// cover: a lowercase name, bold selecting the bold file, an empty name falling back to Tahoma, and
// Arial resolving to Liberation Sans.
TEST_P(GdiFaceTest, ResolvesToTheMetricCompatibleFace) {
  const FaceCase& c = GetParam();
  HFONT font = CreateFont(-11, 0, 0, 0, c.weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, c.face);
  std::string family, file;
  ASSERT_TRUE(zuv::gdi::DescribeFontFace(font, family, file));
  EXPECT_EQ(family, c.family);
  EXPECT_TRUE(file.size() >= std::string(c.fileEnd).size() &&
              file.compare(file.size() - std::string(c.fileEnd).size(), std::string::npos, c.fileEnd) == 0)
      << file;
  DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GdiFaceTest,
    ::testing::Values(FaceCase{L"Tahoma", FW_NORMAL, "Tahoma", "/wine/fonts/tahoma.ttf"},
                      FaceCase{L"tahoma", FW_BOLD, "Tahoma", "/wine/fonts/tahomabd.ttf"},
                      FaceCase{L"", FW_NORMAL, "Tahoma", "/wine/fonts/tahoma.ttf"},
                      FaceCase{L"Arial", FW_NORMAL, "Liberation Sans", "LiberationSans-Regular.ttf"},
                      FaceCase{L"Arial", FW_BOLD, "Liberation Sans", "LiberationSans-Bold.ttf"}));

// ---- Measuring ---------------------------------------------------------------------------

TEST(GdiExtentTest, GrowsWithTheTextAndTheFontSize) {
  // Negative heights are character heights in pixels. Each larger font must be strictly wider and
  // taller than the one before. Its line height must fall between h and 3h/2 + 2, for example 20
  // to 32 for -20. After the loop: an empty string measures 0 wide, and a count of 5 measures only
  // "Trust".
  GdiCanvas canvas(10, 10);
  int previousWidth = 0;
  int previousHeight = 0;
  for (int height : {-9, -11, -14, -20}) {
    SelectedFont font(canvas.dc(), height);
    SIZE shortText = Extent(canvas.dc(), L"Trust");
    SIZE longText = Extent(canvas.dc(), L"Trustworthiness");
    EXPECT_GT(longText.cx, shortText.cx) << height;
    EXPECT_EQ(longText.cy, shortText.cy) << height;
    EXPECT_GT(shortText.cx, previousWidth) << height;
    EXPECT_GT(shortText.cy, previousHeight) << height;
    // A character height of h pixels makes a line a little taller than h.
    EXPECT_GE(shortText.cy, -height) << height;
    EXPECT_LE(shortText.cy, -height * 3 / 2 + 2) << height;
    previousWidth = shortText.cx;
    previousHeight = shortText.cy;
  }
  SelectedFont font(canvas.dc(), -11);
  EXPECT_EQ(Extent(canvas.dc(), L"").cx, 0);
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32(canvas.dc(), L"Trustworthiness", 5, &size));
  EXPECT_EQ(size.cx, Extent(canvas.dc(), L"Trust").cx);
}

TEST(GdiExtentTest, BoldIsWiderThanNormal) {
  GdiCanvas canvas(10, 10);
  int normal, bold;
  {
    SelectedFont font(canvas.dc(), -11, FW_NORMAL);
    normal = Extent(canvas.dc(), L"Vendor reliability").cx;
  }
  {
    SelectedFont font(canvas.dc(), -11, FW_BOLD);
    bold = Extent(canvas.dc(), L"Vendor reliability").cx;
  }
  EXPECT_GT(bold, normal);
}

// A large size of 40 pixels makes a one-pixel difference in width hard to miss.
TEST(GdiExtentTest, LigaturesAreOff) {
  // With ligatures "fi" would be one glyph narrower than "f" and "i" side by side.
  GdiCanvas canvas(10, 10);
  SelectedFont font(canvas.dc(), -40, FW_NORMAL, L"Arial");
  EXPECT_EQ(Extent(canvas.dc(), L"fi").cx, Extent(canvas.dc(), L"f").cx + Extent(canvas.dc(), L"i").cx);
}

// ---- DrawText ------------------------------------------------------------------------------

struct AlignCase {
  const char* name;
  uint32_t format;
  // Where the ink should sit: -1 at the start, 0 in the middle, 1 at the end.
  int horizontal;
  int vertical;
};

class GdiDrawTextAlignTest : public ::testing::TestWithParam<AlignCase> {};

// The rectangle is 160 x 40 inside a 200 x 60 canvas, and the ink bounds are compared with it. For
// vertical centring with a line height of 13: the ink must lie within y 23 to 36. DrawText must
// return (40 - 13) / 2 + 13 = 26, the distance from the rectangle's top to the line's bottom.
TEST_P(GdiDrawTextAlignTest, PutsTheInkWhereTheFormatSays) {
  const AlignCase& c = GetParam();
  GdiCanvas canvas(200, 60);
  SelectedFont font(canvas.dc(), -11);
  SetBkMode(canvas.dc(), TRANSPARENT);
  RECT rect{20, 10, 180, 50};
  int height = DrawText(canvas.dc(), L"Hello", -1, &rect, c.format);
  EXPECT_GT(height, 0);
  RECT ink = canvas.Ink();
  ASSERT_GT(ink.right, ink.left);
  constexpr int kSlack = 3;  // side bearings
  switch (c.horizontal) {
    case -1: EXPECT_NEAR(ink.left, rect.left, kSlack); break;
    case 1: EXPECT_NEAR(ink.right, rect.right, kSlack); break;
    default: EXPECT_NEAR((ink.left + ink.right) / 2, (rect.left + rect.right) / 2, kSlack); break;
  }
  int lineHeight = Extent(canvas.dc(), L"Hello").cy;
  switch (c.vertical) {
    case -1: EXPECT_LE(ink.bottom, rect.top + lineHeight); EXPECT_GE(ink.top, rect.top); break;
    case 1: EXPECT_GE(ink.top, rect.bottom - lineHeight); EXPECT_LE(ink.bottom, rect.bottom); break;
    default:
      EXPECT_GE(ink.top, rect.top + (rect.bottom - rect.top - lineHeight) / 2);
      EXPECT_LE(ink.bottom, rect.top + (rect.bottom - rect.top + lineHeight) / 2);
      EXPECT_EQ(height, (rect.bottom - rect.top - lineHeight) / 2 + lineHeight);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GdiDrawTextAlignTest,
    ::testing::Values(AlignCase{"Left", DT_SINGLELINE | DT_LEFT, -1, -1},
                      AlignCase{"Centre", DT_SINGLELINE | DT_CENTER, 0, -1},
                      AlignCase{"Right", DT_SINGLELINE | DT_RIGHT, 1, -1},
                      AlignCase{"LeftMiddle", DT_SINGLELINE | DT_VCENTER, -1, 0},
                      AlignCase{"CentreMiddle", DT_SINGLELINE | DT_CENTER | DT_VCENTER, 0, 0},
                      AlignCase{"RightBottom", DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

const wchar_t kSentence[] =
    L"This site has been rated by the community as trustworthy and safe for children";

// With DT_CALCRECT and top 0, the returned height equals the new bottom. It is a whole number of
// lines and grows as the width shrinks from 390 to 100. The drawn text, centred in 50 to 150, must
// keep its ink there and span at least all lines but one.
TEST(GdiDrawTextTest, WordWrapMakesMoreLinesInANarrowerRectangle) {
  GdiCanvas canvas(400, 200);
  SelectedFont font(canvas.dc(), -11);
  int lineHeight = Extent(canvas.dc(), L"x").cy;
  int previous = 0;
  for (int width : {390, 200, 100}) {
    RECT rect{0, 0, width, 200};
    int height = DrawText(canvas.dc(), kSentence, -1, &rect, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
    EXPECT_EQ(height, rect.bottom);
    EXPECT_LE(rect.right, width);
    EXPECT_EQ(height % lineHeight, 0) << width;
    EXPECT_GT(height, previous) << width;
    previous = height;
  }
  EXPECT_GE(previous, 3 * lineHeight);
  // Drawn, the lines are centred: the ink of each reaches no further than the rectangle.
  SetBkMode(canvas.dc(), TRANSPARENT);
  RECT rect{50, 0, 150, 200};
  DrawText(canvas.dc(), kSentence, -1, &rect, DT_WORDBREAK | DT_CENTER | DT_NOCLIP);
  RECT ink = canvas.Ink();
  EXPECT_GE(ink.left, 50);
  EXPECT_LE(ink.right, 150);
  EXPECT_GE(ink.bottom - ink.top, previous - lineHeight);
}

// Drawn without ellipsis in a wide rectangle, the ink passes x 120. Cut at 120, the ink must stop
// at 120 yet pass 100, so the ellipsis sits near the edge. The measured rectangle is narrower than
// the full text.
TEST(GdiDrawTextTest, AnEndEllipsisKeepsTheTextInsideTheRectangle) {
  SIZE full;
  RECT wide{0, 0, 2000, 20}, cut{0, 0, 120, 20};
  RECT inkWide, inkCut;
  {
    GdiCanvas canvas(600, 20);
    SelectedFont font(canvas.dc(), -11);
    full = Extent(canvas.dc(), kSentence);
    ASSERT_GT(full.cx, 120);
    DrawText(canvas.dc(), kSentence, -1, &wide, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    inkWide = canvas.Ink();
  }
  {
    GdiCanvas canvas(600, 20);
    SelectedFont font(canvas.dc(), -11);
    DrawText(canvas.dc(), kSentence, -1, &cut, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    inkCut = canvas.Ink();
    RECT measured = cut;
    DrawText(canvas.dc(), kSentence, -1, &measured, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(measured.right, 120);
    EXPECT_LT(measured.right - measured.left, full.cx);
    // Three dots at the end: ink right up to the ellipsis, then the dots.
    EXPECT_GT(measured.right, 60);
  }
  EXPECT_GT(inkWide.right, 120);
  EXPECT_LE(inkCut.right, 120);
  EXPECT_GT(inkCut.right, 100);
}

// The rectangle is two and a half lines tall, so the partial third line is dropped. Both the
// measured height and the drawn ink end at two lines; with a line height of 13, the rectangle is
// 32 tall and the result 26.
TEST(GdiDrawTextTest, WrappedTextIsCutWithAnEllipsisAtTheLastLineThatFits) {
  GdiCanvas canvas(200, 200);
  SelectedFont font(canvas.dc(), -11);
  int lineHeight = Extent(canvas.dc(), L"x").cy;
  RECT rect{0, 0, 100, 2 * lineHeight + lineHeight / 2};
  RECT measured = rect;
  int height = DrawText(canvas.dc(), kSentence, -1, &measured,
                        DT_WORDBREAK | DT_CENTER | DT_END_ELLIPSIS | DT_CALCRECT);
  EXPECT_EQ(height, 2 * lineHeight);
  SetBkMode(canvas.dc(), TRANSPARENT);
  DrawText(canvas.dc(), kSentence, -1, &rect, DT_WORDBREAK | DT_CENTER | DT_END_ELLIPSIS | DT_NOCLIP);
  RECT ink = canvas.Ink();
  EXPECT_LE(ink.bottom, 2 * lineHeight);
  EXPECT_LE(ink.right, 100);
}

// The too-small rectangle is grown from its top-left corner to exactly the text's extent, and the
// canvas gets no ink.
TEST(GdiDrawTextTest, CalcRectMeasuresWithoutDrawing) {
  GdiCanvas canvas(200, 40);
  SelectedFont font(canvas.dc(), -11);
  SIZE size = Extent(canvas.dc(), L"Child safety");
  RECT rect{10, 5, 15, 6};
  int height = DrawText(canvas.dc(), L"Child safety", -1, &rect, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(height, size.cy);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 5);
  EXPECT_EQ(rect.right, 10 + size.cx);
  EXPECT_EQ(rect.bottom, 5 + size.cy);
  EXPECT_EQ(canvas.Ink().right, 0);
}

// A single & is removed before measuring. With DT_NOPREFIX it is measured as a character. A
// doubled && measures as one literal &.
TEST(GdiDrawTextTest, PrefixesAreResolvedUnlessTurnedOff) {
  GdiCanvas canvas(200, 40);
  SelectedFont font(canvas.dc(), -11);
  RECT plain{0, 0, 200, 40}, prefixed = plain, literal = plain;
  DrawText(canvas.dc(), L"Settings", -1, &plain, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  DrawText(canvas.dc(), L"&Settings", -1, &prefixed, DT_SINGLELINE | DT_CALCRECT);
  DrawText(canvas.dc(), L"&Settings", -1, &literal, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(prefixed.right, plain.right);
  EXPECT_GT(literal.right, plain.right);
  RECT ampersand{0, 0, 200, 40}, single{0, 0, 200, 40};
  DrawText(canvas.dc(), L"A&&B", -1, &ampersand, DT_SINGLELINE | DT_CALCRECT);
  DrawText(canvas.dc(), L"A&B", -1, &single, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(ampersand.right, single.right);
}

// The previous text colour must be black. In TRANSPARENT mode no pixel takes the background
// colour. In OPAQUE mode more than 10 pixels do, and text pixels appear in both modes.
TEST(GdiDrawTextTest, TextColourAndBackgroundMode) {
  constexpr COLORREF kText = RGB(0, 0, 160);
  constexpr COLORREF kBack = RGB(255, 255, 0);
  for (int mode : {TRANSPARENT, OPAQUE}) {
    GdiCanvas canvas(120, 30);
    SelectedFont font(canvas.dc(), -14, FW_BOLD);
    EXPECT_EQ(SetTextColor(canvas.dc(), kText), RGB(0, 0, 0));
    SetBkColor(canvas.dc(), kBack);
    EXPECT_NE(SetBkMode(canvas.dc(), mode), 0);
    RECT rect{0, 0, 120, 30};
    DrawText(canvas.dc(), L"IIII", -1, &rect, DT_SINGLELINE);
    int text = 0, back = 0;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 120; ++x) {
        text += canvas.At(x, y) == kText;
        back += canvas.At(x, y) == kBack;
      }
    }
    EXPECT_GT(text, 10) << mode;
    if (mode == TRANSPARENT) {
      EXPECT_EQ(back, 0);
    } else {
      EXPECT_GT(back, 10);
    }
  }
}

// The only difference between the two runs is the underline flag. The underline must push the
// ink's bottom edge lower.
TEST(GdiDrawTextTest, AnUnderlinedFontInksBelowTheLettersBaseline) {
  RECT plain, underlined;
  for (bool underline : {false, true}) {
    GdiCanvas canvas(100, 30);
    SelectedFont font(canvas.dc(), -11, FW_NORMAL, L"Tahoma", underline);
    SetBkMode(canvas.dc(), TRANSPARENT);
    RECT rect{0, 0, 100, 30};
    DrawText(canvas.dc(), L"xxxx", -1, &rect, DT_SINGLELINE);
    (underline ? underlined : plain) = canvas.Ink();
  }
  EXPECT_GT(underlined.bottom, plain.bottom);
}

// Everything a window paints with text, drawn into `canvas`.
void PaintSample(GdiCanvas& canvas) {
  // Locals are destroyed in reverse order. So `bold` hands back the first font, which then
  // restores the canvas's original one.
  SelectedFont font(canvas.dc(), -11);
  SetBkMode(canvas.dc(), TRANSPARENT);
  SetTextColor(canvas.dc(), RGB(30, 60, 90));
  RECT one{2, 2, 158, 20}, two{2, 20, 80, 80};
  DrawText(canvas.dc(), L"Trustworthiness: Excellent", -1, &one, DT_SINGLELINE | DT_CENTER);
  DrawText(canvas.dc(), kSentence, -1, &two, DT_WORDBREAK | DT_CENTER | DT_END_ELLIPSIS);
  SelectedFont bold(canvas.dc(), -13, FW_BOLD, L"Arial", true);
  RECT three{80, 20, 158, 80};
  DrawText(canvas.dc(), L"Rate this site", -1, &three, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
}

// Two paints on this thread and one on another must match byte for byte. The ink check keeps a
// blank result from passing.
TEST(GdiDrawTextTest, DrawingAgainGivesTheSamePixelsOnAnyThread) {
  GdiCanvas first(160, 80), second(160, 80), third(160, 80);
  PaintSample(first);
  PaintSample(second);
  std::thread other([&] { PaintSample(third); });
  other.join();
  EXPECT_NE(first.Ink().right, 0);
  EXPECT_EQ(first.Pixels(), second.Pixels());
  EXPECT_EQ(first.Pixels(), third.Pixels());
}

// A null context, null text or null rectangle each make DrawText return 0. Measuring with a null
// context fails, and a null font description creates no font.
TEST(GdiDrawTextTest, BadArgumentsFail) {
  GdiCanvas canvas(10, 10);
  RECT rect{0, 0, 10, 10};
  EXPECT_EQ(DrawText(nullptr, L"x", -1, &rect, 0), 0);
  EXPECT_EQ(DrawText(canvas.dc(), nullptr, -1, &rect, 0), 0);
  EXPECT_EQ(DrawText(canvas.dc(), L"x", -1, nullptr, 0), 0);
  SIZE size;
  EXPECT_FALSE(GetTextExtentPoint32(nullptr, L"x", 1, &size));
  EXPECT_EQ(CreateFontIndirect(nullptr), nullptr);
}

}  // namespace
