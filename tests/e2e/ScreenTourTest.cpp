// The add-on on the screen of the stand-in browser, against the reference service: the
// browser's windows with the band's button in the toolbar strip, the button's picture for a
// good, a poor and an unrated site (probed on screenshots against the picture `zuvctl image`
// draws over the button face), and the button's menu driving a refresh and the Enabled switch.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/BrowserWindow.h"
#include "platform/ie/ViewWindow.h"
#include "prefs/ZUVPrefs.h"
#include "tests/e2e/EndToEnd.h"
#include "tests/support/Child.h"

namespace zuvtest {
namespace {

using ScreenTourTest = EndToEndTest;

// The class name the host prints for the add-on's button window in its windows listings.
constexpr char kButtonClass[] = "ZUVBarClass";
constexpr char kButtonFace[] = "f0f0f0";  // COLOR_BTNFACE
// Mismatches reads the icon from a 24 by 24 square that starts 3 pixels in from the button's left
// edge and at its top edge.
constexpr int kIconLeft = 3, kIconSize = 24;

// A decoded PNG stored as packed 8-bit RGB: three bytes per pixel, with no padding between rows.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top first

  // Packs the pixel at (x, y) as 0xRRGGBB. Its bytes start at (y * width + x) * 3, so in a 24-wide
  // picture the pixel at x 2, y 1 starts at byte 78.
  uint32_t At(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
};

bool ReadPicture(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Choosing RGB after the header has been read makes libpng convert whatever the file stores into
  // three channels, so every picture compared has the same layout.
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE is the byte count of the whole image in that format; the row stride of 0 below
  // means rows packed with no padding, which matches At.
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return false;
  // Width and height are set only after a full read, so a failed read leaves them as they were.
  picture.width = image.width;
  picture.height = image.height;
  return true;
}

bool ParseRect(const std::string& text, RECT& rect) {
  return std::sscanf(text.c_str(), "%d,%d,%d,%d", &rect.left, &rect.top, &rect.right, &rect.bottom) == 4;
}

// The lines of one window class from a "windows" listing.
std::vector<const HostLine*> WindowsOf(const HostRun& run, const std::string& className) {
  // The pointers point into run.lines, so they stay valid only while that run lives and its lines
  // are not changed.
  std::vector<const HostLine*> lines;
  for (const HostLine& line : run.lines) {
    if (line.kind == "window" && line["class"] == className) lines.push_back(&line);
  }
  return lines;
}

// Where the button of the first browser window is, and a point inside its hit area (client
// x 4..27, y up to 24), from the browser's fixed layout.
RECT ButtonRect() {
  // Computed from the first frame's place and the host's fixed layout constants rather than read
  // from a listing, so tests can click and probe the button without listing windows first. The
  // windows test checks the listed band against this rect.
  RECT frame = zuv::host::BrowserWindow::FrameRect(1);
  int left = frame.left + zuv::ie::kFrameBorder + zuv::ie::kBandLeft;
  int top = frame.top + zuv::ie::kFrameBorder + zuv::ie::kCaptionHeight + zuv::ie::kBandTop;
  return RECT{left, top, left + zuv::ie::kBandWidth, top + zuv::ie::kBandHeight};
}

// Builds the click arguments: a point 15 pixels right of and 12 below the button's top-left
// corner, followed by the mouse button's name.
std::string ButtonPoint(const char* button) {
  RECT r = ButtonRect();
  return std::to_string(r.left + 15) + " " + std::to_string(r.top + 12) + " " + button;
}

class ScreenPicturesTest : public ScreenTourTest {
 protected:
  // Files written by these tests go in the run's profile folder.
  std::string Path(const std::string& name) const { return profile_.dir() + "/" + name; }

  // The picture `zuvctl image` draws for `icon` over the button face.
  Picture Expected(const std::string& icon) {
    std::string out;
    std::string path = Path(icon + ".png");
    // Runs zuvctl to render the icon, flattened over the button face colour, into a PNG in the
    // profile folder; its output is kept so it can be shown on failure.
    int status = RunCommand(std::string(ZUVCTL_PATH) + " image " + icon + " " + path + " --over " + kButtonFace +
                                " 2>&1",
                            out);
    // A failure here is recorded, but the picture is still returned, possibly empty, and the size
    // check in Mismatches then reports it as well.
    EXPECT_EQ(status, 0) << out;
    Picture picture;
    EXPECT_TRUE(ReadPicture(path, picture)) << path;
    return picture;
  }

