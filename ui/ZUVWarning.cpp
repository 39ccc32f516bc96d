// The warning overlay's life: its window and resources, laying it over the browser's
// content view and following that view by subclassing it and the browser window, and the
// hosts the user dismissed. Painting and the links are in ZUVWarningPaint.cpp.
#include "ui/ZUVWarning.h"

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Errors.h"
#include "platform/user32/Input.h"

namespace {

using CacheNode = CZUVCache::CacheNode;

// The colour of all three links in the element table below.
constexpr COLORREF kLinkColour = RGB(173, 216, 230);

// Constant form of the element table, copied before each paint.
constexpr CZUVWarning::Element kElements[] = {
    {CZUVWarning::GoToSite, 138, kLinkColour, 20, 40, {}},
    {CZUVWarning::AddToWhitelist, 139, kLinkColour, 10, 30, {}},
    {CZUVWarning::ViewDetails, 140, kLinkColour, 10, 30, {}},
};

// The applications that can warn, with their labels.
struct Judged {
  // Index into applications_ and the label's string id.
  int application;
  uint32_t label;
};
// Only applications 0, 1, 2 and 4 are checked for a warning, so application 3 never gets a row on
// the overlay.
constexpr Judged kJudged[] = {{0, 133}, {1, 134}, {2, 135}, {4, 136}};
// This string is appended to the label when the warning comes from the user's own testimony
// (warning type 2).
constexpr uint32_t kYourRating = 144;

// CS_GLOBALCLASS makes the class visible process-wide, which is why Register can find an earlier
// registration with GetClassInfo and a null instance.
constexpr uint32_t kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;

// The messages of a followed window that move or size the content view.
bool MovesTheView(uint32_t message) {
  // After each of these messages, SubClassProc lays the overlay over the view again.
  switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_SIZING:
    case WM_MOVING:
      return true;
    default:
      return false;
  }
}

// The picture for the value that warned.
const wchar_t* PictureFor(int32_t value) {
  // For example, -1 gives NO_REP_AVAILABLE, 19 gives DANGER, 20 and 39 give NOT_SAFE, and 40 or
  // more gives CAUTION.
  if (value < 0) return L"32_32_NO_REP_AVAILABLE";
  if (value < 20) return L"32_32_DANGER";
  if (value < 40) return L"32_32_NOT_SAFE";
  return L"32_32_CAUTION";
}

HFONT MakeFont(int height, int weight) {
  // A negative height asks GDI for that character height in pixels rather than a cell height.
  return CreateFont(-height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
}

}  // namespace

// When the layered-window function cannot be found, setLayered_ stays null and Create makes an
// ordinary, opaque popup.
CZUVWarning::CZUVWarning(IZUVOverlayBand* bar) : bar_(bar) {
  ZUV_ASSERT(bar_, L"CZUVWarning::CZUVWarning");
  ZUV_TRACE(L"CZUVWarning::CZUVWarning()\n");
  // The platform's loader answers for "user32.dll"; systems without layered windows lack it.
  setLayered_ = reinterpret_cast<SetLayeredFn>(zuv::user32::ExportedFunction("SetLayeredWindowAttributes"));
}

// Destroy removes the subclassing, the window and the fonts.
CZUVWarning::~CZUVWarning() {
  ZUV_TRACE(L"CZUVWarning::~CZUVWarning()\n");
  Destroy();
  setLayered_ = nullptr;
}

