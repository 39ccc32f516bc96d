// The search popup: its window, the show, hide and watchdog timers, where it goes beside the
// pointer, the pictures it chooses, its painting and the click that opens the scorecard.
#include "ui/ZUVPopup.h"

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Errors.h"
#include "platform/user32/Input.h"
#include "platform/user32/SystemMetrics.h"
#include "ui/ZUVBufferedPaint.h"

namespace {

using CacheNode = CZUVCache::CacheNode;

// One popup row: the application's index into applications_ and into the record's arrays, and the
// string resource of its label.
struct Row {
  int application;
  uint32_t label;
};
// The applications the popup can show, with their labels; the first is always shown.
constexpr Row kRows[] = {{0, 150}, {1, 151}, {2, 152}, {4, 153}};

// CS_GLOBALCLASS registers the class for the whole process, which lets Register look it up with a
// null instance.
constexpr uint32_t kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
// A disabled popup: it takes neither the focus nor ordinary mouse input.
constexpr uint32_t kWindowStyle = WS_POPUP | WS_DISABLED;
// The string resource holding the scorecard address; on a click the target is appended to it.
constexpr uint32_t kScorecard = 115;

constexpr COLORREF kFrameColour = RGB(158, 158, 162);
constexpr COLORREF kLabelColour = RGB(135, 135, 135);
constexpr COLORREF kSeparatorColour = RGB(244, 244, 244);

// Where a row's pieces sit, from the row's top.
constexpr RECT kLabel{11, 2, 131, 17};
// These are offsets from a row's top: the rating picture is kRatingSize square, the confidence
// picture is kConfidenceSize, and the separator line is kSeparator pixels down.
constexpr POINT kRating{12, 18};
constexpr int kRatingSize = 28;
constexpr POINT kConfidence{49, 22};
constexpr SIZE kConfidenceSize{51, 18};
constexpr int kSeparator = 50;
// The logo's rectangle in window coordinates, 130 x 20.
constexpr RECT kLogo{1, 1, 131, 21};

// Only records with query or link status carry ratings; Show displays nothing for any other
// record.
bool HasRatings(const CacheNode& record) {
  return record.status == CZUVCache::StatusQuery || record.status == CZUVCache::StatusLink;
}

}  // namespace

CZUVPopup::CZUVPopup(IZUVOverlayBand* bar) : bar_(bar) {
  // The band is required: Choose, Place and OnSetCursor call it without checking.
  ZUV_ASSERT(bar_, L"CZUVPopup::CZUVPopup");
  ZUV_TRACE(L"CZUVPopup::CZUVPopup()\n");
}

CZUVPopup::~CZUVPopup() {
  ZUV_TRACE(L"CZUVPopup::~CZUVPopup()\n");
  // Destroy releases the window, so no message can reach a deleted popup through GWLP_USERDATA.
  Destroy();
}

// Picks the rating picture by bands of 20: reputation 45 is under 60 and gives 28_28_CAUTION, or
// ACC_28_28_CAUTION in accessible mode. A reputation of 80 and up gives TRUSTED, and a negative
// one gives NO_REP_AVAILABLE.
std::wstring CZUVPopup::RatingPicture(int32_t reputation, bool accessible) {
  const wchar_t* kind = L"28_28_TRUSTED";
  if (reputation < 0) {
    kind = L"28_28_NO_REP_AVAILABLE";
  } else if (reputation < 20) {
    kind = L"28_28_DANGER";
  } else if (reputation < 40) {
    kind = L"28_28_NOT_SAFE";
  } else if (reputation < 60) {
    kind = L"28_28_CAUTION";
  } else if (reputation < 80) {
    kind = L"28_28_ALRIGHT";
  }
  return (accessible ? L"ACC_" : L"") + std::wstring(kind);
}

// Picks the confidence level from the uneven bounds 6, 12, 23, 34 and 45: a confidence of 30 gives
// CONFIDENCE_3, and 45 and up gives CONFIDENCE_5.
std::wstring CZUVPopup::ConfidencePicture(int32_t confidence) {
  int level = 5;
  if (confidence < 6) {
    level = 0;
  } else if (confidence < 12) {
    level = 1;
  } else if (confidence < 23) {
    level = 2;
  } else if (confidence < 34) {
    level = 3;
  } else if (confidence < 45) {
    level = 4;
  }
  return ZUVFormat(L"CONFIDENCE_%i", level);
}

