// Windows: classes, the window tree, window procedures and the messages they receive, with
// the names and contracts of the window-system interface, as far as the add-on's windows and
// the stand-in browser use them. Headless: every window lives on a virtual screen and owns a
// drawing surface of its size (gdi32/Surface.h) that painting draws on and the compositor
// (Compositor.h) reads.
//
// Sections: handles and words; messages; classes; creating and destroying; the tree and
// z-order; procedures, user data and properties; geometry; showing, moving and sizing;
// sending; painting; layered windows.
//
// Threads: a window belongs to the thread that created it. SendMessage on that thread calls
// the procedure directly; from another thread it runs on the owner's loop while the sender
// waits. PostMessage, WM_PAINT and window timers go through the owner's queue
// (MessageQueue.h). The non-client area is empty: a window's client rectangle is its whole
// window rectangle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gdi32/Gdi.h"
#include "platform/gdi32/GdiTypes.h"
#include "platform/user32/MessageQueue.h"

// --- Handles and words ----------------------------------------------------------------------
struct HINSTANCE__;
struct HCURSOR__;
struct HICON__;
struct HMENU__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HCURSOR = HCURSOR__*;
using HICON = HICON__*;
using HMENU = HMENU__*;
using ATOM = uint16_t;
using LONG_PTR = intptr_t;

constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xffff); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xffff); }
constexpr LPARAM MAKELPARAM(uint16_t low, uint16_t high) {
  return static_cast<LPARAM>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}
// Signed coordinates of a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM lp) {
  return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lp)));
}
constexpr int GET_Y_LPARAM(LPARAM lp) {
  return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lp)));
}

// --- Messages -------------------------------------------------------------------------------
inline constexpr uint32_t WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                          WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007,
                          WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_CLOSE = 0x0010,
                          WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020,
                          WM_MOUSEACTIVATE = 0x0021, WM_WINDOWPOSCHANGING = 0x0046,
                          WM_WINDOWPOSCHANGED = 0x0047, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082,
                          WM_COMMAND = 0x0111, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
                          WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204,
                          WM_RBUTTONUP = 0x0205, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                          WM_SIZING = 0x0214, WM_CAPTURECHANGED = 0x0215, WM_MOVING = 0x0216;

// WM_ACTIVATE's low word.
inline constexpr uint32_t WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
// WM_MOUSEACTIVATE's answers: activate or not, and whether the click is then dropped.
inline constexpr LRESULT MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3,
                         MA_NOACTIVATEANDEAT = 4;
// Mouse messages' key words.
inline constexpr uint32_t MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_MBUTTON = 0x10;
// WM_SETCURSOR's hit-test words.
inline constexpr int16_t HTERROR = -2, HTNOWHERE = 0, HTCLIENT = 1;
// WM_SIZE's kind.
inline constexpr uint32_t SIZE_RESTORED = 0;

// --- Classes --------------------------------------------------------------------------------
using WNDPROC = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

inline constexpr uint32_t CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8, CS_SAVEBITS = 0x800,
                          CS_GLOBALCLASS = 0x4000, CS_DROPSHADOW = 0x20000;

struct WNDCLASSEXW {
  uint32_t cbSize = sizeof(WNDCLASSEXW);
  uint32_t style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;  // a brush, or a system colour index + 1
  const wchar_t* lpszMenuName = nullptr;
  const wchar_t* lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};

inline constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400, ERROR_INVALID_MENU_HANDLE = 1401,
                          ERROR_CANNOT_FIND_WND_CLASS = 1407, ERROR_CLASS_ALREADY_EXISTS = 1410,
                          ERROR_TLW_WITH_WSCHILD = 1406;

// The older form without the small icon, for RegisterClass and GetClassInfo.
struct WNDCLASSW {
  uint32_t style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  const wchar_t* lpszMenuName = nullptr;
  const wchar_t* lpszClassName = nullptr;
};

