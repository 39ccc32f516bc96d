// The band with its own parts and the rating window under its button: a click on the button
// opens the window with the site's ratings and notices from the service; a click on a slider
// rates the site; the browser taking the focus closes the window, the rating goes to the
// pending store and from there to the service; closing the band destroys the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/Text.h"
#include "platform/user32/Compositor.h"
#include "platform/user32/Input.h"
#include "prefs/ZUVPrefs.h"
#include "tests/browser/BarFixture.h"
#include "ui/ZUVWindow.h"

namespace zuvtest {
namespace {

namespace zu = zuv::user32;

// The toolbar strip the band's button lives in, on the screen.
constexpr RECT kStrip = {200, 100, 240, 130};
constexpr wchar_t kStripClass[] = L"ZUVTestRatingStrip";
// The demo site with a critical message and three user lines; its privacy reputation is 40.
constexpr wchar_t kSite[] = L"suspicious.example";

class BarRatingWindowTest : public StripBarTest {
 protected:
  BarRatingWindowTest() : StripBarTest(kStripClass, kStrip) {}

  // A band with the parts of this build, sited in the strip, shown and registered.
  bool SiteWithOwnParts() {
    bar_ = ComPtr<CZUVBar>(new CZUVBar());
    if (FAILED(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())))) return false;
    bar_->ShowDW(true);
    return Pump([&] { return bar_->api()->IsReady() && bar_->api()->OutstandingRequests() == 0; });
  }

  // The rating window, found by its class; null when there is none.
  static HWND RatingWindow() {
    for (const zu::WindowInfo& info : zu::ListWindows()) {
      if (info.className == CZUVWindow::kClassName) return info.window;
    }
    return nullptr;
  }
  static void ClickAt(POINT screen) {
    zu::InjectMouseButton(screen, zu::MouseButton::Left, true);
    zu::DrainMessages();
    zu::InjectMouseButton(screen, zu::MouseButton::Left, false);
    zu::DrainMessages();
  }
  void ClickButton() { ClickAt(POINT{kStrip.left + 12, kStrip.top + 10}); }

  // The pending store's entries: testimonies text by entry.
  static std::vector<std::wstring> Pending() {
    std::vector<std::wstring> entries;
    CZUVPrefs list(ZUV_KEY_PENDING);
    std::wstring name;
    while (list.GetNext(name)) {
      std::wstring text;
      CZUVPrefs(ZUV_KEY_PENDING L"\\" + name).GetStr(L"testimonies", text);
      entries.push_back(text);
    }
    return entries;
  }

};

TEST_F(BarRatingWindowTest, AClickOnTheButtonOpensTheWindowWithTheSitesRatingsAndNotices) {
  ASSERT_TRUE(SiteWithOwnParts());
  HWND window = RatingWindow();
  ASSERT_NE(window, nullptr) << "made with the button";
  EXPECT_FALSE(IsWindowVisible(window));
  ASSERT_TRUE(Visit(std::wstring(L"http://") + kSite + L"/"));
  ASSERT_TRUE(WaitIdle());

  ClickButton();
  ASSERT_TRUE(IsWindowVisible(window));
  zu::DrainMessages();
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, kStrip.left) << "under the button";
  EXPECT_EQ(rect.top, kStrip.bottom + 1);
  // Rows, scorecard, three user lines with their notices, the message; no update notice.
  EXPECT_EQ(rect.bottom - rect.top, 624 - 36 - 17 * 2) << "one user line of the three has a notice";
  EXPECT_EQ(GetCapture(), window);
  if (const char* dir = std::getenv("ZUV_RATING_SHOTS")) {  // for a person to look at
    std::string error;
    EXPECT_TRUE(zu::WriteScreenPng(std::string(dir) + "/band-" + zuv::platform::WideToUtf8(kSite) + ".png", error));
  }

  ClickButton();  // the window holds the capture: a click outside it, on the button, closes it
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(BarRatingWindowTest, ARatingOnTheSliderReachesThePendingStoreAndTheService) {
  ASSERT_TRUE(SiteWithOwnParts());
  ASSERT_TRUE(Visit(std::wstring(L"http://") + kSite + L"/"));
  ASSERT_TRUE(WaitIdle());
  ClickButton();
  HWND window = RatingWindow();
  ASSERT_TRUE(window && IsWindowVisible(window));
  zu::DrainMessages();
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));

  // The Privacy slider runs from 125 to 319 across the window, 228 to 244 down it.
  ClickAt(POINT{rect.left + 125 + 97, rect.top + 236});
  EXPECT_EQ(Record(kSite).testimony[2], 50);
  EXPECT_EQ(Record(kSite).changed, 1u);
  EXPECT_TRUE(IsWindowVisible(window)) << "rating keeps the window open";
  EXPECT_NE(bar_->status() & BarHasTestimony, 0u) << "the toolbar updated";

  ASSERT_TRUE(zu::DriveFocus(strip_));  // the browser takes the focus
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(Record(kSite).changed, 0u) << "handed to the pending store";
  EXPECT_EQ(Pending(), std::vector<std::wstring>{L"testimony_2=50"});

  ASSERT_TRUE(WaitIdle());
  bool submitted = false;
  for (const zuvserver::Testimony& t : server_->storage().AllTestimonies()) {
    submitted |= t.target == "suspicious.example" && t.application == 2 && t.value == 50;
  }
  EXPECT_TRUE(submitted) << "the service stored the rating";
  EXPECT_TRUE(Pending().empty()) << "the confirmed entry is gone";
}

TEST_F(BarRatingWindowTest, ClosingTheBandDestroysTheWindow) {
  ASSERT_TRUE(SiteWithOwnParts());
  ASSERT_NE(RatingWindow(), nullptr);
  bar_->CloseDW(0);
  EXPECT_EQ(RatingWindow(), nullptr);
}

}  // namespace
}  // namespace zuvtest
