// The band as the warning overlay and the search popup see it: the browser window, and the
// user's testimonies from "Add to my whitelist" handed on to the pending store; and the band
// with the parts this build has, showing both windows over a browser on the virtual screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "browser/ZUVBarOverlayBand.h"
#include "foundation/ZUVFoundation.h"
#include "platform/mshtml/Mshtml.h"
#include "platform/user32/Compositor.h"
#include "platform/user32/Input.h"
#include "prefs/ZUVPrefs.h"
#include "tests/browser/BarFixture.h"
#include "tests/support/PendingStore.h"
#include "ui/ZUVPopup.h"
#include "ui/ZUVWarning.h"

namespace zuvtest {
namespace {

class BarOverlayBandTest : public BarTest {};

TEST_F(BarOverlayBandTest, WhitelistTestimoniesReachThePendingStoreOnce) {
  // Recording parts and a browser without a window; only the cache and the pending store are in
  // play.
  ASSERT_TRUE(SiteBand());
  CZUVBarOverlayBand band(bar_.get());
  const std::wstring host = L"bad.example";
  // Without a cache record there is nothing to read testimonies from.
  EXPECT_FALSE(band.UpdateTestimonies(host)) << "no record";

  // A fresh record has no changed testimonies, so the call succeeds and queues nothing.
  PutRecord(host, CZUVCache::StatusQuery, 10, 50);
  EXPECT_TRUE(band.UpdateTestimonies(host)) << "nothing changed, nothing to hand on";
  EXPECT_TRUE(PendingEntries().empty());

  // What the overlay does for two shown applications.
  ASSERT_TRUE(Cache().SetTestimony(host, 70, 0));
  // Applications 0 and 2 both get 70, as if the user had rated two of them.
  ASSERT_TRUE(Cache().SetTestimony(host, 70, 2));
  ASSERT_TRUE(band.UpdateTestimonies(host));
  auto entries = PendingEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(PendingValue(entries[0], L"target"), host);
  // One entry per target, its testimonies joined as "testimony_<application>=<value>" with "&".
  EXPECT_EQ(PendingValue(entries[0], L"testimonies"), L"testimony_0=70&testimony_2=70");
  // Once handed on, the record's changed mark is cleared, which is why a second call queues
  // nothing.
  EXPECT_EQ(Record(host).changed, 0u);
  EXPECT_TRUE(band.UpdateTestimonies(host));
  EXPECT_EQ(PendingEntries().size(), 1u) << "handed on once";
}

TEST_F(BarOverlayBandTest, AnswersFromTheBandAndItsBrowser) {
  ASSERT_TRUE(SiteBand());
  CZUVBarOverlayBand band(bar_.get());
  // The browser double has no window: the windows over the page are not made.
  EXPECT_EQ(band.GetBrowserWindow(), nullptr);
  RECT rect;
  EXPECT_FALSE(band.GetBrowserRect(rect));
  // The high-contrast setting starts off.
  EXPECT_FALSE(band.IsAccessible());
  // The user's high-contrast setting reaches the windows with the next status update.
  SetBool(L"accessible", true);
  // Without this, the band would keep reading its cached settings and miss the new value.
  SettleSettings();
  // The visit brings the status update that carries the setting to the windows.
  ASSERT_TRUE(Visit(L"http://rated.example/"));
  EXPECT_TRUE(band.IsAccessible());
  // Only the host: no scheme, no path.
  EXPECT_EQ(band.GetCurrentHost(), L"rated.example");
}

// The band with the parts this build has, sited in a browser whose window and content view
// are windows on the virtual screen.
class BarOverlayWindowsTest : public BarOverlayBandTest {
 protected:
  void SetUp() override {
    BarOverlayBandTest::SetUp();
    // Registers the frame and content-view classes once per process; RegisterClass fails for a
    // class that already exists, so the check must come first.
    for (const wchar_t* name : {L"TestBrowserFrame", CZUVWarning::kContentViewClass}) {
      WNDCLASSW cls;
      if (GetClassInfo(nullptr, name, &cls)) continue;
      // Clears what GetClassInfo may have written before the fields are filled in.
      cls = WNDCLASSW{};
      cls.lpfnWndProc = &DefWindowProc;
      cls.lpszClassName = name;
      ASSERT_NE(RegisterClass(&cls), 0);
    }
    frame_ = CreateWindowEx(0, L"TestBrowserFrame", L"", WS_OVERLAPPED, 50, 40, 900, 700, nullptr, nullptr, nullptr,
                            nullptr);
    // A child placed below a 60-pixel top strip, filling the rest of the 700-pixel frame (640
    // high).
    view_ = CreateWindowEx(0, CZUVWarning::kContentViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 60, 900, 640, frame_,
                           nullptr, nullptr, nullptr);
    // Shown without activation, so the test's focus stays where it is.
    ShowWindow(frame_, SW_SHOWNA);
    // Unlike the base test's browser, this one has a window, so the overlay and popup can be
    // placed over it.
    browser_->hwnd = frame_;
  }
  void TearDown() override {
    // The icons' handlers hold their elements (and the module) until the page is left.
    if (page_) zuv::mshtml::TearDownDocument(page_.get());
    // The band is closed before its browser window goes away.
    if (bar_) bar_->CloseDW(0);
    // Destroying the frame destroys its child view too.
    DestroyWindow(frame_);
    BarOverlayBandTest::TearDown();
  }
  // The overlay's window when one is visible.
  static HWND VisibleOverlay() {
    // Returns the first visible window of the overlay's class; a hidden overlay counts as none.
    for (const auto& info : zuv::user32::ListWindows()) {
      if (info.className == CZUVWarning::kClassName && info.visible) return info.window;
    }
    return nullptr;
  }