// Classes are process-wide, by name (case-insensitive for ASCII), the instance not counted.
// A second registration of a name fails with ERROR_CLASS_ALREADY_EXISTS; answers the atom.
ATOM RegisterClassEx(const WNDCLASSEXW* cls);
ATOM RegisterClass(const WNDCLASSW* cls);
// True and the class when `name` is registered.
bool GetClassInfoEx(HINSTANCE instance, const wchar_t* name, WNDCLASSEXW* cls);
bool GetClassInfo(HINSTANCE instance, const wchar_t* name, WNDCLASSW* cls);
// Fails while windows of the class exist.
bool UnregisterClass(const wchar_t* name, HINSTANCE instance);

// --- Creating and destroying ----------------------------------------------------------------
inline constexpr uint32_t WS_OVERLAPPED = 0x0, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                          WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                          WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000,
                          WS_BORDER = 0x00800000, WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_EX_TOPMOST = 0x8, WS_EX_TOOLWINDOW = 0x80,
                          WS_EX_NOACTIVATE = 0x08000000, WS_EX_LAYERED = 0x80000;

struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0, cx = 0, y = 0, x = 0;
  uint32_t style = 0;
  const wchar_t* lpszName = nullptr;
  const wchar_t* lpszClass = nullptr;
  uint32_t dwExStyle = 0;
};

// A new window of a registered class. `parent` is the parent of a WS_CHILD window and the
// owner of any other (owners are top-level: a child given as owner stands for its top-level
// ancestor). Sends WM_NCCREATE and WM_CREATE (the CREATESTRUCTW in lParam; FALSE or -1 fail
// the creation), then shows the window when WS_VISIBLE. The new window is on top of its
// siblings (topmost ones when WS_EX_TOPMOST). Null with the error set on failure.
HWND CreateWindowEx(uint32_t exStyle, const wchar_t* className, const wchar_t* windowName,
                    uint32_t style, int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param);
// Hides the window, sends WM_DESTROY to it and then its children, destroys its owned windows
// and children, kills its timers, and ends with WM_NCDESTROY. Owner thread only.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// --- The tree and z-order -------------------------------------------------------------------
inline constexpr uint32_t GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3,
                          GW_OWNER = 4, GW_CHILD = 5;
inline constexpr uint32_t GA_PARENT = 1, GA_ROOT = 2;

HWND GetParent(HWND window);  // the parent of a child, the owner of a popup
HWND GetAncestor(HWND window, uint32_t flags);
// Re-parents a child window; answers the previous parent.
HWND SetParent(HWND window, HWND parent);
// Siblings in z-order (GW_HWNDNEXT: the one below), the owner, the topmost child.
HWND GetWindow(HWND window, uint32_t relation);
bool IsChild(HWND parent, HWND window);

using WNDENUMPROC = std::function<bool(HWND window)>;
// Every descendant of `parent`, depth first, each before its own children, siblings from
// top to bottom; stops when `proc` answers false.
bool EnumChildWindows(HWND parent, const WNDENUMPROC& proc);
// The class name, cut to `size` - 1 characters; answers its length, 0 on failure.
int GetClassName(HWND window, wchar_t* name, int size);
bool GetWindowText(HWND window, std::wstring& text);
uint32_t GetWindowThreadProcessId(HWND window, uint32_t* processId);

// --- Procedures, user data and properties -------------------------------------------------------
inline constexpr int GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_ID = -12, GWL_STYLE = -16,
                     GWL_EXSTYLE = -20, GWLP_USERDATA = -21;
