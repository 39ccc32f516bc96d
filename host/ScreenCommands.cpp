/*
 * Parses and runs the script's screen commands. ParseScreenCommand looks up the first word in
 * kSyntax, collects the remaining words and lets ParseArguments fill a fresh ScreenCommand,
 * reporting the table's usage string on a mismatch. RunScreenCommand injects mouse input, sets the
 * next menu answer, or works on the current window's frame through its Call. Every kind except
 * menu then waits for the host to settle before listing windows or writing a screenshot.
 * WindowLine formats one window for the windows command.
 */
#include "host/ScreenCommands.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/kernel/Text.h"
#include "platform/user32/Menu.h"

namespace zuv::host {

namespace {

using Kind = ScreenCommand::Kind;
using zuv::user32::MouseButton;

struct Syntax {
  const char* word;
  Kind kind;
  const char* usage;
};

constexpr Syntax kSyntax[] = {
    {"click", Kind::Click, "click X Y [left|right|middle]"},
    {"mouse", Kind::Mouse, "mouse X Y"},
    {"press", Kind::Press, "press X Y [left|right|middle]"},
    {"release", Kind::Release, "release X Y [left|right|middle]"},
    {"drag", Kind::Drag, "drag X1 Y1 X2 Y2 [left|right|middle]"},
    {"menu", Kind::Menu, "menu N|none"},
    {"focus", Kind::Focus, "focus"},
    {"resize", Kind::Resize, "resize W H"},
    {"moveto", Kind::MoveTo, "moveto X Y"},
    {"windows", Kind::Windows, "windows"},
    {"screenshot", Kind::Screenshot, "screenshot FILE"},
};

// A linear, case-sensitive match of the whole word against the table.
const Syntax* FindSyntax(const std::string& word) {
  for (const Syntax& syntax : kSyntax) {
    if (word == syntax.word) return &syntax;
  }
  return nullptr;
}

// A decimal number within [low, high], an optional minus sign first.
bool ParseInt(const std::string& text, int low, int high, int& number) {
  // A lone "-" is not taken as a sign; it reaches the digit loop and fails there.
  size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
  // At most six digits, so `value` cannot overflow before the range check. Empty text and a bare
  // sign are rejected.
  if (at == text.size() || text.size() - at > 6) return false;
  long value = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  // Example: "-40" gives at = 1 and value 40, negated to -40, then checked against `low`.
  if (at) value = -value;
  if (value < low || value > high) return false;
  number = static_cast<int>(value);
  return true;
}

bool ParseButton(const std::string& text, MouseButton& button) {
  if (text == "left") button = MouseButton::Left;
  else if (text == "right") button = MouseButton::Right;
  else if (text == "middle") button = MouseButton::Middle;
  else return false;
  return true;
}

bool ParseArguments(Kind kind, const std::vector<std::string>& args, ScreenCommand& command) {
  const int limit = kScreenCoordinateLimit;
  switch (kind) {
    case Kind::Click:
    case Kind::Press:
    case Kind::Release:
      // The button is set only when a third word is given; otherwise it keeps Left from the fresh
      // command.
      if (args.size() == 3 && !ParseButton(args[2], command.button)) return false;
      return (args.size() == 2 || args.size() == 3) && ParseInt(args[0], -limit, limit, command.x) &&
             ParseInt(args[1], -limit, limit, command.y);
    case Kind::Drag:
      if (args.size() == 5 && !ParseButton(args[4], command.button)) return false;
      return (args.size() == 4 || args.size() == 5) && ParseInt(args[0], -limit, limit, command.x) &&
             ParseInt(args[1], -limit, limit, command.y) && ParseInt(args[2], -limit, limit, command.toX) &&
             ParseInt(args[3], -limit, limit, command.toY);
    case Kind::Mouse:
    case Kind::MoveTo:
      return args.size() == 2 && ParseInt(args[0], -limit, limit, command.x) &&
             ParseInt(args[1], -limit, limit, command.y);
    case Kind::Resize:
      // For resize, x and y carry the width and height, each at least 1.
      return args.size() == 2 && ParseInt(args[0], 1, limit, command.x) && ParseInt(args[1], 1, limit, command.y);
    case Kind::Menu:
      if (args.size() != 1) return false;
      if (args[0] == "none") {
        command.menuChoice = 0;
        return true;
      }
      return ParseInt(args[0], 1, 999, command.menuChoice);
    case Kind::Focus:
    case Kind::Windows: return args.empty();
    case Kind::Screenshot:
      // No word, or more than one, leaves the file empty and fails. Because words split on blanks,
      // a file name cannot hold a space.
      command.file = args.size() == 1 ? args[0] : "";
      return !command.file.empty();
  }
  return false;
}

std::string Name(const std::wstring& name) {
  // Quotes and control characters become spaces so a quoted name cannot break the line. A name
  // holding a space is then quoted: a class "My Win" prints as "My Win" in quotes.
  if (name.empty()) return "-";
  std::string text = zuv::platform::WideToUtf8(name);
  for (char& c : text) {
    if (c == '"' || c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

// Button down at the start, moves with it held along the line, button up at the end.
void Drag(const ScreenCommand& command) {
  zuv::user32::InjectMouseButton(POINT{command.x, command.y}, command.button, true);
  const int dx = command.toX - command.x, dy = command.toY - command.y;
  // The step count is the longer side divided by kDragStep, rounded up, and at least 1. Example:
  // 0,0 to 20,5 gives (20+7)/8 = 3 steps, to (6,1), (13,3) and (20,5). A zero-length drag makes
  // one move to the same point.
  const int steps = std::max(1, (std::max(std::abs(dx), std::abs(dy)) + kDragStep - 1) / kDragStep);
  for (int i = 1; i <= steps; ++i) {
    // With integer division the last step, i = steps, lands exactly on the end point.
    zuv::user32::InjectMouseMove(POINT{command.x + dx * i / steps, command.y + dy * i / steps});
  }
  zuv::user32::InjectMouseButton(POINT{command.toX, command.toY}, command.button, false);
}

// The current window, or an error.
BrowserWindow* CurrentWindow(Host& host, std::string& error) {
  BrowserWindow* window = host.Current();
  if (!window) error = "no window";
  return window;
}

bool MoveFrame(Host& host, const ScreenCommand& command, std::string& error) {
  BrowserWindow* window = CurrentWindow(host, error);
  if (!window) return false;
  const bool resize = command.kind == Kind::Resize;
  // SWP_NOMOVE makes a resize ignore the zero position, and SWP_NOSIZE makes a move ignore the
  // zero size.
  const uint32_t flags = SWP_NOZORDER | SWP_NOACTIVATE | (resize ? SWP_NOMOVE : SWP_NOSIZE);
  bool moved = false;
  // If the Call does not run, `moved` stays false and the error is reported.
  window->Call([&] {
    moved = SetWindowPos(window->windows().frame, nullptr, resize ? 0 : command.x, resize ? 0 : command.y,
                         resize ? command.x : 0, resize ? command.y : 0, flags);
  });
  if (!moved) error = "the window cannot be moved or sized";
  return moved;
}

}  // namespace

bool IsScreenCommand(const std::string& word) { return FindSyntax(word) != nullptr; }

bool ParseScreenCommand(const std::string& line, ScreenCommand& command, std::string& error) {
  std::istringstream words(line);
  std::string word;
  words >> word;
  const Syntax* syntax = FindSyntax(word);
  if (!syntax) {
    error = "not a screen command: " + word;
    return false;
  }
  std::vector<std::string> args;
  for (std::string arg; words >> arg;) args.push_back(arg);
  command = ScreenCommand{};
  command.kind = syntax->kind;
  if (ParseArguments(syntax->kind, args, command)) return true;
  error = std::string("usage: ") + syntax->usage;
  return false;
}

bool RunScreenCommand(Host& host, const ScreenCommand& command, std::string& error) {
  // Only focus, resize and moveto can clear `done`; the other kinds succeed once the windows
  // settle.
  bool done = true;
  switch (command.kind) {
    case Kind::Click:
      zuv::user32::InjectMouseButton(POINT{command.x, command.y}, command.button, true);
      zuv::user32::InjectMouseButton(POINT{command.x, command.y}, command.button, false);
      break;
    case Kind::Mouse: zuv::user32::InjectMouseMove(POINT{command.x, command.y}); break;
    case Kind::Press:
    case Kind::Release:
      zuv::user32::InjectMouseButton(POINT{command.x, command.y}, command.button, command.kind == Kind::Press);
      break;
    case Kind::Drag: Drag(command); break;
    // A menu answer returns at once without settling: it only arms the answer for a later popup.
    case Kind::Menu: zuv::user32::SetNextMenuChoice(command.menuChoice); return true;
    case Kind::Focus: {
      BrowserWindow* window = CurrentWindow(host, error);
      if (!window) return false;
      window->Call([&] { done = zuv::user32::DriveFocus(window->windows().frame); });
      if (!done) error = "the window cannot take the focus";
      break;
    }
    case Kind::Resize:
    case Kind::MoveTo: done = MoveFrame(host, command, error); break;
    case Kind::Windows:
    case Kind::Screenshot: break;
  }
  // The windows settle even after a failed focus or move. A settle timeout replaces the earlier
  // error.
  if (!host.Settle(kSettleTimeoutMs)) {
    error = "the windows did not settle";
    return false;
  }
  if (command.kind == Kind::Windows) {
    // The listing comes after settling, so it shows positions and sizes as the last command left
    // them.
    for (const zuv::user32::WindowInfo& info : zuv::user32::ListWindows()) host.Print(WindowLine(info));
  }
  if (command.kind == Kind::Screenshot) {
    bool written = false;
    // The screen is read while the windows' threads hold still. If the write does not happen,
    // `written` stays false and the command fails.
    host.WhileWindowsWait([&] { written = zuv::user32::WriteScreenPng(command.file, error); }, kHoldTimeoutMs);
    if (!written) return false;
  }
  return done;
}

std::string WindowLine(const zuv::user32::WindowInfo& info) {
  const RECT& r = info.rect;
  return "window class=" + Name(info.className) + " rect=" + std::to_string(r.left) + "," + std::to_string(r.top) +
         "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + " visible=" + (info.visible ? "1" : "0") +
         " enabled=" + (info.enabled ? "1" : "0") + " alpha=" + std::to_string(info.alpha) +
         " parent=" + Name(info.parentClass) + " owner=" + Name(info.ownerClass);
}

}  // namespace zuv::host
