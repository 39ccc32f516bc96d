// Inside the window system: the records behind window and class handles, and the one lock
// that guards them. Procedures are never called with the lock held.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi32/Surface.h"
#include "platform/kernel/Errors.h"
#include "platform/user32/Window.h"

namespace zuv::user32::detail {

using zuv::platform::ERROR_ACCESS_DENIED;
using zuv::platform::ERROR_INVALID_PARAMETER;
using zuv::platform::ERROR_SUCCESS;
using zuv::platform::SetLastError;

struct WindowClass {
  ATOM atom = 0;
  std::wstring name;
  WNDCLASSEXW info;  // lpszClassName and lpszMenuName not kept
  int windows = 0;   // live windows of the class
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  std::wstring text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  HWND parent = nullptr;       // children only
  HWND owner = nullptr;        // top-level only
  std::vector<HWND> children;  // z-order, top first
  RECT rect;                   // relative to the parent's client area (screen for top-level)
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  uint32_t thread = 0;
  std::map<std::wstring, void*> props;
  bool destroying = false;

  RECT update;              // the update region's bounds, client coordinates
  bool needsPaint = false;  // update is not empty
  bool needsErase = false;
  bool painting = false;

  std::shared_ptr<gdi::Surface> surface;  // at least 1 x 1

  uint8_t alpha = 255;
  COLORREF colorKey = 0;
  uint32_t layeredFlags = 0;

  int width() const { return rect.right - rect.left; }
  int height() const { return rect.bottom - rect.top; }
};

// The lock of every record below; recursive, so helpers can nest.
std::recursive_mutex& Lock();
using Guard = std::lock_guard<std::recursive_mutex>;

// Under the lock: the record of a live window, or null (the error then set).
Window* Find(HWND window);
Window* FindQuiet(HWND window);
// Top-level windows in z-order, top first; topmost ones always before the others.
std::vector<HWND>& TopLevels();
// The siblings list that holds `w` (its parent's children, or the top-level list).
std::vector<HWND>& Siblings(const Window& w);
// Places `w` in its siblings list: at the top of its band (topmost or not), at the bottom, or
// below `after`.
void PlaceInZOrder(Window& w, HWND after);

// Under the lock: the window's screen origin (client area's top-left).
POINT ScreenOrigin(const Window& w);
// Whether it and all its ancestors are visible.
bool VisibleChain(const Window& w);
// Makes the surface match the window's size, keeping what was drawn.
void FitSurface(Window& w);

// Class records by name.
std::shared_ptr<WindowClass> FindClass(const wchar_t* name);

// The window procedure of a live window, or null; for calling without the lock.
WNDPROC ProcOf(HWND window);
// Sends on the calling thread, or runs on the owner's loop and waits.
LRESULT Send(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// The queue hooks (dispatching, a window's thread, WM_PAINT), installed once.
void InstallQueueHooks();
// A WM_PAINT for a window of the calling thread that needs it (Paint.cpp).
bool NextPaint(HWND filter, MSG& msg);
// Input state that a destroyed or hidden window gives up (capture, focus, activation).
void ForgetInput(HWND window, bool destroyed);

}  // namespace zuv::user32::detail