// Setting GWLP_WNDPROC subclasses the window: the old procedure is answered so that the new
// one can pass messages on with CallWindowProc.
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
LRESULT CallWindowProc(WNDPROC proc, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// What a procedure answers for a message it does not handle itself.
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

bool SetProp(HWND window, const wchar_t* name, void* data);
void* GetProp(HWND window, const wchar_t* name);
// Answers the data removed, null when there was none.
void* RemoveProp(HWND window, const wchar_t* name);

// --- Geometry -----------------------------------------------------------------------------------
// Client coordinates: (0, 0) to the window's size. Window rectangles are in screen coordinates.
bool GetClientRect(HWND window, RECT* rect);
bool GetWindowRect(HWND window, RECT* rect);
bool ClientToScreen(HWND window, POINT* point);
bool ScreenToClient(HWND window, POINT* point);
// Maps `count` points from one window's client coordinates to another's (null: the screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, uint32_t count);
// The visible, top-level or enabled-child window under a screen point (disabled child
// windows are passed through to their parents, as mouse input is), null for the desktop.
HWND WindowFromPoint(POINT point);

// --- Showing, moving and sizing -------------------------------------------------------------
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
                     SW_SHOWNA = 8;
// Sends WM_SHOWWINDOW and WM_WINDOWPOSCHANGING/CHANGED when the state changes; showing with
// SW_SHOW or SW_SHOWNORMAL activates an enabled top-level window. Hiding releases the capture
// and the focus held by the window or its descendants. Answers whether it was visible.
bool ShowWindow(HWND window, int command);
bool IsWindowVisible(HWND window);  // it and all its ancestors
// A disabled window takes no focus, activation or mouse button messages. Sends WM_ENABLE;
// disabling takes the focus away. Answers whether it was disabled.
bool EnableWindow(HWND window, bool enable);
bool IsWindowEnabled(HWND window);

inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

inline constexpr uint32_t SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4,
                          SWP_NOREDRAW = 0x8, SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20,
                          SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80, SWP_NOOWNERZORDER = 0x200;

struct WINDOWPOS {
  HWND hwnd = nullptr;
  HWND hwndInsertAfter = nullptr;
  int x = 0, y = 0, cx = 0, cy = 0;  // relative to the parent's client area
  uint32_t flags = 0;
};

// Moves, sizes, re-orders, shows or hides. WM_WINDOWPOSCHANGING (lParam: WINDOWPOS*, which
// the procedure may change) and WM_WINDOWPOSCHANGED are sent; the default handling of the
// latter sends WM_MOVE and WM_SIZE when those changed. SWP_NOMOVE, SWP_NOSIZE are added to the
// flags when position or size stay. Without SWP_NOACTIVATE, showing or moving to the top
// activates an enabled top-level window. A resized or shown window is invalidated (erased)
// unless SWP_NOREDRAW.
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                  uint32_t flags);
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint);

// --- Sending --------------------------------------------------------------------------------
// Calls the window's procedure and answers its result; 0 for a handle that is not a window.
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// --- Painting -------------------------------------------------------------------------------
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  bool fErase = false;  // WM_ERASEBKGND was sent and answered 0: the background is the caller's
  RECT rcPaint;
};

// Adds a client rectangle (null: all of it) to the update region; WM_PAINT follows through
// the owner's queue when nothing is posted there, as long as the window is visible.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
// The bounds of the update region; false when it is empty.
bool GetUpdateRect(HWND window, RECT* rect, bool erase);
// Sends WM_PAINT at once when the update region is not empty.
bool UpdateWindow(HWND window);
// Sends WM_ERASEBKGND when the invalidation asked for it, empties the update region and
// answers a device context on the window's surface, for EndPaint to release.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);
// A context on the window's surface outside painting, for ReleaseDC.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// --- Layered windows ------------------------------------------------------------------------
inline constexpr uint32_t LWA_COLORKEY = 0x1, LWA_ALPHA = 0x2;
// Only for WS_EX_LAYERED windows; the compositor blends them with the constant `alpha`
// (LWA_ALPHA). A colour key is stored but not applied.
bool SetLayeredWindowAttributes(HWND window, COLORREF key, uint8_t alpha, uint32_t flags);
bool GetLayeredWindowAttributes(HWND window, COLORREF* key, uint8_t* alpha, uint32_t* flags);

namespace zuv::user32 {
// The address of a window-system function that callers look up by name at run time
// ("SetLayeredWindowAttributes"), for the loader's answer about "user32.dll"; null when
// there is no such export.
void* ExportedFunction(const char* name);
}  // namespace zuv::user32
