// What a person does to a page in the stand-in browser, for its script commands: finds an
// element, types into an input or ticks it, presses a control, reads the inputs and the text.
// With no script engine, a change also does what a page's own script does on a change: the
// page's save control ("zuvsave") loses its "disabled" class, so it can be pressed.
//
// Selectors are a small form of CSS, enough to name what a script drives: "#ID" (the whole
// rest is the id, dots included, as the settings page's ids hold dots), "TAG", "TAG#ID",
// "[ATTR]", "[ATTR=VALUE]" and "TAG[ATTR=VALUE]" (the value bare or in double quotes). The
// first element in document order that matches is taken, in the document or else in its
// frames.
//
// Everything here runs on the thread of the window that shows the document.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/mshtml/MshtmlInterfaces.h"
#include "platform/user32/Window.h"

namespace zuv::host {

struct PageSelector {
  std::wstring tag;                   // lower case; empty: any
  std::wstring id;                    // empty: any
  std::wstring attribute;             // lower case; empty: none asked for
  std::optional<std::wstring> value;  // the attribute's value; none: present is enough
};

// False for text of any other form (and for a selector that names nothing).
bool ParsePageSelector(const std::string& text, PageSelector& selector);

// The first element that matches, in the document or else in its frames' documents (in
// document order); S_FALSE (and null) when none does.
HRESULT FindPageElement(IHTMLDocument2* document, const PageSelector& selector, ComPtr<IHTMLElement>& element);

// Sets an input's value to `text` (text and hidden inputs and the like, not checkboxes or
// radios) or ticks or clears a checkbox, or ticks a radio button (its group's others clear),
// as a person would; a disabled input cannot be changed. A change marks the page changed.
// False with `error` set when the element cannot be changed so.
bool SetPageValue(IHTMLDocument2* document, const PageSelector& selector, const std::wstring& text, std::string& error);
bool SetPageChecked(IHTMLDocument2* document, const PageSelector& selector, bool checked, std::string& error);

// Clicks the element: its click handlers run (the element's, then its ancestors').
bool ClickPageElement(IHTMLDocument2* document, const PageSelector& selector, std::string& error);

// A screen point given as two words, each a whole number within the screen's coordinate
// bounds (those of the screen commands); false for anything else.
bool ParsePagePoint(const std::string& x, const std::string& y, POINT& point);
// The pointer comes to rest on the element at the screen point `at`: its mouse-over handlers
// run (the element's, then its ancestors', the document's last) while the window's event
// names the element and the point, then its mouse-move handlers.
bool HoverPageElement(IHTMLDocument2* document, const PageSelector& selector, POINT at, std::string& error);

// One line per input, or per input that also matches `filter`, in document order:
// "id=ID type=TYPE [zuvpref=TYPE] value=\"TEXT\"" or, for checkboxes and radios,
// "... checked=0|1"; "-" for an empty id.
std::vector<std::string> DescribePageInputs(IHTMLDocument2* document, const PageSelector* filter = nullptr);

// The element's text, its blanks and line breaks collapsed to single spaces.
bool PageElementText(IHTMLDocument2* document, const PageSelector& selector, std::wstring& text, std::string& error);

}  // namespace zuv::host
