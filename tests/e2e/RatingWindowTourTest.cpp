// The rating window in the stand-in browser against the reference service: a click on the
// button opens it under the button, a click on the Privacy slider 97 pixels right of its left
// edge rates the site 50, and the browser taking the focus closes the window and sends the
// rating to the service; a drag along a slider leaves the value of the release point.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/e2e/EndToEnd.h"
#include "cache/ZUVCache.h"
#include "ui/ZUVWindow.h"

namespace zuvtest {
namespace {

using RatingWindowTour = EndToEndTest;

bool ParseRect(const std::string& text, RECT& rect) {
  return std::sscanf(text.c_str(), "%d,%d,%d,%d", &rect.left, &rect.top, &rect.right, &rect.bottom) == 4;
}

// The last "windows" line of `className`; kind "none" when there is none.
const HostLine& WindowOf(const HostRun& run, const std::string& className) {
  static const HostLine none{"none", {}, ""};
  const HostLine* found = &none;
  for (const HostLine& line : run.lines) {
    if (line.kind == "window" && line["class"] == className) found = &line;
  }
  return *found;
}

std::string Point(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

TEST_F(RatingWindowTour, ASliderClickRatesTheSiteAndTheFocusSubmitsTheRating) {
  HostRun first = Browse("go http://suspicious.example/\nwait-idle\nwindows\n");
  RECT button;
  ASSERT_TRUE(ParseRect(WindowOf(first, "ZUVBarClass")["rect"], button)) << first.output;
  const HostLine& hidden = WindowOf(first, "ZUVWindowClass");
  EXPECT_EQ(hidden["visible"], "0") << first.output;

  // The window opens one pixel under the button; the Privacy slider runs from x 125 to 319,
  // y 228 to 244 of it.
  const int left = button.left, top = button.bottom + 1;
  HostRun run = Browse("go http://suspicious.example/\nwait-idle\nclick " + Point(button.left + 10, button.top + 10) +
                       "\nwait 200\nwindows\nclick " + Point(left + 125 + 97, top + 236) +
                       "\nwait 200\nfocus\nwait-idle\nwindows\nstatus\n");
  ASSERT_EQ(run.status, 0) << run.output;
  bool opened = false;
  for (const HostLine& line : run.lines) {
    RECT rect;
    if (line.kind == "window" && line["class"] == "ZUVWindowClass" && line["visible"] == "1" &&
        ParseRect(line["rect"], rect)) {
      opened = true;
      EXPECT_EQ(rect.left, left) << run.output;
      EXPECT_EQ(rect.top, top) << run.output;
      EXPECT_EQ(rect.right - rect.left, 328);
    }
  }
  EXPECT_TRUE(opened) << "the click on the button opened the window\n" << run.output;
  EXPECT_EQ(WindowOf(run, "ZUVWindowClass")["visible"], "0") << "the focus closed it\n" << run.output;
  EXPECT_NE(run.Last("http://suspicious.example/")["status"].find("BarHasTestimony"), std::string::npos)
      << run.output;

  bool submitted = false;
  for (const zuvserver::Testimony& t : server_->storage().AllTestimonies()) {
    submitted |= t.target == "suspicious.example" && t.application == 2 && t.value == 50;
  }
  EXPECT_TRUE(submitted) << "the service holds the rating 50 for application 2\n" << run.output;
}

// The drag starts 20 pixels into the Privacy slider (194 wide), passes values on its way, and
// is let go 155 pixels in: 155 * 100 / 194 rounds down to 79.
TEST_F(RatingWindowTour, ADragAlongASliderLeavesTheValueWhereTheButtonIsLetGo) {
  // This process keeps the shared cache, so it reads what the browser left in it.
  CZUVCache::Destroy();
  CZUVCache* cache = CZUVCache::GetInstance();
  ASSERT_NE(cache, nullptr);
  HostRun first = Browse("go http://malware.example/\nwait-idle\nwindows\n");
  RECT button;
  ASSERT_TRUE(ParseRect(WindowOf(first, "ZUVBarClass")["rect"], button)) << first.output;
  const int left = button.left + 125, y = button.bottom + 1 + 236;
  HostRun run = Browse("go http://malware.example/\nwait-idle\nclick " + Point(button.left + 10, button.top + 10) +
                       "\nwait 200\ndrag " + Point(left + 20, y) + " " + Point(left + 155, y) +
                       "\nwait 200\nwindows\nfocus\nwait-idle\nwindows\n");
  ASSERT_EQ(run.status, 0) << run.output;
  bool open = false;
  for (const HostLine& line : run.lines) open |= line.kind == "window" && line["class"] == "ZUVWindowClass" &&
                                                  line["visible"] == "1";
  EXPECT_TRUE(open) << "the window stayed open through the drag\n" << run.output;
  EXPECT_EQ(WindowOf(run, "ZUVWindowClass")["visible"], "0") << "the focus closed it\n" << run.output;
  CZUVCache::CacheNode record;
  ASSERT_TRUE(cache->Get(L"malware.example", record)) << run.output;
  EXPECT_EQ(record.testimony[2], 79) << run.output;
  bool submitted = false;
  for (const zuvserver::Testimony& t : server_->storage().AllTestimonies()) {
    submitted |= t.target == "malware.example" && t.application == 2 && t.value == 79;
  }
  EXPECT_TRUE(submitted) << "the service holds the dragged rating 79 for application 2\n" << run.output;
  CZUVCache::Destroy();
}

}  // namespace
}  // namespace zuvtest