  // Pixels of the icon area of the button on `shot` that differ from `expected` by more than
  // a rounding step in a channel.
  int Mismatches(const std::string& shot, const Picture& expected) {
    Picture screen;
    EXPECT_TRUE(ReadPicture(Path(shot), screen)) << shot;
    // The probe coordinates assume a 1280 by 1024 screenshot and a 24 by 24 icon. Anything else is
    // reported and returns -1, which fails both the equal-to-zero and the greater-than checks of
    // the callers.
    if (screen.width != 1280 || screen.height != 1024 || expected.width != kIconSize ||
        expected.height != kIconSize) {
      ADD_FAILURE() << shot << " is " << screen.width << "x" << screen.height;
      return -1;
    }
    RECT button = ButtonRect();
    int mismatches = 0;
    for (int y = 0; y < kIconSize; ++y) {
      for (int x = 0; x < kIconSize; ++x) {
        // Icon pixel (x, y) is read from the screen at (button.left + 3 + x, button.top + y), so
        // the icon's top-left pixel comes from (button.left + 3, button.top).
        uint32_t a = screen.At(button.left + kIconLeft + x, button.top + y), b = expected.At(x, y);
        // Shifts 0, 8 and 16 select blue, green and red. A pixel counts once as soon as any
        // channel differs by more than 2: 0xf0f0f0 against 0xf0f0f3 is a mismatch, against
        // 0xf2f0f0 it is not.
        for (int shift = 0; shift < 24; shift += 8) {
          if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2) {
            ++mismatches;
            break;
          }
        }
      }
    }
    return mismatches;
  }
};

TEST_F(ScreenTourTest, TheWindowsListShowsTheFrameItsStripTheBandsPlaceAndTheView) {
  HostRun run = Browse("go http://www.example.com/\nwait-idle\nnewtab http://example.org/\nwait-idle\nwindows\n");
  ASSERT_EQ(run.status, 0) << run.output;
  auto frames = WindowsOf(run, "IEFrame");
  ASSERT_EQ(frames.size(), 2u) << run.output;
  // The new window is on top, so it is listed first; each has a place of its own.
  for (int number : {2, 1}) {
    RECT frame = zuv::host::BrowserWindow::FrameRect(number);
    EXPECT_EQ((*frames[2 - number])["rect"], std::to_string(frame.left) + "," + std::to_string(frame.top) + "," +
                                                 std::to_string(frame.right) + "," + std::to_string(frame.bottom));
    EXPECT_EQ((*frames[2 - number])["visible"], "1");
    EXPECT_EQ((*frames[2 - number])["parent"], "-");
  }
  EXPECT_NE((*frames[0])["rect"], (*frames[1])["rect"]);

  auto strips = WindowsOf(run, "ReBarWindow32");
  auto bands = WindowsOf(run, "BandSite");
  auto views = WindowsOf(run, "Shell DocObject View");
  ASSERT_EQ(strips.size(), 2u) << run.output;
  ASSERT_EQ(bands.size(), 2u);
  ASSERT_EQ(views.size(), 2u);
  // Index 1 holds the first window's children. Its band must sit exactly where ButtonRect puts it,
  // since ButtonRect is computed from frame 1.
  EXPECT_EQ((*strips[1])["parent"], "IEFrame");
  EXPECT_EQ((*bands[1])["parent"], "ReBarWindow32");
  EXPECT_EQ((*views[1])["parent"], "IEFrame");
  EXPECT_EQ((*views[1])["visible"], "1");
  RECT band;
  ASSERT_TRUE(ParseRect((*bands[1])["rect"], band));
  RECT expected = ButtonRect();
  EXPECT_EQ(band.left, expected.left);
  EXPECT_EQ(band.top, expected.top);
  EXPECT_EQ(band.right, expected.right);
  EXPECT_EQ(band.bottom, expected.bottom);
}

TEST_F(ScreenTourTest, TheBandsButtonFillsItsPlaceInTheStrip) {
  HostRun run = Browse("go http://www.example.com/\nwait-idle\nwindows\n");
  ASSERT_EQ(run.status, 0) << run.output;
  auto bands = WindowsOf(run, "BandSite");
  auto buttons = WindowsOf(run, kButtonClass);
  ASSERT_EQ(bands.size(), 1u) << run.output;
  ASSERT_EQ(buttons.size(), 1u) << run.output;
  const HostLine& button = *buttons[0];
  EXPECT_EQ(button["parent"], "BandSite");
  // The button window covers its band's whole rect, and alpha 255 means it is drawn fully opaque.
  EXPECT_EQ(button["rect"], (*bands[0])["rect"]);
  EXPECT_EQ(button["visible"], "1");
  EXPECT_EQ(button["enabled"], "1");
  EXPECT_EQ(button["alpha"], "255");
}

TEST_F(ScreenPicturesTest, TheButtonShowsItsOwnPictureForAGoodAPoorAndAnUnratedSite) {
  // One screenshot is taken after each page has settled, named after its level so each can be
  // matched to its stop.
  HostRun run = Browse("go http://www.example.com/\nwait-idle\nstatus\nscreenshot " + Path("good.png") +
                       "\ngo http://malware.example/\nwait-idle\nstatus\nscreenshot " + Path("poor.png") +
                       "\ngo http://unrated.example/\nwait-idle\nstatus\nscreenshot " + Path("unrated.png") + "\n");
  ASSERT_EQ(run.status, 0) << run.output;
  struct Stop {
    const char* location;
    const char* shot;
    const char* icon;
  };
  const Stop stops[] = {{"http://www.example.com/", "good.png", "24_24_NEW_TRUSTED"},
                        {"http://malware.example/", "poor.png", "24_24_NEW_DANGER"},
                        {"http://unrated.example/", "unrated.png", "24_24_NO_REP_AVAILABLE"}};
  std::vector<Picture> pictures;
  for (const Stop& stop : stops) {
    EXPECT_EQ(run.Last(stop.location)["icon"], stop.icon) << run.output;
    pictures.push_back(Expected(stop.icon));
  }
  // Every screenshot is compared with every expected picture. On the diagonal the icon must match
  // within the tolerance; off it, more than 24 * 24 / 10 = 57 pixels (integer division) must
  // differ, so a wrong icon can't pass as a near match.
  for (size_t shot = 0; shot < std::size(stops); ++shot) {
    for (size_t picture = 0; picture < pictures.size(); ++picture) {
      int mismatches = Mismatches(stops[shot].shot, pictures[picture]);
      if (shot == picture) {
        EXPECT_EQ(mismatches, 0) << stops[shot].shot << " shows " << stops[picture].icon;
      } else {
        // Each site's picture differs from the others in a good part of the icon.
        EXPECT_GT(mismatches, kIconSize * kIconSize / 10) << stops[shot].shot << " vs " << stops[picture].icon;
      }
    }
  }
}

TEST_F(ScreenPicturesTest, TheMenusRefreshAsksAgainAndEnabledOffShowsTheSwitchedOffPicture) {
  // Each menu line sets what the next right click on the button chooses from its menu; none closes
  // the menu without a choice.
  HostRun run = Browse("go http://www.example.com/\nwait-idle\n"
                       "menu 1\nclick " + ButtonPoint("right") + "\nwait-idle\nstatus\n"
                       "menu none\nclick " + ButtonPoint("right") + "\nwait-idle\n"
                       "menu 6\nclick " + ButtonPoint("right") + "\nwait-idle\nstatus\nscreenshot " +
                       Path("off.png") + "\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Queries(), 2u) << "Refresh sends the query again; a cancelled menu does nothing";
  // Only the two status commands print status lines: the first comes after the first menu choice,
  // the second after the last.
  std::vector<const HostLine*> statuses;
  for (const HostLine& line : run.lines) {
    if (line.kind == "status") statuses.push_back(&line);
  }
  ASSERT_EQ(statuses.size(), 2u) << run.output;
  EXPECT_EQ((*statuses[0])["icon"], "24_24_NEW_TRUSTED");
  EXPECT_EQ((*statuses[1])["status"], "BarDisabled");
  EXPECT_EQ((*statuses[1])["icon"], "24_24_SOFTWARE_NOT_IN_USE");
  EXPECT_EQ(Mismatches("off.png", Expected("24_24_SOFTWARE_NOT_IN_USE")), 0);
  // Starting from 1 makes sure the expected 0 comes from the stored preference and not from the
  // initial value.
  uint32_t enabled = 1;
  EXPECT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).GetInt(L"enabled", enabled));
  EXPECT_EQ(enabled, 0u);
}


TEST_F(ScreenTourTest, AMiddleClickOnTheButtonOpensTheSitesScorecardInANewWindow) {
  HostRun run = Browse("go http://www.example.com/\nwait-idle\nclick " + ButtonPoint("middle") + "\nwait-idle\n");
  ASSERT_EQ(run.status, 0) << run.output;
  // The scorecard's status line must show window 2 and an address naming example.com, without the
  // www of the visited host; the visited page stays in window 1.
  const HostLine& scorecard = run.Last("http://www.zuv.example/scorecard/");
  EXPECT_EQ(scorecard["window"], "2") << run.output;
  EXPECT_EQ(scorecard["location"], "http://www.zuv.example/scorecard/example.com");
  EXPECT_EQ(run.Last("http://www.example.com/")["window"], "1");
}

}  // namespace
}  // namespace zuvtest
