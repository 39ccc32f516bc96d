// CZUVWindow: the object, creation and destruction, toggling under the button, and the
// window procedure. The window is created disabled, so it never takes the focus or
// activation; while shown it holds the mouse capture, which is how it sees every click,
// inside or outside, and how it learns that the browser took the focus (the capture is
// taken from it).
//
// Sections: the object; Create and Destroy; Toggle and Update; the window procedure.
#include "ui/ZUVWindow.h"

#include "foundation/ZUVError.h"
#include "foundation/ZUVTrace.h"
#include "platform/kernel/Errors.h"
#include "platform/user32/SystemMetrics.h"

std::atomic<int32_t> CZUVWindow::hovered_{0};

namespace {
// The toolbar's update reason after the window closed.
constexpr uint32_t kReasonWindowClosed = 9;
// How far the window moves left from the button when it would pass the browser's right edge.
constexpr int kFlipLeft = 298;
}  // namespace

// --- The object -------------------------------------------------------------------------
CZUVWindow::CZUVWindow(IZUVWindowBar* bar) : bar_(bar) {
  ZUV_TRACE(L"CZUVWindow::CZUVWindow()\n");
  ZUV_ASSERT(bar_, L"CZUVWindow::CZUVWindow");
}

CZUVWindow::~CZUVWindow() {
  ZUV_TRACE(L"CZUVWindow::~CZUVWindow()\n");
  Destroy();
}

bool CZUVWindow::IsShown() const { return window_ && IsWindowVisible(window_); }

// --- Create and Destroy -----------------------------------------------------------------
bool CZUVWindow::Create(HWND parent) {
  try {
    ZUV_TRACE(L"CZUVWindow::Create()\n");
    if (window_) return true;
    if (!bar_ || !parent) return false;
    arrow_ = LoadCursor(nullptr, IDC_ARROW);
    hand_ = LoadCursor(nullptr, IDC_HAND);
    if (!arrow_ || !hand_) return false;
    parent_ = parent;

    blocks_.assign(kZUVBlocks.begin(), kZUVBlocks.end());
    lines_.assign(kZUVLines.begin(), kZUVLines.end());
    texts_.assign(kZUVTexts.begin(), kZUVTexts.end());
    ids_.clear();
    ResetElements(false);

    if (!RegisterWindowClass()) {
      ZUV_TRACE(L"CZUVWindow::Create: RegisterClass failed with %u\n", zuv::platform::GetLastError());
      Destroy();
      return false;
    }
    window_ = CreateWindowEx(0, kClassName, L"", WS_POPUP | WS_DISABLED, 0, 0, kWindowWidth,
                             kWindowHeight, parent, nullptr, nullptr, this);
    if (!window_) {
      ZUV_TRACE(L"CZUVWindow::Create: CreateWindowEx failed with %u\n", zuv::platform::GetLastError());
      Destroy();
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::Create", false)
}

bool CZUVWindow::RegisterWindowClass() {
  WNDCLASSEXW existing;
  if (GetClassInfoEx(nullptr, kClassName, &existing)) return true;
  WNDCLASSEXW cls;
  cls.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  bool shadow = false;
  if (SystemParametersInfo(SPI_GETDROPSHADOW, 0, &shadow, 0) && shadow) cls.style |= CS_DROPSHADOW;
  cls.lpfnWndProc = &CZUVWindow::StaticWndProc;
  cls.hCursor = arrow_;
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  cls.lpszClassName = kClassName;
  // Another window thread may have registered it in between.
  return RegisterClassEx(&cls) != 0 || zuv::platform::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void CZUVWindow::Destroy() {
  try {
    ZUV_TRACE(L"CZUVWindow::Destroy()\n");
    if (window_) {
      HWND window = window_;
      ShowWindow(window, SW_HIDE);
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      DestroyWindow(window);
    }
    parent_ = nullptr;
    arrow_ = hand_ = nullptr;
    pressed_ = 0;
    ids_.clear();
    blocks_.clear();
    lines_.clear();
    texts_.clear();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::Destroy")
}

// --- Toggle and Update ------------------------------------------------------------------
void CZUVWindow::Toggle() {
  try {
    ZUV_TRACE(L"CZUVWindow::Toggle()\n");
    if (!window_) return;
    if (IsShown()) {
      Hide();
      return;
    }
    // Under the button, one border below its client area.
    RECT button;
    if (!GetClientRect(parent_, &button)) return;
    POINT corner{button.left, button.bottom + GetSystemMetrics(SM_CYBORDER)};
    if (!ClientToScreen(parent_, &corner)) return;

    // Kept inside the browser window and the screen.
    RECT browser;
    if (!bar_->GetBrowserRect(browser)) browser = RECT{};
    const int screen = GetSystemMetrics(SM_CXSCREEN);
    const int left = browser.left < 0 ? 0 : browser.left;
    const int right = browser.right == 0 || browser.right > screen ? screen : browser.right;
    if (corner.x < left) {
      corner.x = left;
    } else if (right > 0 && corner.x + kWindowWidth > right) {
      corner.x -= kFlipLeft;
      if (corner.x < 0) {
        corner.x = 0;
      } else if (corner.x + kWindowWidth > right) {
        corner.x = right - kWindowWidth;
      }
    }
    SetWindowPos(window_, HWND_TOPMOST, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(window_, SW_SHOWNA);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::Toggle")
}

void CZUVWindow::Update() {
  ZUV_TRACE(L"CZUVWindow::Update()\n");
  if (IsShown()) InvalidateRect(window_, nullptr, false);
}

void CZUVWindow::Hide() {
  if (IsShown()) ShowWindow(window_, SW_HIDE);
}

void CZUVWindow::Repaint() {
  if (window_) InvalidateRect(window_, nullptr, false);
}

// --- The window procedure ---------------------------------------------------------------
LRESULT CZUVWindow::StaticWndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE || message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    if (create && create->lpCreateParams) {
      SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
  }
  auto* self = reinterpret_cast<CZUVWindow*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (!self || self->window_ != window) return DefWindowProc(window, message, wParam, lParam);
  return self->WndProc(message, wParam, lParam);
}

LRESULT CZUVWindow::WndProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_;
  try {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
      case WM_SHOWWINDOW:
        OnShown(wParam != 0);
        return 0;
      case WM_KILLFOCUS:
        Hide();
        return 0;
      case WM_CAPTURECHANGED:
        if (!hiding_ && reinterpret_cast<HWND>(lParam) != window_) Hide();
        return 0;
      case WM_PAINT:
        OnPaint();
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_MOUSEMOVE:
        OnMouseMove(wParam, point);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        if (point.x < client_.left || point.x >= client_.right || point.y < client_.top ||
            point.y >= client_.bottom) {
          Hide();
        } else if (message == WM_LBUTTONDOWN) {
          OnMouseDown(point);
        }
        return 0;
      case WM_LBUTTONUP:
        OnMouseUp(point);
        return 0;
      default:
        break;
    }
  } catch (...) {
    CZUVError::ReportError(L"0", L"CZUVWindow::WndProc", ZUV_WFILE, __LINE__);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Shown: every mouse event comes here while the window is open. Hidden: the site's changed
// ratings go to the pending store, and the toolbar updates.
void CZUVWindow::OnShown(bool shown) {
  if (shown) {
    SetCapture(window_);
    return;
  }
  hiding_ = true;
  if (GetCapture() == window_) ReleaseCapture();
  hiding_ = false;
  if (!bar_) return;
  if (!target_.empty()) bar_->UpdateTestimonies(target_);
  bar_->UpdateBar(kReasonWindowClosed);
}
