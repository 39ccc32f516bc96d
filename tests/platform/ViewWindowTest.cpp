// The browser's windows one by one: a window of the browser's kind or of any other class is a
// real window, a child fills its parent, and the class, parent and thread are answered for it
// and refused for a handle that is no window.
#include <gtest/gtest.h>

#include "platform/ie/ViewWindow.h"
#include "platform/kernel/Process.h"

namespace {

TEST(ViewWindowTest, WindowsOfAnyClassAreRealAndChildrenFillTheirParent) {
  HWND view = zuv::ie::CreateBrowserWindow(zuv::ie::kContentViewClass, nullptr);
  ASSERT_TRUE(IsWindow(view));
  EXPECT_FALSE(IsWindowVisible(view)) << "a top-level window waits to be shown";
  HWND child = zuv::ie::CreateBrowserWindow(L"SomeAddOnClass", view);
  ASSERT_TRUE(IsWindow(child));
  RECT parentRect, childRect;
  ASSERT_TRUE(GetWindowRect(view, &parentRect));
  ASSERT_TRUE(GetWindowRect(child, &childRect));
  EXPECT_EQ(childRect.left, parentRect.left);
  EXPECT_EQ(childRect.right, parentRect.right);
  EXPECT_EQ(childRect.bottom, parentRect.bottom);

  std::wstring className;
  ASSERT_TRUE(zuv::ie::GetBrowserWindowClass(child, className));
  EXPECT_EQ(className, L"SomeAddOnClass");
  EXPECT_EQ(zuv::ie::GetBrowserWindowParent(child), view);
  EXPECT_EQ(zuv::ie::GetBrowserWindowThread(child), zuv::platform::CurrentThreadId());
  // A second window of the same class reuses it.
  HWND again = zuv::ie::CreateBrowserWindow(L"SomeAddOnClass", view);
  EXPECT_TRUE(IsWindow(again));

  HWND other = zuv::ie::CreateBrowserWindow(zuv::ie::kBandSiteClass, nullptr);
  // child now belongs to other, so it is destroyed along with other rather than with view below.
  ASSERT_TRUE(zuv::ie::SetBrowserWindowParent(child, other));
  EXPECT_EQ(zuv::ie::GetBrowserWindowParent(child), other);

  // Once both are destroyed child is gone, and each query on its stale handle fails: false for
  // class and parent, 0 for the thread.
  zuv::ie::DestroyBrowserWindow(view);
  zuv::ie::DestroyBrowserWindow(other);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(zuv::ie::GetBrowserWindowClass(child, className));
  EXPECT_FALSE(zuv::ie::SetBrowserWindowParent(child, view));
  EXPECT_EQ(zuv::ie::GetBrowserWindowThread(child), 0u);
  // With a dead parent creation fails even for a registered class, and for an unregistered one it
  // fails without registering the class as a side effect.
  EXPECT_EQ(zuv::ie::CreateBrowserWindow(L"SomeAddOnClass", child), nullptr) << "no parent to fill";
  EXPECT_EQ(zuv::ie::CreateBrowserWindow(L"NotYetRegistered", child), nullptr);
  WNDCLASSEXW cls;
  EXPECT_FALSE(GetClassInfoEx(nullptr, L"NotYetRegistered", &cls)) << "left for its owner to register";
}

TEST(ViewWindowTest, AFrameLaysOutItsWindowsAndShowsThePageOnlyInItsOwnWindows) {
  zuv::ie::BrowserWindows windows;
  // The frame spans 10,20 to 510,420 on screen; the view sits below the frame border, caption and
  // toolbar strip and stops one border above the frame's bottom, so its top is 20 + kFrameBorder +
  // kCaptionHeight + kStripHeight.
  ASSERT_TRUE(zuv::ie::CreateBrowserWindows(RECT{10, 20, 510, 420}, windows));
  std::wstring className;
  for (auto [window, expected] : {std::pair{windows.frame, zuv::ie::kFrameWindowClass},
                                  std::pair{windows.strip, zuv::ie::kToolbarStripClass},
                                  std::pair{windows.band, zuv::ie::kBandSiteClass},
                                  std::pair{windows.view, zuv::ie::kContentViewClass}}) {
    ASSERT_TRUE(zuv::ie::GetBrowserWindowClass(window, className));
    EXPECT_EQ(className, expected);
  }
  // The band is nested inside the frame, so walking up to the root reaches the frame.
  EXPECT_EQ(GetAncestor(windows.band, GA_ROOT), windows.frame);
  RECT view;
  ASSERT_TRUE(GetWindowRect(windows.view, &view));
  EXPECT_EQ(view.top, 20 + zuv::ie::kFrameBorder + zuv::ie::kCaptionHeight + zuv::ie::kStripHeight);
  EXPECT_EQ(view.bottom, 420 - zuv::ie::kFrameBorder);

  // A window that is no frame takes no page.
  for (HWND window : {windows.frame, windows.strip, windows.band, windows.view}) ValidateRect(window, nullptr);
  // All four update regions were just cleared, so any pending update comes from ShowPage itself;
  // given the view instead of the frame it leaves nothing to repaint.
  zuv::ie::ShowPage(windows.view, L"http://a.test/", L"A", L"text");
  EXPECT_FALSE(GetUpdateRect(windows.frame, nullptr, false));
  EXPECT_FALSE(GetUpdateRect(windows.view, nullptr, false));
  zuv::ie::ShowPage(windows.frame, L"http://a.test/", L"A", L"text");
  EXPECT_TRUE(GetUpdateRect(windows.view, nullptr, false)) << "a new page is painted";
  ValidateRect(windows.view, nullptr);
  // Showing the same URL, title and text again leaves the view validated.
  zuv::ie::ShowPage(windows.frame, L"http://a.test/", L"A", L"text");
  EXPECT_FALSE(GetUpdateRect(windows.view, nullptr, false)) << "the same page again is not";
  // Destroying the frame takes the view with it.
  zuv::ie::DestroyBrowserWindow(windows.frame);
  EXPECT_FALSE(IsWindow(windows.view));
}

}  // namespace
