// Mouse capture, keyboard focus and activation, cursors, and the pointer that drivers (tests,
// the stand-in browser) move and click with.
//
// Routing of a mouse event at a screen point: the window holding the capture gets it,
// wherever the point lies, without WM_SETCURSOR. Otherwise the window under the point
// (WindowFromPoint: top-level windows in z-order, then their enabled children) first gets
// WM_SETCURSOR (wParam: that window; lParam: the hit-test word, HTCLIENT or HTERROR for a
// disabled window, and the mouse message), then, unless it is disabled, the mouse message
// itself through its thread's queue with client coordinates in lParam and the buttons held
// in wParam. A disabled window thus sees WM_SETCURSOR carrying the button message it does
// not get.
#pragma once

#include <string>

#include "platform/user32/Window.h"

// --- Capture --------------------------------------------------------------------------------
// Answers the previous holder; the previous holder gets WM_CAPTURECHANGED (lParam: the new).
HWND SetCapture(HWND window);
// The holder gets WM_CAPTURECHANGED with lParam 0.
bool ReleaseCapture();
HWND GetCapture();

// --- Focus and activation -------------------------------------------------------------------
// Only enabled windows take the focus: the loser gets WM_KILLFOCUS (wParam: the winner), the
// winner WM_SETFOCUS; the winner's top-level window is activated first. Answers the previous
// focus window; null (and nothing changes) for a disabled or hidden window.
HWND SetFocus(HWND window);
HWND GetFocus();
// Activates an enabled top-level window: WM_ACTIVATE(WA_INACTIVE, winner) to the previous
// active window, WM_ACTIVATE(WA_ACTIVE, loser) to the new one. Answers the previous one.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();

// --- Cursors --------------------------------------------------------------------------------
// The resource ids of the system cursors, as LoadCursor takes them.
inline const wchar_t* const IDC_ARROW = reinterpret_cast<const wchar_t*>(32512);
inline const wchar_t* const IDC_HAND = reinterpret_cast<const wchar_t*>(32649);
// The system cursors, asked for with a null instance; null (error 1814, the resource name
// not found) for anything else.
HCURSOR LoadCursor(HINSTANCE instance, const wchar_t* name);
// Answers the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The pointer's screen position.
bool GetCursorPos(POINT* point);

namespace zuv::user32 {

// "arrow", "hand" or "" for no cursor: what the screen shows, for drivers and tests.
std::string CursorName(HCURSOR cursor);

// --- Driving the pointer and the focus ------------------------------------------------------
enum class MouseButton { Left, Right, Middle };

// Moves the pointer to a screen point and routes WM_MOUSEMOVE (see above).
void InjectMouseMove(POINT screen);
// Moves the pointer there, then routes the button's down or up message.
void InjectMouseButton(POINT screen, MouseButton button, bool down);
// The user moving the focus to `window` (a browser window taking the focus): a capture held
// outside `window` is released, its top-level window activated and the focus set to it.
// False when the window cannot take the focus.
bool DriveFocus(HWND window);

// Forgets capture, focus, activation, cursor and pointer position (tests).
void ResetInputState();

}  // namespace zuv::user32
