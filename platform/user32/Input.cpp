// Capture, focus, activation, cursors and the driven pointer. The state is process-wide (the
// original keeps it per thread group; the add-on's windows share one thread with the browser
// window they belong to).
#include "platform/user32/Input.h"

#include <utility>

#include "platform/kernel/Process.h"
#include "platform/user32/WindowTable.h"

namespace zd = zuv::user32::detail;
namespace zp = zuv::platform;
using zd::SetLastError;

namespace {

// The one record of pointer state, read and written only under zd::Lock(). `buttons` builds up
// across routed events, so it tells which buttons are held at the moment.
struct InputState {
  HWND capture = nullptr;
  HWND focus = nullptr;
  HWND active = nullptr;
  HCURSOR cursor = nullptr;
  POINT pointer;
  uint32_t buttons = 0;  // MK_ bits held
};

// Allocated once and never freed, so it stays usable while statics are being destroyed.
InputState& State() {  // guarded by zd::Lock()
  static auto* state = new InputState;
  return *state;
}

// Opaque handle values. LoadCursor hands them out and CursorName recognises them by equality;
// nothing stands behind them.
HCURSOR const kArrow = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10001));
HCURSOR const kHand = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10002));
constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// `window` itself or one of its descendants.
bool InTree(HWND window, HWND candidate) {
  return candidate && (candidate == window || IsChild(window, candidate));
}

// Walks from the window up through its parents, and any WS_DISABLED on the way refuses. The walk
// stops at a parent handle that is not found. The last check is needed because a missing window
// would otherwise leave the loop and pass.
bool CanTakeFocus(HWND window) {
  zd::Guard guard(zd::Lock());
  for (zd::Window* w = zd::FindQuiet(window); w;
       w = w->parent ? zd::FindQuiet(w->parent) : nullptr) {
    if (w->style & WS_DISABLED) return false;
  }
  return zd::FindQuiet(window) != nullptr;
}

// Gives 0 for WM_MOUSEMOVE, so Route's `&= ~0` leaves the held buttons unchanged.
uint32_t ButtonBit(uint32_t message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return MK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return MK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return MK_MBUTTON;
    default: return 0;
  }
}

bool IsDown(uint32_t message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

// A button going down on a window whose top-level window is not active asks it with
// WM_MOUSEACTIVATE whether to activate and whether to drop the click. False: dropped.
bool ClickActivates(HWND target, uint32_t message) {
  // The click passes untouched when there is no root, when the root is already active, or when the
  // root is WS_EX_NOACTIVATE. Otherwise the answer decides: the two ACTIVATE answers activate the
  // root, and the two EAT answers drop the click. An answer of 0 does neither.
  HWND root = GetAncestor(target, GA_ROOT);
  if (!root || root == GetActiveWindow()) return true;
  if (GetWindowLongPtr(root, GWL_EXSTYLE) & WS_EX_NOACTIVATE) return true;
  const LRESULT answer =
      SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root),
                  MAKELPARAM(static_cast<uint16_t>(HTCLIENT), static_cast<uint16_t>(message)));
  if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) SetActiveWindow(root);
  return answer != MA_ACTIVATEANDEAT && answer != MA_NOACTIVATEANDEAT;
}

// What the owner thread does with one routed event. Without a capture, the window under the
// pointer first may be activated by a click, then hears WM_SETCURSOR.
void Deliver(HWND target, bool setCursor, bool enabled, uint32_t message, WPARAM keys,
             POINT screen) {
  // Only a button going down, with no capture and on an enabled window, may activate or be
  // dropped. Moves and releases never are.
  if (setCursor && enabled && IsDown(message) && !ClickActivates(target, message)) {
    enabled = false;  // the click is dropped after the cursor is set
  }
  if (setCursor) {
    // The hit code comes from the window's enabled state at delivery time, not from `enabled`. A
    // click dropped by ClickActivates still reports HTCLIENT.
    const int16_t hit = IsWindowEnabled(target) ? HTCLIENT : HTERROR;
    SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                MAKELPARAM(static_cast<uint16_t>(hit), static_cast<uint16_t>(message)));
  }
  if (!enabled) return;
  POINT client = screen;
  // The conversion fails if the window went away between routing and delivery, and the message is
  // then not posted.
  if (!ScreenToClient(target, &client)) return;
  PostMessage(target, message, keys,
              MAKELPARAM(static_cast<uint16_t>(client.x), static_cast<uint16_t>(client.y)));
}

