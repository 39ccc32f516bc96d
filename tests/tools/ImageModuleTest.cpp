// zuvctl image over the module's own pictures: each is drawn at the size the windows use,
// blended over the colour asked for where it is transparent and opaque where it is drawn
// (an "_OPAQUE" picture hides the colour everywhere), and the levels and the colour-blind
// family are told apart by what they show.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "tests/tools/Zuvctl.h"

namespace {

struct Drawn {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;

  uint32_t At(unsigned x, unsigned y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
  uint32_t Centre() const { return At(width / 2, height / 2); }
  // Pixels that differ from `other`'s.
  int Differences(const Drawn& other) const {
    int count = 0;
    for (size_t i = 0; i + 2 < rgb.size() && i + 2 < other.rgb.size(); i += 3) {
      count += rgb[i] != other.rgb[i] || rgb[i + 1] != other.rgb[i + 1] || rgb[i + 2] != other.rgb[i + 2] ? 1 : 0;
    }
    return count;
  }
};

class ImageModuleTest : public zuvtest::ProfileTest {
 protected:
  // Draws `name` with zuvctl over `over`; fails the test when the program does not.
  Drawn Draw(const std::string& name, const std::string& over, bool accessible = false) {
    const std::string out = profile_.dir() + "/drawn.png";
    std::vector<std::string> args = {"image", name, out, "--over", over};
    if (accessible) args.push_back("--accessible");
    zuvtest::ToolRun run = zuvtest::RunZuvctl(profile_.dir(), args);
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    Drawn drawn;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, out.c_str())) {
      ADD_FAILURE() << name << ": no PNG written";
      return drawn;
    }
    image.format = PNG_FORMAT_RGB;
    drawn.rgb.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, drawn.rgb.data(), 0, nullptr));
    drawn.width = image.width;
    drawn.height = image.height;
    return drawn;
  }
};

struct PictureCase {
  const char* name;
  unsigned size;
  bool opaque;  // hides the colour under it everywhere
};

TEST_F(ImageModuleTest, PicturesAreDrawnAtTheirSizeOverTheColourWhereTheyAreTransparent) {
  const PictureCase cases[] = {
      {"24_24_NEW_TRUSTED", 24, false},  {"24_24_NEW_DANGER", 24, false},
      {"24_24_NO_REP_AVAILABLE", 24, false}, {"24_24_SOFTWARE_NOT_IN_USE", 24, false},
      {"16_16_CAUTION", 16, false},      {"32_32_DANGER", 32, false},
      {"32_32_DANGER_OPAQUE", 32, true},
  };
  for (const PictureCase& c : cases) {
    Drawn black = Draw(c.name, "000000"), face = Draw(c.name, "f0f0f0");
    ASSERT_EQ(black.width, c.size) << c.name;
    ASSERT_EQ(black.height, c.size) << c.name;
    ASSERT_EQ(face.width, c.size) << c.name;
    // The picture itself covers its centre whatever lies under it.
    EXPECT_EQ(black.Centre(), face.Centre()) << c.name;
    EXPECT_NE(face.Centre(), 0xF0F0F0u) << c.name;
    if (c.opaque) {
      EXPECT_EQ(black.Differences(face), 0) << c.name;
    } else {
      // A round badge leaves its corners to the background; the blend's ">> 8" takes one
      // step off a channel's value even where the picture is fully transparent.
      EXPECT_EQ(black.At(0, 0), 0x000000u) << c.name;
      EXPECT_EQ(face.At(0, 0), 0xEFEFEFu) << c.name;
      EXPECT_EQ(face.At(c.size - 1, c.size - 1), 0xEFEFEFu) << c.name;
    }
  }
}

TEST_F(ImageModuleTest, LevelsAndTheColourBlindFamilyLookDifferent) {
  const char* const levels[] = {"24_24_NEW_TRUSTED", "24_24_NEW_DANGER", "24_24_NO_REP_AVAILABLE",
                                "24_24_SOFTWARE_NOT_IN_USE"};
  std::vector<Drawn> drawn;
  for (const char* name : levels) drawn.push_back(Draw(name, "f0f0f0"));
  for (size_t a = 0; a < drawn.size(); ++a) {
    for (size_t b = a + 1; b < drawn.size(); ++b) {
      EXPECT_GT(drawn[a].Differences(drawn[b]), 24 * 24 / 10) << levels[a] << " vs " << levels[b];
    }
  }
  // The colour-blind family draws the good and the dangerous level with shapes of their own.
  for (const char* name : {"24_24_NEW_TRUSTED", "24_24_NEW_DANGER"}) {
    EXPECT_GT(Draw(name, "f0f0f0", true).Differences(Draw(name, "f0f0f0")), 10) << name;
  }
}

}  // namespace
