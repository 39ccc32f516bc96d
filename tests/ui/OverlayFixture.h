// The overlay's and the popup's tests' fixture: a fresh profile and shared cache, a
// browser-like window (a frame with a tool strip and the content view "Shell DocObject
// View", which paints a page of grey text lines) on the virtual screen, and a band double
// that answers what the windows ask and records what they asked for.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "platform/gdi32/Surface.h"
#include "platform/registry/Registry.h"
#include "platform/user32/Compositor.h"
#include "platform/user32/Input.h"
#include "platform/user32/Window.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Profile.h"
#include "tests/support/Tracing.h"
#include "ui/ZUVOverlayBand.h"

inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace zuvtest {

inline constexpr wchar_t kFrameClass[] = L"TestBrowserFrame";
inline constexpr wchar_t kStripClass[] = L"TestToolStrip";
inline constexpr wchar_t kViewClass[] = L"Shell DocObject View";

// A band whose answers a test sets. GetWarningType follows the default policy's shape for
// level 39: the user's own testimony at or below it warns (2), a higher one silences; else
// a reputation at or below it warns (1).
class BandDouble : public IZUVOverlayBand {
 public:
  HWND browser = nullptr;
  std::wstring host;
  bool accessible = false;
  bool navigateSucceeds = true;
  std::vector<std::pair<std::wstring, int32_t>> navigations;
  std::vector<std::wstring> testimoniesFor;

  HWND GetBrowserWindow() override { return browser; }
  bool GetBrowserRect(RECT& rect) override { return browser && GetWindowRect(browser, &rect); }
  std::wstring GetCurrentHost() override { return host; }
  bool IsAccessible() override { return accessible; }
  int GetWarningType(const CZUVCache::CacheNode& record, int application, int byWhom) override {
    constexpr int32_t kLevel = 39;
    int32_t testimony = record.testimony[application];
    if (testimony > kLevel) return 0;
    if (testimony >= 0) return byWhom ? 2 : 1;
    int32_t reputation = record.reputation[application];
    return reputation >= 0 && reputation <= kLevel ? 1 : 0;
  }
  bool UpdateTestimonies(const std::wstring& target) override {
    testimoniesFor.push_back(target);
    return true;
  }
  bool Navigate(const std::wstring& url, int32_t flags) override {
    navigations.emplace_back(url, flags);
    return navigateSucceeds;
  }
};

// What the content view shows: a white page with lines of grey "text" and a blue heading,
// so a screenshot shows the page faintly through the overlay.
inline LRESULT PageProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProc(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  BitBlt(dc, 0, 0, client.right, client.bottom, nullptr, 0, 0, WHITENESS);
  HBRUSH heading = CreateSolidBrush(RGB(40, 80, 200));
  HBRUSH text = CreateSolidBrush(RGB(150, 150, 150));
  RECT title{30, 24, 420, 44};
  FillRect(dc, &title, heading);
  for (int y = 70; y + 10 < client.bottom; y += 24) {
    RECT line{30, y, client.right - 30 - (y * 37) % 200, y + 10};
    FillRect(dc, &line, text);
  }
  DeleteObject(heading);
  DeleteObject(text);
  EndPaint(window, &paint);
  return 0;
}

inline void RegisterTestClass(const wchar_t* name, WNDPROC proc, int background) {
  WNDCLASSW cls;
  if (GetClassInfo(nullptr, name, &cls)) return;
  cls = WNDCLASSW{};
  cls.lpfnWndProc = proc;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(background + 1));
  cls.lpszClassName = name;
  ASSERT_NE(RegisterClass(&cls), 0);
}

class OverlayTest : public TracingTest {
 protected:
  static constexpr RECT kFrame{100, 80, 1124, 860};  // 1024 x 780
  static constexpr int kStripHeight = 80;

