// zuvctl image: the program's answers for pictures it cannot draw, and, in process over
// pictures made for the test, what it draws: the picture's size, the background colour under
// the blend, the picture top side up, the "ACC_" family first when asked.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "tests/tools/Zuvctl.h"
#include "tests/ui/PngFixtures.h"
#include "tools/Commands.h"

// The command's output helpers, collected here instead of printed.
namespace {
// Both are cleared in SetUp, so each test sees only its own command's output.
std::vector<std::wstring> printed, failed;
}  // namespace
void Print(const std::wstring& line) { printed.push_back(line); }
// Returns 1 so the command can end with return Fail(...); the tests expect that 1 as its result.
int Fail(const std::wstring& message) {
  failed.push_back(message);
  return 1;
}

namespace {

using zuvtest::EncodePng;
using zuvtest::PngSpec;

// The defaulted == compares all three channels, and PrintTo below lets gtest show failing pixels
// as rgb(...).
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
}

// 2 x 2, top row: opaque red, transparent; bottom row: white at alpha 128, opaque `last`.
PngSpec Picture(uint8_t last) {
  PngSpec s;
  s.width = s.height = 2;
  s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  // Rows hold 4 bytes per pixel. The transparent pixel carries colour 9,9,9, which must never show
  // through.
  s.rows = {{255, 0, 0, 255, 9, 9, 9, 0}, {255, 255, 255, 128, last, last, last, 255}};
  return s;
}

class ImageCommandTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    printed.clear();
    failed.clear();
    // The three pictures differ only in the grey of the last pixel, so the written file tells
    // which one was drawn. PLAIN_ONLY has no ACC_ twin.
    resources_.Add(L"24_24_TEST", EncodePng(Picture(10)));
    resources_.Add(L"ACC_24_24_TEST", EncodePng(Picture(20)));
    resources_.Add(L"PLAIN_ONLY", EncodePng(Picture(30)));
    out_ = profile_.dir() + "/picture.png";
  }
  // Runs the command in this process against the fake resource table.
  int Run(std::vector<std::wstring> args) { return RunImageWith(args, resources_.table()); }

  // The written PNG's pixels, top row first; empty when there is none.
  std::vector<Rgb> Written(unsigned& width, unsigned& height) const {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // No file, or one libpng cannot read, gives an empty result, which tests use to show that
    // nothing was written.
    if (!png_image_begin_read_from_file(&image, out_.c_str())) return {};
    // PNG_FORMAT_RGB asks libpng for 3 bytes per pixel without alpha. PNG_IMAGE_SIZE then sizes
    // the buffer for that format, and a row stride of 0 means rows are packed one after another.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    std::vector<Rgb> pixels;
    // Steps one whole pixel at a time, so a trailing partial triple would be skipped.
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
      pixels.push_back(Rgb{bytes[i], bytes[i + 1], bytes[i + 2]});
    return pixels;
  }
  std::wstring Out() const { return std::wstring(out_.begin(), out_.end()); }

  zuvtest::FakeResources resources_;
  std::string out_;
};

// options follow the picture name and output path. drawn is the name the command reports,
// background is the colour expected under transparency, and last is the grey of the bottom-right
// pixel.
struct ImageCase {
  const char* name;
  std::vector<std::wstring> options;
  std::wstring picture;
  std::wstring drawn;
  Rgb background;
  uint8_t last;
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class ImageCommandCaseTest : public ImageCommandTest,
                             public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageCommandCaseTest, DrawsThePictureOverTheColourAtItsOwnSize) {
  const ImageCase& c = GetParam();
  std::vector<std::wstring> args = {c.picture, Out()};
  args.insert(args.end(), c.options.begin(), c.options.end());
  // On failure, shows the first Fail message narrowed character by character, which reads
  // correctly for ASCII text.
  ASSERT_EQ(Run(args), 0) << (failed.empty() ? ""
                                             : std::string(failed[0].begin(), failed[0].end()));
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], c.drawn + L" 2x2 -> " + Out());
  unsigned width = 0, height = 0;
  std::vector<Rgb> pixels = Written(width, height);
  ASSERT_EQ(pixels.size(), 4u);
  EXPECT_EQ(width, 2u);
  EXPECT_EQ(height, 2u);
  // Uses the same integer blend as the command, and dividing by 256 instead of 255 loses a step.
  // Opaque red gives 255*255>>8 = 254, hence {254,0,0}. The transparent pixel over white gives 254
  // per channel, and white at 128 over white gives (32640+32385)>>8 = 254. A last grey of 10,
  // opaque, gives 2550>>8 = 9.
  auto blend = [](int s, int a, int d) {
    return static_cast<uint8_t>((s * a + d * (255 - a)) >> 8);
  };
  const Rgb& bg = c.background;
  EXPECT_EQ(pixels[0], (Rgb{254, 0, 0}));
  EXPECT_EQ(pixels[1], (Rgb{blend(9, 0, bg.r), blend(9, 0, bg.g), blend(9, 0, bg.b)}));
  EXPECT_EQ(pixels[2], (Rgb{blend(255, 128, bg.r), blend(255, 128, bg.g), blend(255, 128, bg.b)}));
  EXPECT_EQ(pixels[3], (Rgb{blend(c.last, 255, 0), blend(c.last, 255, 0), blend(c.last, 255, 0)}));
}

