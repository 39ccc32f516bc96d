// Geometry, showing, enabling, moving, sizing and z-order, and layered windows.
#include <algorithm>
#include <string_view>

#include "platform/user32/Input.h"
#include "platform/user32/Window.h"
#include "platform/user32/WindowTable.h"

namespace zd = zuv::user32::detail;
using zd::ERROR_INVALID_PARAMETER;
using zd::SetLastError;

namespace {

// The rectangle is half-open, so the left and top edges are inside and the right and bottom edges
// are not. For {0,0,10,10}, the point (9,9) hits and (10,5) misses.
bool Contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Marks the window and its visible descendants for a full, erased repaint.
void InvalidateTree(HWND window) {
  // The lock is held only while the child list is copied. InvalidateRect, IsWindowVisible and the
  // recursion all run without it.
  InvalidateRect(window, nullptr, true);
  std::vector<HWND> children;
  {
    zd::Guard guard(zd::Lock());
    if (zd::Window* w = zd::FindQuiet(window)) children = w->children;
  }
  for (HWND child : children) {
    // A hidden child is skipped together with its whole subtree.
    if (IsWindowVisible(child)) InvalidateTree(child);
  }
}

// Moves the owned windows of `owner` above it, keeping their order.
void RaiseOwned(HWND owner) {
  // This function does not lock, so the caller must already hold Lock(); SetWindowPos does.
  std::vector<HWND>& list = zd::TopLevels();
  std::vector<HWND> owned;
  // The list is walked bottom-up, and each owned window is raised to the top in turn, so their
  // relative order is kept. If A sits above B, B is raised first and then A, which leaves A on top
  // again.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (zd::FindQuiet(*it)->owner == owner) owned.push_back(*it);
  }
  for (HWND h : owned) zd::PlaceInZOrder(*zd::FindQuiet(h), HWND_TOP);
}

HWND DeepestChildAt(HWND parent, POINT screen) {
  zd::Window* w = zd::FindQuiet(parent);
  // Children are listed top first, so the first visible, enabled child that contains the point
  // wins and the search goes down into it. A disabled child is skipped, so its parent can take the
  // hit.
  for (HWND child : w->children) {
    zd::Window* c = zd::FindQuiet(child);
    if (!(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
    POINT origin = zd::ScreenOrigin(*c);
    // A child's rect is relative to its parent's client area, so it is rebuilt from ScreenOrigin
    // to compare it with the screen point.
    RECT r{origin.x, origin.y, origin.x + c->width(), origin.y + c->height()};
    if (Contains(r, screen)) return DeepestChildAt(child, screen);
  }
  return parent;
}

}  // namespace

// --- Geometry -----------------------------------------------------------------------------------
bool GetClientRect(HWND window, RECT* rect) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || !rect) return false;
  *rect = RECT{0, 0, w->width(), w->height()};
  return true;
}

bool GetWindowRect(HWND window, RECT* rect) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || !rect) return false;
  POINT origin = zd::ScreenOrigin(*w);
  *rect = RECT{origin.x, origin.y, origin.x + w->width(), origin.y + w->height()};
  return true;
}

bool ClientToScreen(HWND window, POINT* point) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || !point) return false;
  POINT origin = zd::ScreenOrigin(*w);
  point->x += origin.x;
  point->y += origin.y;
  return true;
}

bool ScreenToClient(HWND window, POINT* point) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || !point) return false;
  POINT origin = zd::ScreenOrigin(*w);
  point->x -= origin.x;
  point->y -= origin.y;
  return true;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, uint32_t count) {
  zd::Guard guard(zd::Lock());
  POINT a{}, b{};
  // A null `from` or `to` stands for the screen, with origin 0,0.
  if (from) {
    zd::Window* w = zd::Find(from);
    if (!w) return 0;
    a = zd::ScreenOrigin(*w);
  }
  if (to) {
    zd::Window* w = zd::Find(to);
    if (!w) return 0;
    b = zd::ScreenOrigin(*w);
  }
  const int dx = a.x - b.x, dy = a.y - b.y;
  for (uint32_t i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // dx is packed into the low 16 bits and dy into the high bits. For example, dx -1 and dy 2 give
  // 0x0002FFFF.
  return (dx & 0xffff) | (dy << 16);
}

HWND WindowFromPoint(POINT point) {
  zd::Guard guard(zd::Lock());
  // Top-level windows are listed top first, and their rects are already in screen coordinates. The
  // first visible one that contains the point is therefore the one in front.
  for (HWND h : zd::TopLevels()) {
    zd::Window* w = zd::FindQuiet(h);
    if ((w->style & WS_VISIBLE) && Contains(w->rect, point)) return DeepestChildAt(h, point);
  }
  return nullptr;
}

// --- Showing, moving and sizing -------------------------------------------------------------
bool IsWindowVisible(HWND window) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::FindQuiet(window);
  return w && zd::VisibleChain(*w);
}

bool IsWindowEnabled(HWND window) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::FindQuiet(window);
  return w && !(w->style & WS_DISABLED);
}

bool ShowWindow(HWND window, int command) {
  bool wasVisible = false, child = false;
  {
    zd::Guard guard(zd::Lock());
    zd::Window* w = zd::Find(window);
    if (!w) return false;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = w->parent != nullptr;
  }
  const bool show = command != SW_HIDE;
  // If the window is already in the requested state, no message is sent. The return value is
  // always the previous visibility.
  if (show == wasVisible) return wasVisible;
  SendMessage(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
  uint32_t flags = SWP_NOSIZE | SWP_NOMOVE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  // Hiding, child windows and the two no-activate commands leave both z-order and activation
  // alone. Any other show brings the window to the top and may activate it.
  if (!show || child || command == SW_SHOWNA || command == SW_SHOWNOACTIVATE) {
    flags |= SWP_NOACTIVATE | SWP_NOZORDER;
  }
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, flags);
  return wasVisible;
}

