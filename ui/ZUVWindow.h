// CZUVWindow: the rating window. A borderless popup under the toolbar button that shows the
// site's ratings per application, the confidence, the user's own ratings on sliders, links
// to the guide, the settings and the scorecard, up to three lines about the user, the
// server's message and a notice of a new version. It is not built from controls: it is the
// element tables of ZUVWindowElements.h, copied, filled from the toolbar and the cache at
// every paint, drawn by hand and hit-tested.
//
// Sections of the class, by source file:
//   - the object, creation, toggling and the window procedure (ZUVWindow.cpp);
//   - the content: the tables reset and filled from the toolbar, the cache and the settings,
//     and the layout (ZUVWindowContent.cpp);
//   - painting: the three draw passes and FitText (ZUVWindowPaint.cpp);
//   - the mouse: element look-up, hit tests, state walks, links and the sliders
//     (ZUVWindowMouse.cpp).
//
// Threads: everything runs on the thread of the browser window that owns the toolbar. The
// hovered element's id is one per process, shared by the rating windows of all toolbars.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/user32/Input.h"
#include "platform/user32/Window.h"
#include "ui/ZUVImage.h"
#include "ui/ZUVWindowBar.h"
#include "ui/ZUVWindowElements.h"

class CZUVWindow {
 public:
  static constexpr wchar_t kClassName[] = L"ZUVWindowClass";
  // Navigate's flag: open in a new tab.
  static constexpr int32_t kNavigateNewTab = 0x800;

  // `bar` must outlive the window; without one the window reports and does nothing.
  explicit CZUVWindow(IZUVWindowBar* bar);
  ~CZUVWindow();
  CZUVWindow(const CZUVWindow&) = delete;
  CZUVWindow& operator=(const CZUVWindow&) = delete;

  // --- Called by the toolbar (ZUVWindow.cpp) ---
  // Builds the window, hidden, owned by `parent` (the button window). True at once if it
  // exists.
  bool Create(HWND parent);
  void Destroy();
  // Shows the window under the button when hidden, hides it when shown.
  void Toggle();
  // Repaints the window when it is shown.
  void Update();

  HWND window() const { return window_; }
  bool IsShown() const;

  // --- Content (ZUVWindowContent.cpp) ---
  void UpdateAll();
  void ResetElements(bool keepFlags);
  void UpdateTarget();
  void UpdateContent();
  void UpdateMessage();
  void UpdateLayout();
  void UpdateData(const std::wstring& target);
  void UpdateRating(int32_t id, int32_t reputation);
  void UpdateConfidence(int32_t id, int32_t confidence);
  void UpdateTestimony(int32_t indicator, int32_t slider, int32_t word, int32_t comment,
                       int32_t reputation, int32_t testimony);
  // Ratings can be given: registered, a target, ratings loaded, online, enabled.
  bool CanTestify();

  // --- Painting (ZUVWindowPaint.cpp) ---
  void OnPaint();
  void DrawBlocks(HDC dc, HBITMAP bitmap, const RECT& client);
  void DrawLines(HDC dc);
  void DrawTexts(HDC dc);
  // Shortens `text` in the middle with "..." until it fits `rect` in the font of `dc`; texts
  // under 8 characters are left alone.
  bool FitText(HDC dc, const RECT& rect, std::wstring& text);

  // --- The mouse (ZUVWindowMouse.cpp) ---
  void OnMouseMove(WPARAM buttons, POINT point);
  void OnMouseDown(POINT point);
  void OnMouseUp(POINT point);
  // Sets (on) or clears `bits` on the group of `id`: the elements carrying any of `mask`
  // along the ring of links, or up the parents. True when anything changed.
  bool SetStatus(uint32_t bits, int32_t id, uint32_t mask, bool on);
  // The first clickable element of the group of `id` (hand cursor), else none (arrow).
  ZUVElement* SetLink(int32_t id);
  bool HitTest(POINT point, const ZUVElement& element);
  ZUVElement* GetElementAt(POINT point);
  // A click or drag on a slider's group rates the site; true when the point was handled.
  bool CheckForTestimony(POINT point, int32_t id);
  bool Testify(uint32_t application, int32_t slider, POINT point);
  // 0..100 from the point's place along the slider, -1 when ratings cannot be given.
  int32_t GetTestimonyFromPt(int32_t slider, POINT point);

  // --- Elements ---
  ZUVElement* GetElementById(int32_t id);
  ZUVBlockElement* GetBlock(int32_t id);
  ZUVTextElement* GetText(int32_t id);
  // The element's rectangle in client coordinates; false when it or a containing block is
  // hidden or missing.
  bool GetElementRect(const ZUVElement& element, RECT& rect);
  bool SetElemImage(int32_t id, ZUVElementState state, const std::wstring& picture);
  bool SetElemText(int32_t id, ZUVElementState state, const std::wstring& text);
  bool SetElemTextColor(int32_t id, ZUVElementState state, COLORREF color);

  // State for tests.
  const std::wstring& target() const { return target_; }
  int32_t pressed() const { return pressed_; }
  static int32_t hovered() { return hovered_.load(); }
  const RECT& clientRect() const { return client_; }

 private:
  static LRESULT StaticWndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
  LRESULT WndProc(uint32_t message, WPARAM wParam, LPARAM lParam);
  bool RegisterWindowClass();
  void Hide();
  void OnShown(bool shown);
  // The user lines of UpdateContent; false when it must end there.
  bool UpdateUserLines();
  void UpdateAccessible();
  void Repaint();
  // The cursor's position in client coordinates.
  POINT CursorPoint();

  // The id of the element under the mouse, 0 for none: one per process.
  static std::atomic<int32_t> hovered_;

  std::unordered_map<int32_t, ZUVElement*> ids_;  // look-up cache over the working tables
  std::wstring target_;
  IZUVWindowBar* bar_;
  CZUVImage image_;
  int32_t pressed_ = 0;
  HCURSOR arrow_ = nullptr;
  HCURSOR hand_ = nullptr;
  HWND window_ = nullptr;
  HWND parent_ = nullptr;
  // The working copies of the element tables; empty while the window does not exist.
  std::vector<ZUVBlockElement> blocks_;
  std::vector<ZUVLineElement> lines_;
  std::vector<ZUVTextElement> texts_;
  RECT client_;  // the client rectangle of the last paint
  bool hiding_ = false;  // inside the hide, whose capture release must not hide again
};