  HWND frame_ = nullptr;
  HWND view_ = nullptr;
  ComPtr<IHTMLDocument2> page_;
};

TEST_F(BarOverlayWindowsTest, TheWarningCoversTheContentViewAndGoesWithTabSwitchesAndNavigation) {
  // Built with the parts this build has, not recording ones, so real windows are created.
  bar_ = ComPtr<CZUVBar>(new CZUVBar());
  ASSERT_EQ(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())), S_OK);
  // Waits until the client is registered and has no request out.
  ASSERT_TRUE(Pump([&] { return bar_->api()->IsReady() && bar_->api()->OutstandingRequests() == 0; }));
  ASSERT_TRUE(Visit(L"http://malware.example/"));
  ASSERT_TRUE(WaitIdle());
  // Visiting the page brings up the overlay.
  HWND overlay = VisibleOverlay();
  ASSERT_NE(overlay, nullptr);
  // The overlay must match the content view's screen rectangle edge for edge.
  RECT covered, view;
  GetWindowRect(overlay, &covered);
  GetWindowRect(view_, &view);
  EXPECT_EQ(covered.left, view.left);
  EXPECT_EQ(covered.top, view.top);
  EXPECT_EQ(covered.right, view.right);
  EXPECT_EQ(covered.bottom, view.bottom);

  constexpr int32_t kBoth = OLECMDIDF_WINDOWSTATE_USERVISIBLE | OLECMDIDF_WINDOWSTATE_ENABLED;
  // The arguments are the state flags and then the mask of valid flags: both bits are declared
  // valid, and neither is set.
  browser_->Fire(DISPID_WINDOWSTATECHANGED, {VARIANT(0), VARIANT(kBoth)});
  EXPECT_EQ(VisibleOverlay(), nullptr) << "another tab in front";
  // Both bits set: the same overlay window is shown again, not a new one.
  browser_->Fire(DISPID_WINDOWSTATECHANGED, {VARIANT(kBoth), VARIANT(kBoth)});
  EXPECT_EQ(VisibleOverlay(), overlay) << "back";