// Creates the window once, owned by the browser's window. It fails without a browser window, the
// hand cursor or the class, and succeeds at once if the window already exists.
bool CZUVPopup::Create() {
  try {
    ZUV_TRACE(L"CZUVPopup::Create()\n");
    if (window_) return true;
    browser_ = bar_ ? bar_->GetBrowserWindow() : nullptr;
    if (!browser_) return false;
    hand_ = LoadCursor(nullptr, IDC_HAND);
    if (!hand_) {
      ZUV_TRACE(L"CZUVPopup::Create: LoadCursor failed with %u\n", zuv::platform::GetLastError());
      return false;
    }
    if (!Register()) {
      ZUV_TRACE(L"CZUVPopup::Create: RegisterClass failed with %u\n", zuv::platform::GetLastError());
      return false;
    }
    window_ = CreateWindowEx(0, kClassName, L"", kWindowStyle, 0, 0, kWidth, height_, browser_, nullptr, nullptr,
                             nullptr);
    if (!window_) {
      ZUV_TRACE(L"CZUVPopup::Create: CreateWindowEx failed with %u\n", zuv::platform::GetLastError());
      Destroy();
      return false;
    }
    // The user data is set after creation, so messages sent while the window was being created
    // reach DefWindowProc through WndProc's null check.
    SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVPopup::Create", false)
}

bool CZUVPopup::Register() {
  WNDCLASSW cls;
  // The class may already be registered by an earlier popup, and registering it again would fail.
  if (GetClassInfo(nullptr, kClassName, &cls)) return true;
  cls.style = kClassStyle;
  bool shadow = false;
  // The drop shadow follows the system's setting at the moment the class is registered.
  if (SystemParametersInfo(SPI_GETDROPSHADOW, 0, &shadow, 0) && shadow) cls.style |= CS_DROPSHADOW;
  cls.lpfnWndProc = &CZUVPopup::WndProc;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  cls.lpszClassName = kClassName;
  return RegisterClass(&cls) != 0;
}

void CZUVPopup::Destroy() {
  try {
    ZUV_TRACE(L"CZUVPopup::Destroy()\n");
    if (window_) {
      HWND window = window_;
      // window_ is cleared and the user data zeroed before DestroyWindow, so messages sent during
      // destruction go to DefWindowProc and a later Create starts afresh.
      window_ = nullptr;
      if (IsWindowVisible(window)) ShowWindow(window, SW_HIDE);
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
    browser_ = nullptr;
    hidePending_ = false;
  }
  ZUV_CATCH_ALL_VOID(L"CZUVPopup::Destroy")
}

void CZUVPopup::Show(const std::wstring& target, int32_t x, int32_t y) {
  try {
    ZUV_TRACE(L"CZUVPopup::Show()\n");
    if (!Create()) return;
    // The same target on a visible popup leaves its timers and contents as they are.
    if (IsWindowVisible(window_) && target == target_) return;
    target_ = target;
    CZUVCache* cache = CZUVCache::GetInstance();
    CacheNode record;
    // A target that is not in the cache, or has no ratings, shows nothing, though target_ already
    // names it.
    if (!cache || !cache->Get(target, record) || !HasRatings(record)) return;
    Choose(record);
    POINT corner;
    if (!Place(x, y, corner)) return;
    // The window is hidden before it is moved and resized; it reappears only when the show timer
    // fires, after popup_show_delay or kDefaultShowDelay.
    ShowWindow(window_, SW_HIDE);
    SetWindowPos(window_, nullptr, corner.x, corner.y, kWidth, height_, SWP_NOACTIVATE | SWP_NOZORDER);
    // A new show cancels any pending delayed hide.
    KillTimer(window_, kHideTimer);
    hidePending_ = false;
    SetTimer(window_, kShowTimer, Delay(L"popup_show_delay", kDefaultShowDelay), nullptr);
    // The watchdog hides the popup later even if no Hide arrives, unless the pointer rests on it.
    SetTimer(window_, kWatchdogTimer, kWatchdogMs, nullptr);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVPopup::Show")
}

void CZUVPopup::Choose(const CacheNode& record) {
  const bool accessible = bar_->IsAccessible();
  logo_ = accessible ? L"ACC_POPUP_LOGO" : L"POPUP_LOGO";
  height_ = kLogoHeight;
  for (const Row& row : kRows) {
    Application& application = applications_[row.application];
    bool shown = true;
    if (row.application != 0) {
      // Rows other than application 0 depend on the profile's show_application_N setting, where N
      // is the application index.
      shown = prefs_.GetBool(ZUVFormat(L"show_application_%i", row.application), shown) && shown;
    }
    application.shown = shown;
    if (!shown) continue;
    height_ += kRowHeight;
    // The pictures are chosen here from the record's values at that index, so painting needs no
    // cache lookup.
    application.rating = RatingPicture(record.reputation[row.application], accessible);
    application.confidence = ConfidencePicture(record.confidence[row.application]);
  }
  // The height comes to logo + shown rows x kRowHeight + kBottom, the size that Create and Show
  // give the window.
  height_ += kBottom;
}

bool CZUVPopup::Place(int32_t x, int32_t y, POINT& corner) {
  // The corner starts kOffset below and to the right of the pointer, in screen coordinates like
  // the browser's rectangle.
  corner = POINT{x + kOffset, y + kOffset};
  RECT browser;
  if (!bar_->GetBrowserRect(browser)) return false;
  // The browser's scroll bars may sit along its bottom and right edges.
  if (corner.y + height_ > browser.bottom - 2 * GetSystemMetrics(SM_CYHSCROLL)) {
    // A popup that would sit too low is flipped above the pointer; if that crosses the browser's
    // top, it is not shown.
    corner.y = y - height_ - kOffset;
    if (corner.y < browser.top) return false;
  }
  const int right = browser.right - 2 * GetSystemMetrics(SM_CXVSCROLL);
  // A popup that would sit too far right is pushed left to end at that margin; if that crosses the
  // browser's left edge, it is not shown.
  if (corner.x + kWidth > right) {
    corner.x = right - kWidth;
    if (corner.x < browser.left) return false;
  }
  return true;
}

// Reads a millisecond delay from the profile setting name, or uses fallback when the setting
// cannot be read.
uint32_t CZUVPopup::Delay(const wchar_t* name, uint32_t fallback) {
  uint32_t value = fallback;
  return prefs_.GetInt(name, value) ? value : fallback;
}

void CZUVPopup::Hide(bool delayed) {
  try {
    ZUV_TRACE(L"CZUVPopup::Hide()\n");
    if (!window_) return;
    // A pending show is cancelled even while the popup is still hidden.
    KillTimer(window_, kShowTimer);
    if (!IsWindowVisible(window_)) return;
    if (!delayed) {
      KillTimer(window_, kHideTimer);
      KillTimer(window_, kWatchdogTimer);
      ShowWindow(window_, SW_HIDE);
      hidePending_ = false;
    } else if (!hidePending_) {
      SetTimer(window_, kHideTimer, Delay(L"popup_hide_delay", kDefaultHideDelay), nullptr);
      hidePending_ = true;
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVPopup::Hide")
}

bool CZUVPopup::PointerOver() const {
  POINT pointer;
  RECT rect;
  // A popup that is absent or hidden, or whose rectangle or pointer position cannot be read,
  // counts as not under the pointer.
  if (!window_ || !IsWindowVisible(window_) || !GetCursorPos(&pointer) || !GetWindowRect(window_, &rect)) return false;
  return pointer.x >= rect.left && pointer.x < rect.right && pointer.y >= rect.top && pointer.y < rect.bottom;
}

void CZUVPopup::OnTimer(UINT_PTR id) {
  if (id == kShowTimer) {
    // The show timer fires once: it stops itself and shows the window without activating it, so
    // the page keeps the focus.
    KillTimer(window_, kShowTimer);
    ShowWindow(window_, SW_SHOWNA);
    return;
  }
  // The hide timer and the watchdog: the pointer resting on the popup keeps it open.
  if (PointerOver()) return;
  // While the pointer is over the popup the timer is left running, so it checks again at each tick
  // until the pointer has left.
  KillTimer(window_, id);
  Hide(false);
}

void CZUVPopup::OnSetCursor(uint32_t mouseMessage) {
  // Every WM_SETCURSOR shows the hand; one whose mouse message is a press also hides the popup and
  // opens the scorecard for target_ through Navigate with kNewTab.
  SetCursor(hand_);
  // Odd mouse messages press a button (or release the right one); a move is even.
  if ((mouseMessage & 1) == 0) return;
  Hide(false);
  std::wstring url;
  if (!target_.empty() && ZUVLoadString(url, kScorecard)) bar_->Navigate(url + target_, kNewTab);
}

void CZUVPopup::OnPaint() {
  ZUV_TRACE(L"CZUVPopup::OnPaint()\n");
  CZUVBufferedPaint paint(window_);
  // The font, brush and pen are made for each paint and deleted at the end on every path; the font
  // and pen are selected back out first.
  HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
  HBRUSH frame = CreateSolidBrush(kFrameColour);
  HPEN separator = CreatePen(PS_SOLID, 1, kSeparatorColour);
  if (paint.ready() && font && frame && separator) {
    HDC dc = paint.dc();
    HBITMAP bitmap = paint.bitmap();
    const int width = paint.width(), height = paint.height();
    HGDIOBJ oldFont = SelectObject(dc, font);
    HGDIOBJ oldPen = SelectObject(dc, separator);
    SetBkMode(dc, TRANSPARENT);
    // The whole bitmap is whitened, so WM_ERASEBKGND needs no erase.
    BitBlt(dc, 0, 0, width, height, nullptr, 0, 0, WHITENESS);
    FrameRect(dc, &paint.client(), frame);
    // A picture that fails to draw is reported, but painting goes on.
    if (!image_.DrawPNGFromResource(dc, bitmap, kLogo.left, kLogo.top, kLogo.right - kLogo.left,
                                    kLogo.bottom - kLogo.top, width, height, logo_)) {
      CZUVError::ReportError(L"DrawPNGFromResource", L"CZUVPopup::OnPaint", ZUV_WFILE, __LINE__);
    }
    SetTextColor(dc, kLabelColour);
    int y = kLogoHeight;
    for (const Row& row : kRows) {
      const Application& application = applications_[row.application];
      if (!application.shown) continue;
      std::wstring label;
      ZUVLoadString(label, row.label);
      RECT rect{kLabel.left, y + kLabel.top, kLabel.right, y + kLabel.bottom};
      DrawText(dc, label.c_str(), static_cast<int>(label.size()), &rect, DT_SINGLELINE | DT_NOPREFIX);
      // If the rating picture fails, the confidence picture is not tried, and one report covers
      // both.
      if (!image_.DrawPNGFromResource(dc, bitmap, kRating.x, y + kRating.y, kRatingSize, kRatingSize, width, height,
                                      application.rating) ||
          !image_.DrawPNGFromResource(dc, bitmap, kConfidence.x, y + kConfidence.y, kConfidenceSize.cx,
                                      kConfidenceSize.cy, width, height, application.confidence)) {
        CZUVError::ReportError(L"DrawPNGFromResource", L"CZUVPopup::OnPaint", ZUV_WFILE, __LINE__);
      }
      // A separator goes under a row only when the end of the next row, 2 x kRowHeight below this
      // row's top, still lies above the window's bottom.
      if (y + 2 * kRowHeight < height) {
        MoveToEx(dc, 6, y + kSeparator, nullptr);
        LineTo(dc, 126, y + kSeparator);
      }
      y += kRowHeight;
    }
    // The off-screen drawing is copied to the window in one piece before the objects are
    // deselected.
    paint.Show();
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
  }
  if (separator) DeleteObject(separator);
  if (frame) DeleteObject(frame);
  if (font) DeleteObject(font);
}

LRESULT CZUVPopup::WndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  try {
    // The popup is found through the window's user data; it is null before Create sets it and
    // after Destroy clears it, so those messages go to DefWindowProc.
    auto* popup = reinterpret_cast<CZUVPopup*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (popup) {
      switch (message) {
        case WM_PAINT:
          popup->OnPaint();
          return 0;
        case WM_ERASEBKGND:
          // Nonzero tells the system the background is handled, since OnPaint fills every pixel.
          return 1;
        case WM_SETCURSOR:
          popup->OnSetCursor(HIWORD(static_cast<uintptr_t>(lParam)));
          return 1;
        case WM_TIMER:
          // Only this popup's three timers are handled; any other id is ignored.
          if (wParam != kShowTimer && wParam != kHideTimer && wParam != kWatchdogTimer) return 0;
          popup->OnTimer(wParam);
          return 0;
        default:
          break;
      }
    }
    return DefWindowProc(window, message, wParam, lParam);
  } catch (...) {
    CZUVError::ReportError(L"0", L"CZUVPopup::WndProc", ZUV_WFILE, __LINE__);
    return DefWindowProc(window, message, wParam, lParam);
  }
}
