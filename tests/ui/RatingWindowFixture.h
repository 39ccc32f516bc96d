// The rating window on the virtual screen with a toolbar double: a browser window, the
// button window the rating window opens under, a fresh profile, and a site with ratings in
// the shared cache. The double records what the window asked of its toolbar.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "platform/gdi32/Surface.h"
#include "platform/user32/Compositor.h"
#include "platform/user32/Input.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Window.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Profile.h"
#include "ui/ZUVWindow.h"

namespace zuvtest {

class FakeWindowBar : public IZUVWindowBar {
 public:
  std::wstring host;
  uint32_t status = 0;
  std::wstring description = L"Loading ratings…";
  ZUVServerMessage message;
  std::vector<ZUVUserInfo> users;
  RECT browser{0, 0, 1280, 1024};
  bool browserKnown = true;
  bool navigateResult = true;

  std::vector<std::wstring> navigations;
  std::vector<std::wstring> testimonies;  // hosts handed to UpdateTestimonies
  std::vector<uint32_t> reasons;          // UpdateBar
  int enabled = 0;                        // SetEnabled(true) calls

  std::wstring GetCurrentHost() override { return host; }
  uint32_t GetStatus() override { return status; }
  std::wstring GetDescription() override { return description; }
  ZUVServerMessage GetServerMessage() override { return message; }
  bool GetUserInfo(size_t& position, ZUVUserInfo& info) override {
    if (position >= users.size()) return false;
    info = users[position++];
    return true;
  }
  bool GetBrowserRect(RECT& rect) override {
    rect = browser;
    return browserKnown;
  }
  bool Navigate(const std::wstring& url, int32_t flags) override {
    navigations.push_back(url + L" " + std::to_wstring(flags));
    return navigateResult;
  }
  bool UpdateTestimonies(const std::wstring& target) override {
    testimonies.push_back(target);
    return true;
  }
  bool UpdateBar(uint32_t reason) override {
    reasons.push_back(reason);
    return true;
  }
  bool SetEnabled(bool value) override {
    if (value) ++enabled;
    return true;
  }
};

inline constexpr wchar_t kHostClass[] = L"RatingTestHostClass";

// Ratings per application 0..5; -1 for none.
struct SiteRatings {
  int32_t reputation[6] = {-1, -1, -1, -1, -1, -1};
  int32_t confidence[6] = {-1, -1, -1, -1, -1, -1};
  int32_t testimony[6] = {-1, -1, -1, -1, -1, -1};
};

class RatingWindowTest : public ::testing::Test {
 protected:
  // The button sits at (100, 40) on the screen, 32 x 24, in a browser window at (0, 0).
  static constexpr RECT kButton{100, 40, 132, 64};

  void SetUp() override {
    zuv::user32::ResetInputState();
    zuv::user32::DrainMessages();
    WNDCLASSEXW cls;
    if (!GetClassInfoEx(nullptr, kHostClass, &cls)) {
      cls = WNDCLASSEXW{};
      cls.lpfnWndProc = &DefWindowProc;
      cls.lpszClassName = kHostClass;
      ASSERT_NE(RegisterClassEx(&cls), 0);
    }
    browserWindow_ = CreateWindowEx(0, kHostClass, L"", WS_POPUP, 0, 0, 1000, 700, nullptr, nullptr, nullptr,
                                    nullptr);
    ASSERT_NE(browserWindow_, nullptr);
    ShowWindow(browserWindow_, SW_SHOWNA);
    button_ = CreateWindowEx(0, kHostClass, L"", WS_CHILD | WS_VISIBLE, kButton.left, kButton.top,
                             kButton.right - kButton.left, kButton.bottom - kButton.top, browserWindow_, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(button_, nullptr);
    bar_.host = Target();
    ASSERT_TRUE(window_.Create(button_));
  }

  void TearDown() override {
    window_.Destroy();
    if (IsWindow(browserWindow_)) DestroyWindow(browserWindow_);
    zuv::user32::DrainMessages();
    zuv::user32::ResetInputState();
  }

  // A target of this test's own, so tests sharing a process share no record.
  static std::wstring Target() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name;
    for (const char* c = info->name(); *c; ++c) {
      name += std::isalnum(static_cast<unsigned char>(*c)) ? static_cast<wchar_t>(std::tolower(*c)) : L'-';
    }
    return name.substr(0, 40) + L".rating.example";
  }

