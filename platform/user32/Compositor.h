// What the virtual screen shows: visible top-level windows from the bottom of the z-order to
// the top, each with its visible children on top of it, clipped to their parents' client
// areas; a layered window is blended as a whole with its constant alpha. The desktop is the
// system background colour. Call it on the windows' thread, or while their threads are idle:
// it reads their surfaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi32/Surface.h"
#include "platform/user32/Window.h"

namespace zuv::user32 {

// The whole screen.
std::shared_ptr<gdi::Surface> ComposeScreen();
// One window with its children, opaque, at its own size; null for a handle that is not a
// window.
std::shared_ptr<gdi::Surface> ComposeWindow(HWND window);

// Writes the screen, or one window (non-null), as PNG. On failure `error` says why.
bool WriteScreenPng(const std::string& path, std::string& error);
bool WriteWindowPng(HWND window, const std::string& path, std::string& error);

// One line per window for drivers: the windows in the compositor's order, top to bottom,
// each top-level window followed by its descendants.
struct WindowInfo {
  HWND window = nullptr;
  std::wstring className;
  RECT rect;  // screen coordinates
  bool visible = false;
  bool enabled = false;
  int alpha = 255;
  std::wstring parentClass;
  std::wstring ownerClass;
};
std::vector<WindowInfo> ListWindows();

}  // namespace zuv::user32