// Updates the pointer and the button bits before it picks the target. Pressing left while right is
// held gives keys = MK_LBUTTON | MK_RBUTTON. A capture whose window is no longer found is passed
// over but not cleared. The target's thread is read under the lock, and delivery happens after the
// lock is released, because Deliver sends messages.
void Route(POINT screen, uint32_t message) {
  HWND target = nullptr;
  bool setCursor = true, enabled = true;
  uint32_t thread = 0;
  WPARAM keys = 0;
  {
    zd::Guard guard(zd::Lock());
    InputState& s = State();
    s.pointer = screen;
    if (IsDown(message)) {
      s.buttons |= ButtonBit(message);
    } else {
      s.buttons &= ~ButtonBit(message);
    }
    keys = s.buttons;
    if (s.capture && zd::FindQuiet(s.capture)) {
      target = s.capture;
      setCursor = false;  // the capture's holder sets the cursor itself
    } else {
      target = WindowFromPoint(screen);
      // With no window under the point, nothing is delivered, but the pointer and button state are
      // already updated.
      if (!target) return;
      enabled = !(zd::FindQuiet(target)->style & WS_DISABLED);
    }
    thread = zd::FindQuiet(target)->thread;
  }
  // On the owner thread the event is delivered at once. Otherwise PostTask queues a copy of the
  // values, and the event is lost when that thread has no queue.
  if (thread == zp::CurrentThreadId()) {
    Deliver(target, setCursor, enabled, message, keys, screen);
  } else {
    zuv::user32::PostTask(thread,
                          [=] { Deliver(target, setCursor, enabled, message, keys, screen); });
  }
}

}  // namespace

// --- Capture --------------------------------------------------------------------------------
HWND SetCapture(HWND window) {
  // The state changes under the lock; the notification goes out afterwards. A handler of
  // WM_CAPTURECHANGED therefore already sees the new holder. An unknown window changes nothing and
  // answers null.
  HWND previous = nullptr;
  {
    zd::Guard guard(zd::Lock());
    if (!zd::Find(window)) return nullptr;
    previous = State().capture;
    State().capture = window;
  }
  // Taking the capture again for the same window sends nothing.
  if (previous && previous != window) {
    SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  }
  return previous;
}

bool ReleaseCapture() {
  HWND previous = nullptr;
  {
    zd::Guard guard(zd::Lock());
    previous = State().capture;
    State().capture = nullptr;
  }
  // Answers true even when nothing held the capture.
  if (previous) SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() {
  zd::Guard guard(zd::Lock());
  return State().capture;
}

// --- Focus and activation -------------------------------------------------------------------
HWND SetFocus(HWND window) {
  // A null window clears the focus with no checks. Activation comes before the focus changes:
  // DefWindowProc's WM_ACTIVATE may first give the focus to the root, and this call then moves it
  // on, so the root gets WM_KILLFOCUS.
  if (window) {
    if (!CanTakeFocus(window) || !IsWindowVisible(window)) return nullptr;
    HWND root = GetAncestor(window, GA_ROOT);
    if (root != GetActiveWindow()) SetActiveWindow(root);
  }
  HWND previous = nullptr;
  {
    zd::Guard guard(zd::Lock());
    previous = State().focus;
    // Setting the focus to the window that already has it sends no messages.
    if (previous == window) return previous;
    State().focus = window;
  }
  if (previous) SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window) SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  zd::Guard guard(zd::Lock());
  return State().focus;
}