  void SetUp() override {
    CZUVCache::Destroy();  // the next GetInstance maps this profile's block
    zuv::user32::ResetInputState();
    zuv::user32::DrainMessages();
    RegisterTestClass(kFrameClass, &DefWindowProc, COLOR_BTNFACE);
    RegisterTestClass(kStripClass, &DefWindowProc, COLOR_BTNSHADOW);
    RegisterTestClass(kViewClass, &PageProc, COLOR_WINDOW);
    frame_ = CreateWindowEx(0, kFrameClass, L"", WS_OVERLAPPED, kFrame.left, kFrame.top, kFrame.right - kFrame.left,
                            kFrame.bottom - kFrame.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    strip_ = CreateWindowEx(0, kStripClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, kFrame.right - kFrame.left,
                            kStripHeight, frame_, nullptr, nullptr, nullptr);
    view_ = MakeView(frame_, kStripHeight, true);
    ShowWindow(frame_, SW_SHOWNA);
    zuv::user32::DrainMessages();
    band_.browser = frame_;
    band_.host = L"bad.example";
  }

  void TearDown() override {
    if (IsWindow(frame_)) DestroyWindow(frame_);
    zuv::user32::DrainMessages();
    zuv::user32::ResetInputState();
    CZUVCache::Destroy();
  }

  // A content view below `parent`, from `top` to the parent's bottom.
  HWND MakeView(HWND parent, int top, bool visible) {
    RECT client;
    GetClientRect(parent, &client);
    return CreateWindowEx(0, kViewClass, L"", WS_CHILD | (visible ? WS_VISIBLE : 0), 0, top, client.right,
                          client.bottom - top, parent, nullptr, nullptr, nullptr);
  }

  static CZUVCache& Cache() { return *CZUVCache::GetInstance(); }

  // A record with the given reputations and testimonies (-1 or left out: none), confidence 50
  // everywhere.
  static void Rate(const std::wstring& target, std::vector<int32_t> reputation,
                   uint32_t status = CZUVCache::StatusQuery, std::vector<int32_t> testimony = {}) {
    int32_t rep[ZUVApplicationCount], conf[ZUVApplicationCount], own[ZUVApplicationCount],
        zero[ZUVApplicationCount];
    for (int i = 0; i < ZUVApplicationCount; ++i) {
      rep[i] = i < static_cast<int>(reputation.size()) ? reputation[i] : -1;
      conf[i] = 50;
      own[i] = i < static_cast<int>(testimony.size()) ? testimony[i] : -1;
      zero[i] = 0;
    }
    Cache().Create(target);
    ASSERT_TRUE(Cache().SetData(target, rep, conf, own, zero, zero, status));
  }

  static void SetSetting(const wchar_t* name, uint32_t value) {
    zuv::platform::RegKey key;
    ASSERT_EQ(key.Create(zuv::platform::Hive::CurrentUser, ZUV_KEY_MAIN), 0u);
    ASSERT_EQ(key.SetDWORD(name, value), 0u);
  }

  // Runs the window's thread until everything ready has been handled.
  static void Settle() { zuv::user32::DrainMessages(); }

  // True when `trace` holds each of `lines` (parts of lines), in this order.
  static bool InOrder(const std::string& trace, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      at = trace.find(line, at);
      if (at == std::string::npos) {
        ADD_FAILURE() << "missing in order: " << line << "\n" << trace;
        return false;
      }
      at += line.size();
    }
    return true;
  }

  static RECT Rect(HWND window) {
    RECT rect;
    EXPECT_TRUE(GetWindowRect(window, &rect));
    return rect;
  }

  // The window's own picture, opaque, in its client coordinates.
  static std::shared_ptr<zuv::gdi::Surface> Picture(HWND window) {
    Settle();
    return zuv::user32::ComposeWindow(window);
  }

  BandDouble band_;
  HWND frame_ = nullptr;
  HWND strip_ = nullptr;
  HWND view_ = nullptr;
};

}  // namespace zuvtest