bool EnableWindow(HWND window, bool enable) {
  bool wasDisabled = false;
  {
    zd::Guard guard(zd::Lock());
    zd::Window* w = zd::Find(window);
    if (!w) return false;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // If nothing changes, the function returns the previous disabled state without sending
    // WM_ENABLE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
    }
  }
  // A disabled window gives up mouse capture, and it loses focus if the focus is on the window or
  // on any of its descendants.
  if (!enable) {
    if (GetCapture() == window) ReleaseCapture();
    HWND focus = GetFocus();
    if (focus && (focus == window || IsChild(window, focus))) SetFocus(nullptr);
  }
  SendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                  uint32_t flags) {
  WINDOWPOS pos;
  {
    zd::Guard guard(zd::Lock());
    zd::Window* w = zd::Find(window);
    if (!w) return false;
    // A move to the current position counts as no move. The WINDOWPOS then carries the real
    // coordinates, and the same rule applies to the size below.
    if ((flags & SWP_NOMOVE) || (x == w->rect.left && y == w->rect.top)) {
      flags |= SWP_NOMOVE;
      x = w->rect.left, y = w->rect.top;
    }
    if ((flags & SWP_NOSIZE) || (width == w->width() && height == w->height())) {
      flags |= SWP_NOSIZE;
      width = w->width(), height = w->height();
    }
    const bool visible = (w->style & WS_VISIBLE) != 0;
    // A show request for a window that is already visible, or a hide request for one already
    // hidden, is dropped. Repainting, ForgetInput and activation then run only on a real change.
    if (visible) flags &= ~SWP_SHOWWINDOW;
    if (!visible) flags &= ~SWP_HIDEWINDOW;
    pos = WINDOWPOS{window, insertAfter, x, y, std::max(0, width), std::max(0, height), flags};
  }
  // The procedure may edit `pos`, flags included. Every later step uses the edited values.
  SendMessage(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  flags = pos.flags;
  bool activate = false;
  {
    zd::Guard guard(zd::Lock());
    // The window is looked up again because it may have been destroyed while the lock was released
    // for the message.
    zd::Window* w = zd::Find(window);
    if (!w) return false;
    if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
      // The size is clamped again, since the procedure may have set a negative cx or cy.
      w->rect = RECT{pos.x, pos.y, pos.x + std::max(0, pos.cx), pos.y + std::max(0, pos.cy)};
      zd::FitSurface(*w);
    }
    if (!(flags & SWP_NOZORDER)) {
      // Only top-level windows move between the topmost and normal bands.
      if (!w->parent && pos.hwndInsertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (!w->parent && pos.hwndInsertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      zd::PlaceInZOrder(*w, pos.hwndInsertAfter);
      // Owned windows follow their owner upward, unless SWP_NOOWNERZORDER is set or the owner was
      // sent to the bottom.
      if (!w->parent && !(flags & SWP_NOOWNERZORDER) && pos.hwndInsertAfter != HWND_BOTTOM) {
        RaiseOwned(window);
      }
    }
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    // Only a visible, enabled, activatable top-level window is activated, and only when it was
    // just shown or moved in z-order.
    activate = !(flags & SWP_NOACTIVATE) && !w->parent && (w->style & WS_VISIBLE) &&
               !(w->style & WS_DISABLED) && !(w->exStyle & WS_EX_NOACTIVATE) &&
               ((flags & SWP_SHOWWINDOW) || !(flags & SWP_NOZORDER));
  }
  if (flags & SWP_HIDEWINDOW) zd::ForgetInput(window, false);
  SendMessage(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  // A window that has just been shown repaints its whole visible subtree. A resize repaints only
  // the window itself, and a pure move repaints nothing here.
  if (!(flags & SWP_NOREDRAW) && IsWindowVisible(window)) {
    if (flags & SWP_SHOWWINDOW) {
      InvalidateTree(window);
    } else if (!(flags & SWP_NOSIZE)) {
      InvalidateRect(window, nullptr, true);
    }
  }
  // Activation happens last, after the lock is released and WM_WINDOWPOSCHANGED has been sent.
  if (activate) SetActiveWindow(window);
  return true;
}

bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) {
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// --- Layered windows ------------------------------------------------------------------------
bool SetLayeredWindowAttributes(HWND window, COLORREF key, uint8_t alpha, uint32_t flags) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w) return false;
  if (!(w->exStyle & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  w->colorKey = key;
  w->layeredFlags = flags;
  // Without LWA_ALPHA the window becomes opaque (255), while the key and the flags are still
  // stored as given.
  w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
  return true;
}

bool GetLayeredWindowAttributes(HWND window, COLORREF* key, uint8_t* alpha, uint32_t* flags) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return false;
  if (key) *key = w->colorKey;
  if (alpha) *alpha = w->alpha;
  if (flags) *flags = w->layeredFlags;
  return true;
}

void* zuv::user32::ExportedFunction(const char* name) {
  // Only this one name resolves. Any other name, or null, gives null.
  if (name && std::string_view(name) == "SetLayeredWindowAttributes") {
    return reinterpret_cast<void*>(&SetLayeredWindowAttributes);
  }
  return nullptr;
}
