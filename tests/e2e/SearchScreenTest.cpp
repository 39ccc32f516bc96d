// Search results and warnings on the screen of the stand-in browser, against the reference
// service: unrated results get their icons once the link batch is answered, the pointer
// resting on an icon shows the popup after its delay, a click on an icon opens the site's
// scorecard in a new window, results in frames get theirs too; and a warned site shows the
// overlay over the content view until "Go to site" is clicked.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "foundation/ZUVFoundation.h"
#include "platform/user32/Window.h"
#include "tests/e2e/EndToEnd.h"
#include "tests/e2e/ResultIcons.h"

namespace zuvtest {
namespace {

using SearchScreenTest = EndToEndTest;

constexpr char kPopupClass[] = "ZUVPopupClass";
constexpr char kWarningClass[] = "ZUVWarningClass";
constexpr char kViewClass[] = "Shell DocObject View";
// The first page brings the service's search rules with the update check.
constexpr char kRulesFirst[] = "go http://example.org/\nwait-idle\n";

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top first

  bool Read(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    width = image.width;
    height = image.height;
    return true;
  }
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3]; }
};

// The windows of `className` in the listings of a run, in the order printed.
std::vector<const HostLine*> WindowsOf(const HostRun& run, const std::string& className) {
  std::vector<const HostLine*> lines;
  for (const HostLine& line : run.lines) {
    if (line.kind == "window" && line["class"] == className) lines.push_back(&line);
  }
  return lines;
}

// Each "windows" listing of a run: its lines, in the order printed.
std::vector<std::vector<const HostLine*>> Listings(const HostRun& run) {
  std::vector<std::vector<const HostLine*>> listings;
  bool inside = false;
  for (const HostLine& line : run.lines) {
    if (line.kind != "window") {
      inside = false;
      continue;
    }
    if (!inside) listings.emplace_back();
    inside = true;
    listings.back().push_back(&line);
  }
  return listings;
}

bool ParseRect(const std::string& text, RECT& rect) {
  return std::sscanf(text.c_str(), "%d,%d,%d,%d", &rect.left, &rect.top, &rect.right, &rect.bottom) == 4;
}

std::string Scorecard(const std::string& target) {
  std::wstring address;
  EXPECT_TRUE(ZUVLoadString(address, 115));
  return std::string(address.begin(), address.end()) + target;
}

TEST_F(SearchScreenTest, UnratedResultsGetTheirIconsFromTheLinkBatchAndFramedResultsGetTheirsToo) {
  HostRun run = Browse(std::string(kRulesFirst) +
                       "go http://localhost/search?q=nothing\nwait-idle\nhtml\n"
                       "go http://localhost/search?q=nothing&frames=1\nwait-idle\nhtml 0\nhtml 1\nquit\n");
  ASSERT_EQ(run.status, 0) << run.output;
  // Only example.org was known when the page came: the rest, the sites the service has no
  // rating for among them, were asked for in one batch; the framed page found them all known.
  EXPECT_EQ(server_->RequestCount("link"), 1u) << run.output;
  const std::string& out = run.output;
  const struct {
    const char* target;
    const char* picture;
  } icons[] = {
      {"example.com", "excellent"},   {"example.org", "excellent"},    {"malware.example", "verypoor"},
      {"unrated.example", "unknown"}, {"newcomer.example", "unknown"}, {"suspicious.example", "unsatisfactory"},
  };
  for (const auto& icon : icons) {
    // Direct and through the redirect, on the plain page and in one of the frames.
    EXPECT_EQ(Count(out, IconOf(icon.target, icon.picture)), 4u) << icon.target << "\n" << out;
  }
  size_t links = Count(out, std::regex("<a [^>]*zuvprocessed=\"[^\"]+\""));
  EXPECT_EQ(links, 32u) << "8 results, 2 links each, twice";
  EXPECT_EQ(Count(out, std::regex("<div zuvtarget=")), links);
}

TEST_F(SearchScreenTest, ThePointerRestingOnAnIconShowsThePopupAfterItsDelay) {
  // Long enough to see the popup still hidden right after the pointer comes to rest.
  SetSetting(L"popup_show_delay", 1500u);
  const std::string before = profile_.dir() + "/before.png", after = profile_.dir() + "/after.png";
  HostRun run = Browse(std::string(kRulesFirst) + "go http://localhost/search?q=malware\nwait-idle\n" +
                       "screenshot " + before + "\npage-hover [zuvtarget=malware.example] 300 400\nwindows\n" +
                       "wait 2500\nwait-idle\nwindows\nscreenshot " + after + "\nquit\n");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<const HostLine*> popups = WindowsOf(run, kPopupClass);
  ASSERT_EQ(popups.size(), 2u) << run.output;
  EXPECT_EQ((*popups[0])["visible"], "0") << "shown before its delay";
  EXPECT_EQ((*popups[1])["visible"], "1") << run.output;
  EXPECT_EQ((*popups[1])["enabled"], "0") << "it never takes the focus";
  RECT rect;
  ASSERT_TRUE(ParseRect((*popups[1])["rect"], rect));
  // Below and to the right of the pointer, which rests well above the bottom.
  EXPECT_EQ(rect.left, 320);
  EXPECT_EQ(rect.top, 420);
  // The popup's blue header, where the page was white.
  Picture was, is;
  ASSERT_TRUE(was.Read(before));
  ASSERT_TRUE(is.Read(after));
  const uint8_t* page = was.At(rect.left + 4, rect.top + 4);
  const uint8_t* header = is.At(rect.left + 4, rect.top + 4);
  EXPECT_GT(page[0], 240);
  EXPECT_GT(header[2], header[0] + 60) << int(header[0]) << "," << int(header[1]) << "," << int(header[2]);
}

