// The script commands that act on the screen, all in screen coordinates:
//   click X Y [left|right|middle]   press and release a mouse button at a point
//   mouse X Y                       move the pointer there
//   press X Y [left|right|middle]   move the pointer there and hold a mouse button down
//   release X Y [left|right|middle] move the pointer there and let the button go
//   drag X1 Y1 X2 Y2 [left|right|middle]
//                                   press at the first point, move along a straight line in
//                                   steps of at most kDragStep pixels, release at the second
//   menu N|none                     the answer to the next popup menu: the entry at position
//                                   N (from 1, separators counted), or cancel it
//   focus                           the current browser window takes the focus
//   resize W H                      size the current browser window
//   moveto X Y                      move the current browser window
//   windows                         print one line per window (WindowLine)
//   screenshot FILE                 write the screen as PNG
// Each waits until the windows' threads have handled what it caused, painting included, so
// a screenshot that follows shows it (requests it started are for wait-idle).
#pragma once

#include <string>

#include "host/Host.h"
#include "platform/user32/Compositor.h"
#include "platform/user32/Input.h"

namespace zuv::host {

struct ScreenCommand {
  enum class Kind { Click, Mouse, Press, Release, Drag, Menu, Focus, Resize, MoveTo, Windows, Screenshot };
  Kind kind = Kind::Windows;
  int x = 0, y = 0;  // the point, the size (resize) or the position (moveto)
  int toX = 0, toY = 0;  // where a drag ends
  zuv::user32::MouseButton button = zuv::user32::MouseButton::Left;
  int menuChoice = 0;  // 0: cancel
  std::string file;
};

// Screen coordinates and sizes are bounded by the 16-bit words of mouse messages.
inline constexpr int kScreenCoordinateLimit = 32767;
// The longest move of a drag between two mouse moves, so the window sees the way, not a jump.
inline constexpr int kDragStep = 8;
// How long a command waits for the windows to settle.
inline constexpr uint32_t kSettleTimeoutMs = 10000;
// How long a screenshot waits for the windows' threads to hold still while it reads them.
inline constexpr uint32_t kHoldTimeoutMs = 2000;

bool IsScreenCommand(const std::string& word);
// Parses a whole line that starts with a screen command; false with `error` set otherwise.
bool ParseScreenCommand(const std::string& line, ScreenCommand& command, std::string& error);
// Runs it on `host`; false with `error` set when it could not be done.
bool RunScreenCommand(Host& host, const ScreenCommand& command, std::string& error);

// "window class=NAME rect=L,T,R,B visible=0|1 enabled=0|1 alpha=N parent=CLASS owner=CLASS";
// a name holding blanks is quoted, a missing parent or owner is "-".
std::string WindowLine(const zuv::user32::WindowInfo& info);

}  // namespace zuv::host