// Calling it again once the window exists does nothing. The owner window is needed first, and the
// resources come before Register because the class cursor is arrow_. Each failure calls Destroy,
// so fonts that were already made are released.
bool CZUVWarning::Create() {
  try {
    ZUV_TRACE(L"CZUVWarning::Create()\n");
    if (window_) return true;
    browser_ = bar_ ? bar_->GetBrowserWindow() : nullptr;
    if (!browser_) return false;
    if (!CreateResources()) {
      Destroy();
      return false;
    }
    if (!Register()) {
      ZUV_TRACE(L"CZUVWarning::Create: RegisterClass failed with %u\n", zuv::platform::GetLastError());
      Destroy();
      return false;
    }
    // The window starts at 1x1 at the origin; Update later sizes it to the content view.
    window_ = CreateWindowEx(setLayered_ ? WS_EX_LAYERED : 0, kClassName, L"", WS_POPUP, 0, 0, 1, 1, browser_,
                             nullptr, nullptr, nullptr);
    if (!window_) {
      ZUV_TRACE(L"CZUVWarning::Create: CreateWindowEx failed with %u\n", zuv::platform::GetLastError());
      Destroy();
      return false;
    }
    // WndProc reaches the object through this pointer, so messages sent during CreateWindowEx get
    // only DefWindowProc.
    SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // A failed alpha call is only traced; the window is still used.
    if (setLayered_ && !setLayered_(window_, 0, kAlpha, LWA_ALPHA)) {
      ZUV_TRACE(L"CZUVWarning::Create: SetLayeredWindowAttributes failed with %u\n",
                zuv::platform::GetLastError());
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVWarning::Create", false)
}

bool CZUVWarning::CreateResources() {
  // The table is copied so that each paint can write the link's hit rectangle; Destroy clears it.
  elements_.assign(std::begin(kElements), std::end(kElements));
  arrow_ = LoadCursor(nullptr, IDC_ARROW);
  hand_ = LoadCursor(nullptr, IDC_HAND);
  fonts_[FontRating] = MakeFont(12, FW_NORMAL);
  fonts_[FontTitle] = MakeFont(14, FW_NORMAL);
  fonts_[FontTitleBold] = MakeFont(14, FW_BOLD);
  fonts_[FontLink] = MakeFont(18, FW_NORMAL);
  int32_t width = 0, height = 0;
  // The picture's size is read once here; OnPaint uses it to centre the picture and to test
  // whether it fits.
  if (!image_.GetPNGFromResourceSize(kWarningPicture, width, height)) return false;
  warningSize_ = SIZE{width, height};
  if (!arrow_ || !hand_) return false;
  // Any missing font fails creation.
  for (HFONT font : fonts_) {
    if (!font) return false;
  }
  return true;
}

bool CZUVWarning::Register() {
  WNDCLASSW cls;
  // An existing registration, possibly made by another overlay, is reused as it is.
  if (GetClassInfo(nullptr, kClassName, &cls)) return true;
  cls.style = kClassStyle;
  cls.lpfnWndProc = &CZUVWarning::WndProc;
  // The arrow is the class cursor; OnMouseMove switches to the hand over a drawn link.
  cls.hCursor = arrow_;
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  cls.lpszClassName = kClassName;
  return RegisterClass(&cls) != 0;
}

void CZUVWarning::Show() {
  ZUV_TRACE(L"CZUVWarning::Show()\n");
  // The window is made on first use; Restore does nothing while it is visible.
  if (!window_ && !Create()) return;
  Restore();
}

HWND CZUVWarning::FindContentView() const {
  HWND found = nullptr;
  EnumChildWindows(browser_, [&found](HWND child) {
    wchar_t name[64];
    // The first visible child whose class is the content view's wins; returning false stops the
    // enumeration. Class names of 64 characters or more are cut short and never match.
    if (IsWindowVisible(child) && GetClassName(child, name, 64) > 0 && std::wstring_view(name) == kContentViewClass) {
      found = child;
      return false;
    }
    return true;
  });
  return found;
}

void CZUVWarning::Restore() {
  try {
    ZUV_TRACE(L"CZUVWarning::Restore()\n");
    // The early return while visible keeps a repeated Show from following the windows twice.
    if (!window_ || IsWindowVisible(window_) || !browser_) return;
    view_ = FindContentView();
    // view_ is stored before any subclassing so that Hide can undo a partial setup. The steps
    // short-circuit in order, and any failure, including Update refusing a dismissed host, hides
    // the overlay.
    bool ready = view_ && SubClassWindow(view_) && SubClassWindow(browser_) &&
                 SetProp(view_, kOverlayProperty, this) && SetProp(browser_, kOverlayProperty, this) && Update();
    if (ready) {
      // SW_SHOWNA shows the overlay without activating it, so the browser keeps the focus.
      ShowWindow(window_, SW_SHOWNA);
    } else {
      Hide();
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWarning::Restore")
}

bool CZUVWarning::Update() {
  try {
    ZUV_TRACE(L"CZUVWarning::Update()\n");
    host_ = bar_->GetCurrentHost();
    // A dismissed host returns false, which makes Restore hide the overlay.
    if (Warned(host_) != 0) return false;
    UpdateApplications();
    RECT view;
    if (!view_ || !window_ || !GetWindowRect(view_, &view)) return false;
    // The view's screen rectangle is used directly because the overlay is a popup in screen
    // coordinates.
    SetWindowPos(window_, HWND_TOP, view.left, view.top, view.right - view.left, view.bottom - view.top,
                 SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    // The host or its rows may have changed while the size stayed.
    InvalidateRect(window_, nullptr, false);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVWarning::Update", false)
}

void CZUVWarning::UpdateApplications() {
  // Every row is reset first, so a host with no queried record shows no rows.
  for (Application& application : applications_) application = Application{};
  CZUVCache* cache = CZUVCache::GetInstance();
  CacheNode record;
  if (!cache || host_.empty() || !cache->Get(host_, record) || record.status != CZUVCache::StatusQuery) return;
  const std::wstring prefix = bar_->IsAccessible() ? L"ACC_" : L"";
  for (const Judged& judged : kJudged) {
    // Type 0 means no row. Type 2 shows the user's testimony with the extra label; any other
    // non-zero type shows the reputation.
    int type = bar_->GetWarningType(record, judged.application, 1);
    if (type == 0) continue;
    Application& application = applications_[judged.application];
    // A failed label load is reported, but the row is still shown with the label it has.
    if (!ZUVLoadString(application.label, judged.label)) {
      CZUVError::ReportError(L"ZUVLoadString", L"CZUVWarning::Update", ZUV_WFILE, __LINE__);
    }
    int32_t value = record.reputation[judged.application];
    if (type == 2) {
      std::wstring yours;
      if (ZUVLoadString(yours, kYourRating)) application.label += yours;
      value = record.testimony[judged.application];
    }
    // For example, an accessible band with reputation 15 gives "ACC_32_32_DANGER".
    application.image = prefix + PictureFor(value);
    application.shown = true;
  }
}

void CZUVWarning::Hide() {
  try {
    ZUV_TRACE(L"CZUVWarning::Hide()\n");
    // The window is kept for a later Restore. browser_ also stays, while view_ is found again on
    // each Restore.
    if (window_ && IsWindowVisible(window_)) ShowWindow(window_, SW_HIDE);
    Unfollow(view_);
    view_ = nullptr;
    Unfollow(browser_);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWarning::Hide")
}

void CZUVWarning::Unfollow(HWND window) {
  if (!window || !IsWindow(window)) return;
  // The property is removed only when it names this overlay, but the window procedure is put back
  // either way.
  if (GetProp(window, kOverlayProperty) == this) RemoveProp(window, kOverlayProperty);
  UnSubClassWindow(window);
}

void CZUVWarning::Destroy() {
  try {
    ZUV_TRACE(L"CZUVWarning::Destroy()\n");
    // Hide comes first, so both subclass procedures are removed before the window goes.
    Hide();
    if (window_) {
      HWND window = window_;
      window_ = nullptr;
      // Clearing the user data first means messages sent during DestroyWindow no longer reach this
      // object. warned_ is not cleared, so dismissals outlive Destroy.
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
    browser_ = nullptr;
    elements_.clear();
    for (HFONT& font : fonts_) {
      if (font) DeleteObject(font);
      font = nullptr;
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWarning::Destroy")
}

int CZUVWarning::Warned(const std::wstring& host) {
  ZUV_TRACE(L"CZUVWarning::Warned()\n");
  // An empty host is never counted as dismissed.
  if (host.empty()) return 0;
  auto found = warned_.find(host);
  return found == warned_.end() ? 0 : found->second;
}

bool CZUVWarning::SubClassWindow(HWND window) {
  ZUV_TRACE(L"CZUVWarning::SubClassWindow(%p)\n", static_cast<const void*>(window));
  // An existing property means the window already runs SubClassProc; storing its procedure again
  // would make SubClassProc its own previous procedure.
  if (GetProp(window, kProcProperty)) return true;
  LONG_PTR previous = SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CZUVWarning::SubClassProc));
  // SetWindowLongPtr returns zero on failure, because there is always a previous procedure.
  if (!previous) return false;
  if (!SetProp(window, kProcProperty, reinterpret_cast<void*>(previous))) {
    // The original procedure is put back so that SubClassProc never runs without a previous one to
    // call.
    SetWindowLongPtr(window, GWLP_WNDPROC, previous);
    return false;
  }
  return true;
}

bool CZUVWarning::UnSubClassWindow(HWND window) {
  ZUV_TRACE(L"CZUVWarning::UnSubClassWindow(%p)\n", static_cast<const void*>(window));
  void* previous = GetProp(window, kProcProperty);
  // The original is restored only while SubClassProc is still on top; if another procedure has
  // replaced it, both the chain and the property are left alone.
  if (GetWindowLongPtr(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CZUVWarning::SubClassProc) && previous) {
    SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemoveProp(window, kProcProperty);
  }
  return true;
}

LRESULT CZUVWarning::SubClassProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  auto previous = reinterpret_cast<WNDPROC>(GetProp(window, kProcProperty));
  if (!previous) return 0;
  auto* overlay = static_cast<CZUVWarning*>(GetProp(window, kOverlayProperty));
  if (overlay && overlay->window_ && IsWindowVisible(overlay->window_) && MovesTheView(message)) {
    // The browser handles the move first, so Update reads the view's new rectangle.
    LRESULT result = CallWindowProc(previous, window, message, wParam, lParam);
    overlay->Update();
    return result;
  }
  return CallWindowProc(previous, window, message, wParam, lParam);
}

LRESULT CZUVWarning::WndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  try {
    auto* overlay = reinterpret_cast<CZUVWarning*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (overlay) {
      switch (message) {
        case WM_PAINT:
          overlay->OnPaint();
          return 0;
        case WM_ERASEBKGND:
          // Nothing is erased, because OnPaint fills every pixel itself; skipping the erase avoids
          // a flash of the class brush.
          return 1;
        case WM_MOUSEMOVE:
          overlay->OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
          return 0;
        case WM_LBUTTONUP:
          overlay->OnClick(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
          return 0;
        default:
          break;
      }
    }
    return DefWindowProc(window, message, wParam, lParam);
  } catch (...) {
    CZUVError::ReportError(L"0", L"CZUVWarning::WndProc", ZUV_WFILE, __LINE__);
    return DefWindowProc(window, message, wParam, lParam);
  }
}