TEST_F(SearchScreenTest, AClickOnAnIconOpensTheScorecardInANewWindowFromAFrameToo) {
  HostRun run = Browse(std::string(kRulesFirst) +
                       "go http://localhost/search?q=malware\nwait-idle\n"
                       "page-click [zuvtarget=malware.example]\nwait-idle\nstatus\n"
                       // An icon in the second frame of the framed variant.
                       "tab 1\ngo http://localhost/search?q=malware&frames=1\nwait-idle\n"
                       "page-click [zuvtarget=newcomer.example]\nwait-idle\nstatus\nquit\n");
  ASSERT_EQ(run.status, 0) << run.output;
  const HostLine& opened = run.Last(Scorecard("malware.example"));
  EXPECT_EQ(opened["window"], "2") << run.output;
  EXPECT_EQ(opened.kind, "status");
  EXPECT_EQ(run.Last("http://localhost/search?q=malware")["window"], "1");
  const HostLine& fromFrame = run.Last(Scorecard("newcomer.example"));
  EXPECT_EQ(fromFrame["window"], "3") << run.output;
  EXPECT_EQ(fromFrame.kind, "status");
}

// Where "Go to site" is drawn on the overlay of `shot`: the first line below the title whose
// middle holds the links' light blue (blended at 230 over the white page).
bool GoToSitePoint(const std::string& shot, const RECT& overlay, int& x, int& y) {
  Picture picture;
  if (!picture.Read(shot)) return false;
  const int height = overlay.bottom - overlay.top;
  const int picture_bottom = overlay.top + (height * 17 + 50) / 100 + 112 + 20;
  x = (overlay.left + overlay.right) / 2;
  for (int row = picture_bottom + 31; row < overlay.bottom; ++row) {
    for (int dx = -30; dx <= 30; ++dx) {
      const uint8_t* p = picture.At(x + dx, row);
      if (std::abs(p[0] - 181) >= 16 || std::abs(p[1] - 220) >= 16 || std::abs(p[2] - 232) >= 16) continue;
      y = row + 4;
      // Inside the link's hit rectangle below one to four rating rows, or drawn elsewhere.
      const int below = y - (picture_bottom + 31);
      for (int rows = 1; rows <= 4; ++rows) {
        if (below >= rows * 43 + 20 && below < rows * 43 + 40) return true;
      }
      return false;
    }
  }
  return false;
}

TEST_F(SearchScreenTest, AWarnedSiteIsCoveredUntilGoToSiteAndStaysOpenInThatWindowOnly) {
  const std::string shot = profile_.dir() + "/warned.png";
  HostRun first = Browse("go http://malware.example/\nwait-idle\nstatus\nwindows\nscreenshot " + shot + "\nquit\n");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.Last("http://malware.example/")["warning"], "warn") << first.output;
  std::vector<const HostLine*> overlays = WindowsOf(first, kWarningClass), views = WindowsOf(first, kViewClass);
  ASSERT_EQ(overlays.size(), 1u) << first.output;
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ((*overlays[0])["visible"], "1");
  EXPECT_EQ((*overlays[0])["alpha"], "230");
  EXPECT_EQ((*overlays[0])["rect"], (*views[0])["rect"]) << "exactly over the content view";
  RECT overlay;
  ASSERT_TRUE(ParseRect((*overlays[0])["rect"], overlay));
  int x = 0, y = 0;
  ASSERT_TRUE(GoToSitePoint(shot, overlay, x, y)) << "no link drawn on the overlay";

  // The same window layout again: a click on "Go to site" takes the overlay away; the host
  // stays open in this window and is covered in a new one.
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  HostRun second = Browse("go http://malware.example/\nwait-idle\nclick " + at + "\nwait-idle\nstatus\nwindows\n" +
                          "go http://malware.example/about\nwait-idle\nstatus\nwindows\n" +
                          "newtab http://malware.example/\nwait-idle\nstatus\nwindows\nquit\n");
  ASSERT_EQ(second.status, 0) << second.output;
  std::vector<std::vector<const HostLine*>> listings = Listings(second);
  ASSERT_EQ(listings.size(), 3u) << second.output;
  const size_t expected[] = {0, 0, 1};
  for (size_t i = 0; i < 3; ++i) {
    size_t shown = 0;
    for (const HostLine* line : listings[i]) {
      if ((*line)["class"] == kWarningClass && (*line)["visible"] == "1") ++shown;
    }
    EXPECT_EQ(shown, expected[i]) << "listing " << i << "\n" << second.output;
  }
  EXPECT_EQ(second.Last("http://malware.example/about")["warning"], "warn") << "still rated as before";
}

}  // namespace
}  // namespace zuvtest
