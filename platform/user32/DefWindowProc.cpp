// The default handling of the messages a procedure passes on.
#include "platform/user32/Input.h"
#include "platform/user32/Window.h"
#include "platform/user32/WindowTable.h"

namespace zd = zuv::user32::detail;

namespace {

// Reads the class's background brush under the window table's lock; a handle that is not found
// gives null, and WM_ERASEBKGND then erases nothing and answers 0.
HBRUSH ClassBrush(HWND window) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::FindQuiet(window);
  return w ? w->cls->info.hbrBackground : nullptr;
}

HCURSOR ClassCursor(HWND window) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::FindQuiet(window);
  return w ? w->cls->info.hCursor : nullptr;
}

// The parent is asked first, and any nonzero answer from it ends the handling. Otherwise only a
// client-area hit sets the class cursor. A disabled window's HTERROR answers 0 and leaves the
// cursor as it was.
LRESULT OnSetCursor(HWND window, WPARAM wParam, LPARAM lParam) {
  // A parent may set the cursor for its children.
  HWND parent = GetAncestor(window, GA_PARENT);
  if (parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam)) return 1;
  // The hit-test word is read as signed, so negative hit codes such as HTERROR compare correctly.
  if (static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))) != HTCLIENT) return 0;
  HCURSOR cursor = ClassCursor(window);
  if (!cursor) return 0;
  SetCursor(cursor);
  return 1;
}

// Splits WM_WINDOWPOSCHANGED into WM_MOVE and WM_SIZE, each only when its SWP_NO flag is clear.
// Each coordinate is cut to 16 bits, so x = -5 travels as 0xFFFB.
LRESULT OnWindowPosChanged(HWND window, LPARAM lParam) {
  const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
  if (!pos) return 0;
  if (!(pos->flags & SWP_NOMOVE)) {
    SendMessage(window, WM_MOVE, 0,
                MAKELPARAM(static_cast<uint16_t>(pos->x), static_cast<uint16_t>(pos->y)));
  }
  if (!(pos->flags & SWP_NOSIZE)) {
    SendMessage(window, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<uint16_t>(pos->cx), static_cast<uint16_t>(pos->cy)));
  }
  return 0;
}

}  // namespace

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return 1;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush = ClassBrush(window);
      RECT client;
      if (!brush || !GetClientRect(window, &client)) return 0;
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_SETCURSOR: return OnSetCursor(window, wParam, lParam);
    // A top-level window has no parent and so answers MA_ACTIVATE. A child passes on its parent's
    // answer, unless that answer is 0.
    case WM_MOUSEACTIVATE: {
      // A parent may decide for its children.
      HWND parent = GetAncestor(window, GA_PARENT);
      LRESULT answer = parent ? SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam) : 0;
      return answer ? answer : MA_ACTIVATE;
    }
    case WM_WINDOWPOSCHANGED: return OnWindowPosChanged(window, lParam);
    case WM_ACTIVATE:
      // SetActiveWindow records the new active window before it sends WM_ACTIVATE. SetFocus
      // therefore finds the root already active here and does not activate it again.
      if (LOWORD(wParam) != WA_INACTIVE && IsWindowEnabled(window)) SetFocus(window);
      return 0;
    default: return 0;
  }
}