  void StoreRatings(const SiteRatings& ratings) {
    CZUVCache* cache = CZUVCache::GetInstance();
    ASSERT_NE(cache, nullptr);
    CZUVCache::CacheNode record;
    record.Reset();
    if (!cache->Get(bar_.host, record)) {
      ASSERT_TRUE(cache->Create(bar_.host));
    }
    const int32_t none[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(cache->SetData(bar_.host, ratings.reputation, ratings.confidence, ratings.testimony, none, none,
                               CZUVCache::StatusQuery));
  }

  CZUVCache::CacheNode Record() {
    CZUVCache::CacheNode record;
    record.Reset();
    CZUVCache::GetInstance()->Get(bar_.host, record);
    return record;
  }

  void SetPref(const std::wstring& name, bool value) { ASSERT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).SetBool(name, value)); }

  // Opens the window under the button and lets it paint.
  void Open() {
    window_.Toggle();
    ASSERT_TRUE(window_.IsShown());
    Paint();
  }
  void Paint() {
    InvalidateRect(window_.window(), nullptr, false);
    zuv::user32::DrainMessages();
  }
  // A point of the window's client area on the screen.
  POINT Screen(POINT client) {
    ClientToScreen(window_.window(), &client);
    return client;
  }
  void MoveTo(POINT client) {
    zuv::user32::InjectMouseMove(Screen(client));
    zuv::user32::DrainMessages();
  }
  void Click(POINT client) {
    zuv::user32::InjectMouseButton(Screen(client), zuv::user32::MouseButton::Left, true);
    zuv::user32::DrainMessages();
    zuv::user32::InjectMouseButton(Screen(client), zuv::user32::MouseButton::Left, false);
    zuv::user32::DrainMessages();
  }
  RECT Rect(int32_t id) {
    RECT rect{};
    ZUVElement* element = window_.GetElementById(id);
    EXPECT_NE(element, nullptr) << id;
    if (element) {
      EXPECT_TRUE(window_.GetElementRect(*element, rect)) << id;
    }
    return rect;
  }
  POINT Centre(int32_t id) {
    RECT r = Rect(id);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  std::wstring TextOf(int32_t id, ZUVElementState state = StateNormal) {
    ZUVTextElement* text = window_.GetText(id);
    return text ? text->states[state].text : L"(none)";
  }
  bool Visible(int32_t id) {
    ZUVElement* element = window_.GetElementById(id);
    RECT rect;
    return element && window_.GetElementRect(*element, rect);
  }
  int32_t Height() {
    RECT rect;
    GetWindowRect(window_.window(), &rect);
    return rect.bottom - rect.top;
  }
  // The window as the screen shows it.
  std::shared_ptr<zuv::gdi::Surface> Shot() { return zuv::user32::ComposeWindow(window_.window()); }
  // Writes the screen to $ZUV_RATING_SHOTS/<name>.png, and the window alone beside it, when that folder is given (for a
  // person to look at; tests leave no files otherwise).
  void MaybeWriteScreen(const std::string& name) {
    const char* dir = std::getenv("ZUV_RATING_SHOTS");
    if (!dir) return;
    std::string error;
    EXPECT_TRUE(zuv::user32::WriteScreenPng(std::string(dir) + "/" + name + ".png", error)) << error;
    EXPECT_TRUE(zuv::user32::WriteWindowPng(window_.window(), std::string(dir) + "/" + name + "-window.png", error))
        << error;
  }

  ScopedProfile profile_;
  FakeWindowBar bar_;
  CZUVWindow window_{&bar_};
  HWND browserWindow_ = nullptr;
  HWND button_ = nullptr;
};

}  // namespace zuvtest
