// CZUVWarning: the dark, nearly opaque overlay laid exactly over the browser's content view
// when a site deserves a warning. It shows the "WARNING" picture, a title line with the
// host, one row per application that warned, and three links: go to the site anyway, add it
// to the user's whitelist, view its details on the service's web site.
//
// Sections, by source file:
//   - life, the window, following the content view by subclassing it and the browser
//     window, the warned-hosts map (ZUVWarning.cpp);
//   - painting with its size rules, the pointer and the links (ZUVWarningPaint.cpp).
//
// Threads: one overlay per band, on the browser window's thread; the subclass procedure runs
// inside the browser's own message handling for its windows. Nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/user32/Window.h"
#include "ui/ZUVImage.h"
#include "ui/ZUVOverlayBand.h"

class CZUVWarning {
 public:
  static constexpr wchar_t kClassName[] = L"ZUVWarningClass";
  // The browser's windows that are followed carry these properties: the previous window
  // procedure, and the overlay that follows them.
  static constexpr wchar_t kProcProperty[] = L"ZUVWarningProc";
  static constexpr wchar_t kOverlayProperty[] = L"ZUVWarning";
  static constexpr wchar_t kContentViewClass[] = L"Shell DocObject View";
  static constexpr wchar_t kWarningPicture[] = L"WARNING";
  static constexpr uint8_t kAlpha = 230;
  // The narrowest content that is drawn beyond the black area and the picture.
  static constexpr int kNarrowest = 356;
  static constexpr double kPictureTop = 0.17;
  static constexpr int kTitleHeight = 31;
  static constexpr int kRowHeight = 43;
  static constexpr int32_t kWhitelistTestimony = 70;

  enum ElementId : int { GoToSite = 1, AddToWhitelist = 2, ViewDetails = 3 };

  // One link of the overlay; `hit` is where it was drawn last (empty when it was not).
  struct Element {
    int id;
    uint32_t stringId;
    COLORREF colour;
    int top;     // from the current line
    int bottom;  // from the current line; also the line advance
    RECT hit;
  };

  // `bar` owns the overlay and outlives it.
  explicit CZUVWarning(IZUVOverlayBand* bar);
  ~CZUVWarning();
  CZUVWarning(const CZUVWarning&) = delete;
  CZUVWarning& operator=(const CZUVWarning&) = delete;

  // Creates the window if needed and lays it over the content view.
  void Show();
  void Hide();
  void Restore();
  void Destroy();
  bool Create();
  // Takes the band's host and its ratings again and follows the content view; false when the
  // host was dismissed or there is no content view.
  bool Update();
  // Non-zero when the user dismissed the warning for `host` in this window.
  int Warned(const std::wstring& host);

  bool SubClassWindow(HWND window);
  bool UnSubClassWindow(HWND window);

  // For tests and the browser's window lists.
  HWND window() const { return window_; }
  HWND contentView() const { return view_; }
  const std::vector<Element>& elements() const { return elements_; }
  bool shown(int application) const { return applications_[application].shown; }
  const std::wstring& label(int application) const { return applications_[application].label; }
  const std::wstring& picture(int application) const { return applications_[application].image; }
  // Without the layered-window function the overlay is an opaque black window (tests).
  void ForgetLayeredFunctionForTesting() { setLayered_ = nullptr; }

 private:
  using SetLayeredFn = bool (*)(HWND, COLORREF, uint8_t, uint32_t);

  struct Application {
    bool shown = false;
    std::wstring image;
    std::wstring label;
  };

  enum FontIndex { FontRating, FontTitle, FontTitleBold, FontLink, FontCount };

  static LRESULT WndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
  static LRESULT SubClassProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
  bool Register();
  bool CreateResources();
  HWND FindContentView() const;
  void UpdateApplications();
  void Unfollow(HWND window);

  // Painting (ZUVWarningPaint.cpp); `y` is the current line, grown by each step.
  void OnPaint();
  void DrawTitle(HDC dc, int width, int height, int& y);
  void DrawRatings(HDC dc, HBITMAP bitmap, int width, int height, int& y);
  void DrawElements(HDC dc, int width, int height, int& y);
  void OnMouseMove(POINT position);
  void OnClick(POINT position);
  const Element* ElementAt(POINT position) const;

  std::map<std::wstring, int> warned_;
  IZUVOverlayBand* bar_;
  CZUVImage image_;
  std::wstring host_;
  std::array<Application, ZUVApplicationCount> applications_;
  std::vector<Element> elements_;
  SIZE warningSize_;
  HCURSOR arrow_ = nullptr;
  HCURSOR hand_ = nullptr;
  std::array<HFONT, FontCount> fonts_{};
  SetLayeredFn setLayered_ = nullptr;
  HWND window_ = nullptr;
  HWND browser_ = nullptr;
  HWND view_ = nullptr;
};
