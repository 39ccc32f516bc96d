/*
 * Runs a script one line at a time. Run counts lines for the error messages, strips a trailing
 * carriage return and hands each line to RunCommand. Screen commands are recognized first and
 * parse their whole line. Other lines are split into a command, an argument and any extra word;
 * blank and "#" lines pass, "page-" lines go to RunPageCommand, and the rest are handled here,
 * mostly through the current window. A failure is reported through Error and counted, but only
 * quit stops the run.
 */
#include "host/ScriptRunner.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "host/PageText.h"
#include "host/ScreenCommands.h"
#include "platform/kernel/Text.h"
#include "platform/user32/MessageQueue.h"

namespace zuv::host {

namespace zp = zuv::platform;

namespace {
// At most nine digits, so the number stays below a billion; signs and blanks are rejected.
bool ParseNumber(const std::string& text, long& number) {
  if (text.empty() || text.size() > 9) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}
}  // namespace

int ScriptRunner::Run(std::istream& input) {
  int failures = 0;
  std::string line;
  bool quit = false;
  while (!quit && std::getline(input, line)) {
    // The count rises before the command runs, so errors name the 1-based line. It is not reset
    // between Run calls.
    ++lineNumber_;
    // Lets scripts saved with CRLF line ends parse like plain ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!RunCommand(line, quit)) ++failures;
  }
  return failures;
}

bool ScriptRunner::RunCommand(const std::string& line, bool& quit) {
  // The screen commands parse their own line: some take three words.
  std::string first;
  // An empty or blank line yields an empty word, which is not a screen command.
  std::istringstream(line) >> first;
  if (IsScreenCommand(first)) {
    ScreenCommand screen;
    std::string error;
    if (ParseScreenCommand(line, screen, error) && RunScreenCommand(host_, screen, error)) return true;
    Error(first + ": " + error);
    return false;
  }

  std::istringstream words(line);
  std::string command, argument, extra;
  words >> command >> argument >> extra;
  // Only the first word is checked, so "#" must begin it; leading blanks are already skipped by
  // >>.
  if (command.empty() || command[0] == '#') return true;
  // Page commands are dispatched before the extra-word check because they take more than two
  // words.
  if (command.rfind("page-", 0) == 0) return RunPageCommand(command, line);
  if (!extra.empty()) {
    Error("too many arguments: " + line);
    return false;
  }
  auto needs = [&](bool wanted) {
    // needs(true) demands an argument and needs(false) forbids one, with an error either way.
    if (wanted == !argument.empty()) return true;
    Error(command + (wanted ? ": argument missing" : ": no argument expected"));
    return false;
  };

  if (command == "go" || command == "newtab") {
    if (!needs(true)) return false;
    std::wstring url = zp::Utf8ToWide(argument);
    BrowserWindow* window = command == "go" ? host_.Current() : nullptr;
    // "go" without a current window opens a new window instead of failing.
    if (command == "newtab" || !window) return host_.OpenWindow(url) != nullptr;
    return window->Post([window, url] { window->browser()->Navigate(url, VARIANT(0), VARIANT(), VARIANT(), VARIANT()); });
  }
  if (command == "tab") {
    long number = 0;
    if (!needs(true) || !ParseNumber(argument, number)) return false;
    if (host_.SwitchTo(static_cast<int>(number))) return true;
    Error("no window " + argument);
    return false;
  }
  if (command == "back") {
    BrowserWindow* window = host_.Current();
    if (!needs(false) || !window) return false;
    return window->Post([window] { window->browser()->GoBack(); });
  }
  if (command == "offline") {
    if (argument != "on" && argument != "off") {
      Error("offline: on or off");
      return false;
    }
    return host_.SetOffline(argument == "on");
  }
  if (command == "toolbar") {
    BrowserWindow* window = host_.Current();
    if (argument != "on" && argument != "off") {
      Error("toolbar: on or off");
      return false;
    }
    if (!window) {
      Error("toolbar: no window");
      return false;
    }
    bool shown = argument == "on";
    bool ok = true;
    window->Call([&] {
      // ShowToolbar is evaluated before "&& ok", so every toolbar is tried even after one fails.
      for (const CLSID& clsid : RegisteredToolbars()) ok = SUCCEEDED(window->ShowToolbar(clsid, shown)) && ok;
    });
    if (!ok) Error("toolbar: cannot " + std::string(shown ? "show" : "close") + " a toolbar");
    return ok;
  }
  if (command == "wait") {
    long ms = 0;
    if (!needs(true) || !ParseNumber(argument, ms)) return false;
    // The nine-digit limit caps the wait at 999,999,999 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  }
  if (command == "wait-idle") {
    if (!needs(false)) return false;
    if (host_.WaitIdle(kWaitIdleTimeoutMs)) return true;
    Error("wait-idle: timed out");
    return false;
  }
  if (command == "status") {
    BrowserWindow* window = host_.Current();
    if (!needs(false)) return false;
    if (!window) {
      Error("status: no window");
      return false;
    }
    std::string status;
    window->Call([&] { status = window->StatusLine("status"); });
    host_.Print(status);
    return true;
  }
  if (command == "html") {
    BrowserWindow* window = host_.Current();
    // -1 selects the top document when no frame number is given.
    long frame = -1;
    if (!argument.empty() && !ParseNumber(argument, frame)) {
      Error("html: a frame number");
      return false;
    }
    std::string html;
    bool found = false;
    // Without a current window `found` stays false, and the command reports no such document.
    if (window) window->Call([&] { found = SerializePage(window->browser(), static_cast<int>(frame), html); });
    if (!found) {
      Error("html: no such document");
      return false;
    }
    host_.Print(html);
    return true;
  }
  if (command == "quit") {
    quit = true;
    // The flag makes Run stop reading after this line.
    host_.CloseAll();
    return true;
  }
  Error("unknown command: " + command);
  return false;
}

void ScriptRunner::Error(const std::string& message) {
  // With no error stream the message is dropped, but the command still counts as failed.
  if (errors_) std::fprintf(errors_, "zuvhost: line %d: %s\n", lineNumber_, message.c_str());
}

}  // namespace zuv::host
