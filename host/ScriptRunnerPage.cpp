// The script's page commands (PageCommands.h), on the current window's top document:
//   page-set SELECTOR value TEXT     type TEXT (the rest of the line) into an input
//   page-set SELECTOR checked 0|1    tick or clear a checkbox, tick a radio button
//   page-click SELECTOR              click an element (its click handlers run)
//   page-hover SELECTOR [X Y]        the pointer comes to rest on an element at screen point
//                                    X Y, by default the centre of the content view (its
//                                    mouse-over handlers run)
//   page-inputs [SELECTOR]           print "input window=N id=... type=... value=..." per input
//                                    (that matches SELECTOR)
//   page-text SELECTOR               print "text window=N selector=SELECTOR text=\"...\""
// A selector is one word.
#include <sstream>

#include "host/PageCommands.h"
#include "host/ScriptRunner.h"
#include "platform/kernel/Text.h"
#include "platform/user32/Input.h"

namespace zuv::host {

namespace zp = zuv::platform;

bool ScriptRunner::RunPageCommand(const std::string& command, const std::string& line) {
  std::istringstream words(line);
  std::string name, selectorText, property;
  words >> name >> selectorText >> property;
  std::string rest;
  std::getline(words, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);

  const bool set = command == "page-set", click = command == "page-click", text = command == "page-text",
             inputs = command == "page-inputs", hover = command == "page-hover";
  if (!set && !click && !text && !inputs && !hover) {
    Error("unknown command: " + command);
    return false;
  }
  POINT point{};
  const bool pointGiven = hover && !property.empty();
  const bool argumentsFit = set      ? (property == "value" || (property == "checked" && (rest == "0" || rest == "1")))
                            : inputs ? property.empty()
                            : hover  ? !selectorText.empty() && (!pointGiven || ParsePagePoint(property, rest, point))
                                     : !selectorText.empty() && property.empty();
  if (!argumentsFit) {
    Error(set      ? "page-set: SELECTOR value TEXT | SELECTOR checked 0|1"
          : inputs ? "page-inputs: [SELECTOR]"
          : hover  ? "page-hover: SELECTOR [X Y]"
                   : command + ": SELECTOR");
    return false;
  }
  PageSelector selector;
  if ((!inputs || !selectorText.empty()) && !ParsePageSelector(selectorText, selector)) {
    Error(command + ": not a selector: " + selectorText);
    return false;
  }
  BrowserWindow* window = host_.Current();
  if (!window) {
    Error(command + ": no window");
    return false;
  }

  bool ok = false;
  std::string error = "no page";
  std::vector<std::string> lines;
  const std::string prefix = " window=" + std::to_string(window->number());
  if (hover && !pointGiven) {
    RECT view{};
    if (!window->Call([&] { GetWindowRect(window->windows().view, &view); })) {
      Error(command + ": the window is closed");
      return false;
    }
    point = POINT{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
  }
  // The pointer itself rests there too, as the popup's watchdog reads it.
  if (hover) zuv::user32::InjectMouseMove(point);
  bool ran = window->Call([&] {
    ComPtr<IDispatch> dispatch;
    ComPtr<IHTMLDocument2> document;
    if (!window->browser() || FAILED(window->browser()->get_Document(dispatch.Receive())) || !dispatch ||
        FAILED(dispatch.As(document))) {
      return;
    }
    if (set && property == "value") {
      ok = SetPageValue(document.get(), selector, zp::Utf8ToWide(rest), error);
    } else if (set) {
      ok = SetPageChecked(document.get(), selector, rest == "1", error);
    } else if (click) {
      ok = ClickPageElement(document.get(), selector, error);
    } else if (hover) {
      ok = HoverPageElement(document.get(), selector, point, error);
    } else if (text) {
      std::wstring content;
      ok = PageElementText(document.get(), selector, content, error);
      std::string bytes = zp::WideToUtf8(content);
      for (char& c : bytes) {
        if (c == '"') c = '\'';
      }
      if (ok) lines.push_back("text" + prefix + " selector=" + selectorText + " text=\"" + bytes + "\"");
    } else {
      ok = true;
      for (const std::string& input : DescribePageInputs(document.get(), selectorText.empty() ? nullptr : &selector)) {
        lines.push_back("input" + prefix + " " + input);
      }
    }
  });
  if (!ran) error = "the window is closed";
  for (const std::string& output : lines) host_.Print(output);
  if (!ok) Error(command + (selectorText.empty() ? "" : " " + selectorText) + ": " + error);
  return ok;
}

}  // namespace zuv::host
