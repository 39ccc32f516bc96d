// CZUVPopup: the small window of ratings that opens next to the pointer when it rests on a
// search result's rating icon: a logo strip, then per shown application its name, a rating
// picture and a confidence picture. It opens after the show delay, closes after the hide
// delay once the pointer has left it (or after a watchdog's ten seconds when the page lost
// the pointer's way out), and never takes the focus: it is a disabled window, so a click
// reaches it only as the WM_SETCURSOR that announces the button, and opens the target's
// scorecard in a new tab.
//
// Threads: one popup per band, on the browser window's thread; timers arrive as its window's
// messages. Nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/user32/Window.h"
#include "page/ZUVSearchPopup.h"
#include "prefs/ZUVPrefsCache.h"
#include "ui/ZUVImage.h"
#include "ui/ZUVOverlayBand.h"

// The search annotator shows it (Show, Hide(true)) through IZUVSearchPopup; the band hides it
// at once (Hide(false)) on navigation and window-state changes.
class CZUVPopup final : public IZUVSearchPopup {
 public:
  static constexpr wchar_t kClassName[] = L"ZUVPopupClass";
  static constexpr UINT_PTR kShowTimer = 322;
  static constexpr UINT_PTR kHideTimer = 323;
  static constexpr UINT_PTR kWatchdogTimer = 324;
  static constexpr uint32_t kWatchdogMs = 10000;
  static constexpr uint32_t kDefaultShowDelay = 200;
  static constexpr uint32_t kDefaultHideDelay = 1000;
  static constexpr int kWidth = 132;
  static constexpr int kLogoHeight = 21;
  static constexpr int kRowHeight = 52;
  static constexpr int kBottom = 2;
  // From the pointer to the popup's corner, each way.
  static constexpr int kOffset = 20;
  static constexpr int32_t kNewTab = 0x800;

  // `bar` owns the popup (through its annotator) and outlives it.
  explicit CZUVPopup(IZUVOverlayBand* bar);
  ~CZUVPopup() override;
  CZUVPopup(const CZUVPopup&) = delete;
  CZUVPopup& operator=(const CZUVPopup&) = delete;

  void Show(const std::wstring& target, int32_t x, int32_t y) override;
  void Hide(bool delayed) override;
  bool Create();
  void Destroy();

  // For tests and the browser's window lists.
  HWND window() const { return window_; }
  int height() const { return height_; }
  bool hidePending() const { return hidePending_; }
  const std::wstring& target() const { return target_; }
  const std::wstring& logo() const { return logo_; }
  bool shown(int application) const { return applications_[application].shown; }
  const std::wstring& ratingPicture(int application) const { return applications_[application].rating; }
  const std::wstring& confidencePicture(int application) const { return applications_[application].confidence; }

  // The pictures for a reputation and a confidence (levels of the rating scale).
  static std::wstring RatingPicture(int32_t reputation, bool accessible);
  static std::wstring ConfidencePicture(int32_t confidence);

 private:
  struct Application {
    bool shown = false;
    std::wstring rating;
    std::wstring confidence;
  };

  static LRESULT WndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
  bool Register();
  // Chooses the rows and the pictures for `record`, and the height.
  void Choose(const CZUVCache::CacheNode& record);
  // Where the popup goes for a pointer at (x, y); false when there is no room.
  bool Place(int32_t x, int32_t y, POINT& corner);
  uint32_t Delay(const wchar_t* name, uint32_t fallback);
  bool PointerOver() const;
  void OnTimer(UINT_PTR id);
  void OnSetCursor(uint32_t mouseMessage);
  void OnPaint();

  bool hidePending_ = false;
  std::wstring target_;
  std::wstring logo_;
  IZUVOverlayBand* bar_;
  CZUVImage image_;
  CZUVPrefsCacheT<3000> prefs_;
  HCURSOR hand_ = nullptr;
  HWND window_ = nullptr;
  HWND browser_ = nullptr;
  int height_ = 75;
  std::array<Application, ZUVApplicationCount> applications_;
};