HWND SetActiveWindow(HWND window) {
  // Only a window with no parent, enabled along its whole chain, can be activated. A null window
  // deactivates.
  if (window && (GetAncestor(window, GA_PARENT) || !CanTakeFocus(window))) return nullptr;
  HWND previous = nullptr;
  {
    zd::Guard guard(zd::Lock());
    previous = State().active;
    if (previous == window) return previous;
    State().active = window;
  }
  if (previous) {
    SendMessage(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  }
  if (window) SendMessage(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  return previous;
}

HWND GetActiveWindow() {
  zd::Guard guard(zd::Lock());
  return State().active;
}

// Capture and focus are cleared when they lie anywhere in the window's tree; activation is cleared
// only for the window itself. Notifications go out after the lock is released.
void zd::ForgetInput(HWND window, bool destroyed) {
  HWND capture = nullptr, focus = nullptr, active = nullptr;
  {
    Guard guard(Lock());
    InputState& s = State();
    if (InTree(window, s.capture)) capture = std::exchange(s.capture, nullptr);
    if (InTree(window, s.focus)) focus = std::exchange(s.focus, nullptr);
    if (s.active == window) active = std::exchange(s.active, nullptr);
  }
  if (destroyed) return;  // a destroyed window hears nothing more
  if (capture) SendMessage(capture, WM_CAPTURECHANGED, 0, 0);
  if (focus) SendMessage(focus, WM_KILLFOCUS, 0, 0);
  if (active) SendMessage(active, WM_ACTIVATE, WA_INACTIVE, 0);
}

// --- Cursors --------------------------------------------------------------------------------
HCURSOR LoadCursor(HINSTANCE instance, const wchar_t* name) {
  // Compares the name pointers, not strings, and only with a null instance.
  if (!instance && name == IDC_ARROW) return kArrow;
  if (!instance && name == IDC_HAND) return kHand;
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

// Only records the cursor; CursorName reports it to drivers.
HCURSOR SetCursor(HCURSOR cursor) {
  zd::Guard guard(zd::Lock());
  return std::exchange(State().cursor, cursor);
}

HCURSOR GetCursor() {
  zd::Guard guard(zd::Lock());
  return State().cursor;
}

bool GetCursorPos(POINT* point) {
  if (!point) return false;
  zd::Guard guard(zd::Lock());
  *point = State().pointer;
  return true;
}

// Null and any unknown handle both give "".
std::string zuv::user32::CursorName(HCURSOR cursor) {
  if (cursor == kArrow) return "arrow";
  if (cursor == kHand) return "hand";
  return "";
}

// --- Driving --------------------------------------------------------------------------------
void zuv::user32::InjectMouseMove(POINT screen) { Route(screen, WM_MOUSEMOVE); }

// No separate move is routed: Route itself moves the pointer to `screen` before delivering the
// button message.
void zuv::user32::InjectMouseButton(POINT screen, MouseButton button, bool down) {
  uint32_t message = 0;
  switch (button) {
    case MouseButton::Left: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case MouseButton::Right: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case MouseButton::Middle: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
  }
  Route(screen, message);
}

// A capture held inside the window's tree is kept. Focus is read back at the end because
// WM_KILLFOCUS and WM_SETFOCUS handlers may move it again.
bool zuv::user32::DriveFocus(HWND window) {
  if (!IsWindow(window) || !CanTakeFocus(window) || !IsWindowVisible(window)) return false;
  HWND capture = GetCapture();
  if (capture && !InTree(window, capture)) ReleaseCapture();
  SetActiveWindow(GetAncestor(window, GA_ROOT));
  SetFocus(window);
  return GetFocus() == window;
}

// Clears everything at once, with no messages sent.
void zuv::user32::ResetInputState() {
  zd::Guard guard(zd::Lock());
  State() = InputState{};
}
