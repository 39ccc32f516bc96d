// Scripted driving of the browser: one command a line, from a file or standard input.
//   go URL         start navigating the current window; the navigation goes on from the
//                  window's message loop while the script runs on (wait-idle waits for it)
//   newtab URL     open URL in a new window (it becomes current)
//   tab N          make window N current
//   back           go back in the current window
//   offline on|off the browser's offline switch
//   toolbar on|off show or close every registered toolbar in the current window, as the user
//                  does; the choice is remembered for new windows
//   wait MS        let MS milliseconds pass
//   wait-idle      until no window has work (no navigation under way, nothing posted) and no
//                  XML HTTP request is outstanding
//   status         print the current window's status line
//   html [FRAME]   print the current window's document (or its FRAME-th frame's, from 0) as
//                  HTML, with what the add-ons changed in it
//   page-set, page-click, page-hover, page-inputs, page-text: what a person does to the current page
//                  and reads on it (ScriptRunnerPage.cpp)
//   quit           close every window and stop
// Empty lines and lines starting with "#" are skipped. Problems go to `errors` as
// "line N: ..." and do not stop the script.
// The screen commands (click, mouse, menu, focus, resize, moveto, windows, screenshot) are
// those of host/ScreenCommands.h.
#pragma once

#include <cstdio>
#include <istream>
#include <string>

#include "host/Host.h"

namespace zuv::host {

class ScriptRunner {
 public:
  ScriptRunner(Host& host, std::FILE* errors) : host_(host), errors_(errors) {}

  // Runs the commands; answers the number of commands that failed.
  int Run(std::istream& input);
  // Runs one command; false when it failed. `quit` is set by "quit".
  bool RunCommand(const std::string& line, bool& quit);

 private:
  void Error(const std::string& message);
  // A "page-" command; `line` is the whole line.
  bool RunPageCommand(const std::string& command, const std::string& line);

  Host& host_;
  std::FILE* errors_;
  int lineNumber_ = 0;
};

// How long wait-idle waits at most.
inline constexpr uint32_t kWaitIdleTimeoutMs = 30000;

}  // namespace zuv::host