  // A top-level navigation, because the frame is the browser itself; the band lets it go ahead.
  ASSERT_TRUE(BeforeNavigate(static_cast<IWebBrowser2*>(browser_.get()), L"http://example.com/"));
  EXPECT_EQ(VisibleOverlay(), nullptr) << "hidden before the next page";
}

TEST_F(BarOverlayWindowsTest, ThePointerOnASearchIconOpensThePopupWhoseClickOpensTheScorecard) {
  {
    // A search rule for the eng.example search page; the URL is a regular expression, and the
    // style carries the placeholders the band fills for each icon.
    CZUVPrefs rule(ZUV_KEY_SEARCH L"\\eng");
    rule.SetStr(L"url", L"^http://eng\\.example/search\\?");
    rule.SetStr(L"style", L"div[ATTR=\"NAME\"] { background: url(IMAGE); }");
  }
  // A short popup delay, so the Pump below does not wait long.
  SetInt(L"popup_show_delay", 10);
  // A cached rating for the page's one link, so that link gets an icon.
  PutRecord(L"example.org", CZUVCache::StatusQuery, 80, 40);
  bar_ = ComPtr<CZUVBar>(new CZUVBar());
  ASSERT_EQ(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())), S_OK);
  ASSERT_TRUE(Pump([&] { return bar_->api()->IsReady() && bar_->api()->OutstandingRequests() == 0; }));
  const std::wstring url = L"http://eng.example/search?q=x";
  // The page holds only an <a>, so any div found later was added by the band.
  ASSERT_EQ(zuv::mshtml::ParseDocument("<html><body><a href='http://example.org/'>org</a></body></html>", url, page_),
            S_OK);
  // Handed out by get_Document when the visit completes.
  browser_->document = ComPtr<IDispatch>(page_.get());
  ASSERT_TRUE(Visit(url));
  ASSERT_TRUE(WaitIdle());

  ComPtr<IHTMLDocument3> d3;
  ComPtr<IHTMLElementCollection> divs;
  ComPtr<IDispatch> item;
  ComPtr<IHTMLElement> icon;
  ASSERT_TRUE(SUCCEEDED(ComPtr<IUnknown>(page_.get()).As(d3)) &&
              SUCCEEDED(d3->getElementsByTagName(L"div", divs.Receive())) && divs &&
              SUCCEEDED(divs->item(0, item.Receive())) && SUCCEEDED(item.As(icon)));
  // The popup's expected position below is 20 pixels right of and below this pointer position
  // (300,200 to 320,220).
  ASSERT_EQ(zuv::mshtml::MoveMouse(icon.get(), 300, 200), S_OK);
  HWND popup = nullptr;
  ASSERT_TRUE(Pump([&] {
    for (const auto& info : zuv::user32::ListWindows()) {
      if (info.className == CZUVPopup::kClassName && info.visible) popup = info.window;
    }
    return popup != nullptr;
  }));
  RECT rect;
  GetWindowRect(popup, &rect);
  EXPECT_EQ(rect.left, 320);
  EXPECT_EQ(rect.top, 220);
  // The popup is owned by the browser's frame window.
  EXPECT_EQ(GetWindow(popup, GW_OWNER), frame_);

  // A single press inside the popup, with no release, is enough to act on it.
  zuv::user32::InjectMouseButton(POINT{rect.left + 60, rect.top + 40}, zuv::user32::MouseButton::Left, true);
  zuv::user32::DrainMessages();
  EXPECT_FALSE(IsWindowVisible(popup));
  std::wstring scorecard;
  // The scorecard address is built from this resource string followed by the host.
  ASSERT_TRUE(ZUVLoadString(scorecard, 115));
  ASSERT_FALSE(browser_->navigations.empty());
  EXPECT_EQ(browser_->navigations.back().url, scorecard + L"example.org");
  EXPECT_EQ(browser_->navigations.back().flags, 0x800);
}

}  // namespace
}  // namespace zuvtest