// The lambda names each case after its name field. "0080fF" shows that hex is read in either case.
// With --accessible the ACC_ twin is drawn and reported; without a twin, the plain picture is
// used.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageCommandCaseTest,
    ::testing::Values(
        ImageCase{"OverWhite", {}, L"24_24_TEST", L"24_24_TEST", {255, 255, 255}, 10},
        ImageCase{
            "OverColour", {L"--over", L"0080fF"}, L"24_24_TEST", L"24_24_TEST", {0, 128, 255}, 10},
        ImageCase{"Accessible",
                  {L"--accessible", L"--over", L"102030"},
                  L"24_24_TEST",
                  L"ACC_24_24_TEST",
                  {16, 32, 48},
                  20},
        ImageCase{"AccessibleFallsBack",
                  {L"--accessible"},
                  L"PLAIN_ONLY",
                  L"PLAIN_ONLY",
                  {255, 255, 255},
                  30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageCommandTest, BadArgumentsAndMissingPicturesFailWithoutWriting) {
  struct Bad {
    std::vector<std::wstring> args;
    std::wstring message;
  };
  const std::wstring usage = L"usage: image NAME OUT.png [--over RRGGBB] [--accessible]";
  // Covers a missing output path, --over without a value, five digits, a non-hex digit, an unknown
  // option, and an unknown name with or without --accessible. Each must fail with exactly one
  // message.
  for (const Bad& bad :
       std::vector<Bad>{{{L"24_24_TEST"}, usage},
                        {{L"24_24_TEST", Out(), L"--over"}, usage},
                        {{L"24_24_TEST", Out(), L"--over", L"12345"}, usage},
                        {{L"24_24_TEST", Out(), L"--over", L"12345G"}, usage},
                        {{L"24_24_TEST", Out(), L"--bright"}, usage},
                        {{L"NO_SUCH", Out()}, L"no picture NO_SUCH"},
                        {{L"NO_SUCH", Out(), L"--accessible"}, L"no picture NO_SUCH"}}) {
    // failed is cleared per case, so each message is checked alone. printed is not cleared, so
    // afterwards it shows that none of the cases printed anything.
    failed.clear();
    EXPECT_EQ(Run(bad.args), 1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], bad.message);
  }
  unsigned width = 0, height = 0;
  EXPECT_TRUE(Written(width, height).empty());
  EXPECT_TRUE(printed.empty());
}

TEST_F(ImageCommandTest, TheProgramRefusesANameThatIsNoPicture) {
  // MOOTOOLS_JS is a resource of the module, but no PNG.
  for (const char* name : {"NO_SUCH_PICTURE", "MOOTOOLS_JS"}) {
    zuvtest::ToolRun run = zuvtest::RunZuvctl(profile_.dir(), {"image", name, out_});
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.err, std::string("zuvctl: no picture ") + name + "\n");
    unsigned width = 0, height = 0;
    EXPECT_TRUE(Written(width, height).empty());
  }
  // With no arguments at all, the program also exits with 1.
  EXPECT_EQ(zuvtest::RunZuvctl(profile_.dir(), {"image"}).status, 1);
}

}  // namespace
