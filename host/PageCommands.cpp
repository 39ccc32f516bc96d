// Page commands. Sections: selectors; finding elements; changing inputs; clicking; reading.
#include "host/PageCommands.h"

#include <cwctype>

#include "host/ScreenCommands.h"
#include "platform/kernel/Text.h"
#include "platform/mshtml/Mshtml.h"

namespace zuv::host {

namespace zp = zuv::platform;

namespace {

// Tag and attribute names of a selector are lowercased here, so "INPUT" and "input" select the
// same elements.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Only ASCII letters and digits count as alphanumeric, plus '-', '_' and ':'; any other character
// ends a name.
bool IsNameChar(wchar_t c) { return (c < 128 && std::iswalnum(c)) || c == L'-' || c == L'_' || c == L':'; }

// The attribute's text; false when the element has no such attribute.
bool AttributeText(IHTMLElement* element, const std::wstring& name, std::wstring& text) {
  VARIANT value;
  text.clear();
  // An empty or null value counts as no attribute; a value that cannot be turned into text still
  // answers true, with empty text.
  if (FAILED(element->getAttribute(name, 0, value)) || value.IsEmpty() || value.vt() == VT_NULL) return false;
  if (!value.ToText(text)) text.clear();
  return true;
}

// Keeps a field on one line and inside its quotes: a"b\nc becomes "a'b c".
std::string Quoted(const std::wstring& text) {
  std::string bytes = zp::WideToUtf8(text);
  for (char& c : bytes) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == '"') c = '\'';  // the line's fields end at a double quote
  }
  return "\"" + bytes + "\"";
}

}  // namespace

// --- Selectors ---------------------------------------------------------------------------

bool ParsePageSelector(const std::string& text, PageSelector& selector) {
  // Reset first, so a failed parse leaves no part of an earlier selector.
  selector = PageSelector{};
  const std::wstring w = zp::Utf8ToWide(text);
  size_t at = 0;
  while (at < w.size() && IsNameChar(w[at]) && w[at] != L':') ++at;
  selector.tag = Lower(w.substr(0, at));
  // Everything after '#' is the id, taken as written: "input#q" gives tag input and id q, "#"
  // alone fails.
  if (at < w.size() && w[at] == L'#') {
    selector.id = w.substr(at + 1);
    return !selector.id.empty();
  }
  if (at < w.size() && w[at] == L'[') {
    // The bracket must close the text: "[" and "a[b" fail here, and "[]" fails below on the empty
    // name.
    if (w.back() != L']') return false;
    std::wstring inner = w.substr(at + 1, w.size() - at - 2);
    // Without '=', name is the whole inner text and value stays unset: the element need only have
    // the attribute.
    size_t eq = inner.find(L'=');
    std::wstring name = inner.substr(0, eq);
    if (name.empty()) return false;
    for (wchar_t c : name) {
      if (!IsNameChar(c)) return false;
    }
    selector.attribute = Lower(name);
    if (eq != std::wstring::npos) {
      std::wstring value = inner.substr(eq + 1);
      // Quotes are optional: [type=text] and [type="text"] both give the value text; [v="a] and
      // [v=a"b] fail.
      if (!value.empty() && value.front() == L'"') {
        if (value.size() < 2 || value.back() != L'"') return false;
        value = value.substr(1, value.size() - 2);
      }
      if (value.find(L'"') != std::wstring::npos) return false;
      selector.value = value;
    }
    // Nothing may follow the closing bracket; the whole text is used up.
    at = w.size();
  }
  // Reached for tag and attribute selectors only (an id selector returned above); the empty text
  // fails as it names neither.
  return at == w.size() && !(selector.tag.empty() && selector.attribute.empty());
}

// --- Finding elements --------------------------------------------------------------------

namespace {

// Whether `element`, found by its tag already, has the id and attribute asked for.
bool Matches(IHTMLElement* element, const PageSelector& selector) {
  // The id must match exactly, case included; the tag is not checked here.
  if (!selector.id.empty()) {
    std::wstring id;
    if (FAILED(element->get_id(id)) || id != selector.id) return false;
  }
  if (!selector.attribute.empty()) {
    std::wstring value;
    if (!AttributeText(element, selector.attribute, value)) return false;
    // With a value given, the attribute's text must equal it exactly, case included.
    if (selector.value && value != *selector.value) return false;
  }
  return true;
}

}  // namespace

namespace {

// Frames nested deeper than this are not searched: a page cannot make a search run forever.
constexpr int kFrameDepth = 8;

HRESULT FindInDocument(IHTMLDocument2* document, const PageSelector& selector, ComPtr<IHTMLElement>& element,
                       int depth) {
  element = nullptr;
  ComPtr<IHTMLDocument3> document3;
  ComPtr<IHTMLElementCollection> all;
  // A null document or one without IHTMLDocument3 gives E_NOINTERFACE.
  if (!document || FAILED(ComPtr<IHTMLDocument2>(document).As(document3))) return E_NOINTERFACE;
  // An empty tag searches every element.
  HRESULT hr = document3->getElementsByTagName(selector.tag.empty() ? L"*" : selector.tag, all.Receive());
  if (FAILED(hr) || !all) return FAILED(hr) ? hr : E_FAIL;
  int32_t count = 0;
  // A failed get_length leaves count 0: the document is searched as if empty.
  all->get_length(count);
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<IDispatch> item;
    ComPtr<IHTMLElement> candidate;
    // Items that are not elements are skipped.
    if (FAILED(all->item(i, item.Receive())) || !item || FAILED(item.As(candidate))) continue;
    if (!Matches(candidate.get(), selector)) continue;
    // The first match in this document wins before any frame is looked at.
    element = candidate;
    return S_OK;
  }
  // Then the frames' documents, in document order: a result page may hold its results there.
  ComPtr<IHTMLFramesCollection2> frames;
  int32_t frameCount = 0;
  if (depth >= kFrameDepth || FAILED(document->get_frames(frames.Receive())) || !frames ||
      FAILED(frames->get_length(frameCount))) {
    // S_FALSE means searched without a match; callers test for S_OK, so failures and S_FALSE both
    // read as no match. The top document is depth 0, so documents down to depth 8 are searched,
    // nine levels in all.
    return S_FALSE;
  }
  for (int32_t i = 0; i < frameCount; ++i) {
    VARIANT item;
    ComPtr<IHTMLWindow2> window;
    ComPtr<IHTMLDocument2> frameDocument;
    // A frame whose window or document cannot be reached is skipped, and the search goes on with
    // the next.
    if (FAILED(frames->item(VARIANT(i), item)) || !item.GetUnknown() ||
        FAILED(ComPtr<IUnknown>(item.GetUnknown()).As(window)) || !window ||
        FAILED(window->get_document(frameDocument.Receive())) || !frameDocument) {
      continue;
    }
    // Depth first: a match inside an earlier frame's own frames beats any match in a later frame.
    if (FindInDocument(frameDocument.get(), selector, element, depth + 1) == S_OK) return S_OK;
  }
  return S_FALSE;
}

}  // namespace

HRESULT FindPageElement(IHTMLDocument2* document, const PageSelector& selector, ComPtr<IHTMLElement>& element) {
  return FindInDocument(document, selector, element, 0);
}

namespace {

// The input the selector names, ready to be changed; false with `error` set otherwise.
bool ChangeableInput(IHTMLDocument2* document, const PageSelector& selector, ComPtr<IHTMLElement>& element,
                     ComPtr<IHTMLInputElement>& input, std::wstring& type, std::string& error) {
  // Missing, disabled and typeless inputs each set a distinct error; the type found is handed back
  // for the caller's own checks.
  if (FindPageElement(document, selector, element) != S_OK || !element) {
    error = "no element matches";
    return false;
  }
  if (FAILED(element.As(input)) || !input) {
    error = "not an input";
    return false;
  }
  std::wstring ignored;
  // The input counts as disabled whenever AttributeText finds a disabled attribute.
  if (AttributeText(element.get(), L"disabled", ignored)) {
    error = "the input is disabled";
    return false;
  }
  if (FAILED(input->get_type(type))) {
    error = "the input has no type";
    return false;
  }
  return true;
}

// What the page's script does on a change: the save control can be pressed from now on.
void MarkChanged(IHTMLDocument2* document) {
  // The save control is the element with id zuvsave, looked for in frames too.
  PageSelector save;
  save.id = L"zuvsave";
  ComPtr<IHTMLElement> control;
  std::wstring classes;
  if (FindPageElement(document, save, control) != S_OK || !control || FAILED(control->get_className(classes))) return;
  std::wstring kept, word;
  bool disabled = false;
  // Runs one past the end so the last word is flushed; every disabled word is dropped and the rest
  // are rejoined with single spaces: "btn  disabled big" becomes "btn big".
  for (size_t at = 0; at <= classes.size(); ++at) {
    if (at < classes.size() && !std::iswspace(classes[at])) {
      word += classes[at];
      continue;
    }
    if (word == L"disabled") {
      disabled = true;
    } else if (!word.empty()) {
      kept += (kept.empty() ? L"" : L" ") + word;
    }
    word.clear();
  }
  // The class is written back only when a disabled word was dropped.
  if (disabled) control->put_className(kept);
}

// Clears the other radio buttons of `radio`'s group (its name, in the same document).
void ClearGroup(IHTMLDocument2* document, IHTMLElement* radio) {
  std::wstring name;
  // A radio without a name has no group, so nothing is cleared.
  if (!AttributeText(radio, L"name", name) || name.empty()) return;
  ComPtr<IHTMLDocument3> document3;
  ComPtr<IHTMLElementCollection> inputs;
  if (FAILED(ComPtr<IHTMLDocument2>(document).As(document3)) ||
      FAILED(document3->getElementsByTagName(L"input", inputs.Receive())) || !inputs) {
    return;
  }
  int32_t count = 0;
  inputs->get_length(count);
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<IDispatch> item;
    ComPtr<IHTMLElement> other;
    ComPtr<IHTMLInputElement> input;
    std::wstring type, otherName;
    if (FAILED(inputs->item(i, item.Receive())) || !item || FAILED(item.As(other)) || FAILED(item.As(input))) continue;
    // The radio just ticked and inputs that are not radios are left alone.
    if (other.get() == radio || FAILED(input->get_type(type)) || type != L"radio") continue;
    if (AttributeText(other.get(), L"name", otherName) && otherName == name) input->put_checked(false);
  }
}

}  // namespace

// --- Changing inputs ---------------------------------------------------------------------

bool SetPageValue(IHTMLDocument2* document, const PageSelector& selector, const std::wstring& text, std::string& error) {
  ComPtr<IHTMLElement> element;
  ComPtr<IHTMLInputElement> input;
  std::wstring type, old;
  if (!ChangeableInput(document, selector, element, input, type, error)) return false;
  // Checkboxes and radios are refused, pointing the caller at the checked form instead.
  if (type == L"checkbox" || type == L"radio") {
    error = "a " + zp::WideToUtf8(type) + " is ticked, not typed into: use checked";
    return false;
  }
  // The old value is read first so that MarkChanged runs only when the text really changes.
  input->get_value(old);
  if (FAILED(input->put_value(text))) {
    error = "the value cannot be set";
    return false;
  }
  if (old != text) MarkChanged(document);
  return true;
}

bool SetPageChecked(IHTMLDocument2* document, const PageSelector& selector, bool checked, std::string& error) {
  ComPtr<IHTMLElement> element;
  ComPtr<IHTMLInputElement> input;
  std::wstring type;
  if (!ChangeableInput(document, selector, element, input, type, error)) return false;
  if (type != L"checkbox" && type != L"radio") {
    error = "a " + zp::WideToUtf8(type) + " input is typed into, not ticked: use value";
    return false;
  }
  // Clearing a radio directly is refused; only ticking a sibling clears it, through ClearGroup.
  if (type == L"radio" && !checked) {
    error = "a radio button is cleared by ticking another of its group";
    return false;
  }
  bool was = false;
  input->get_checked(was);
  if (FAILED(input->put_checked(checked))) {
    error = "the input cannot be ticked";
    return false;
  }
  // Ticked first, then the others of its name are cleared, so one radio of the group stays ticked.
  if (type == L"radio") ClearGroup(document, element.get());
  // Ticking an already ticked box leaves the save control as it is.
  if (was != checked) MarkChanged(document);
  return true;
}

// --- Clicking ----------------------------------------------------------------------------

bool ClickPageElement(IHTMLDocument2* document, const PageSelector& selector, std::string& error) {
  ComPtr<IHTMLElement> element;
  if (FindPageElement(document, selector, element) != S_OK || !element) {
    error = "no element matches";
    return false;
  }
  // The element's own click method delivers the click; no screen position is involved.
  if (FAILED(element->click())) {
    error = "the click cannot be delivered";
    return false;
  }
  return true;
}

bool ParsePagePoint(const std::string& x, const std::string& y, POINT& point) {
  auto parse = [](const std::string& text, int32_t& number) {
    // An optional leading '-', then 1 to 5 digits: "-12" gives -12, while "", "-" and "123456"
    // fail; five digits at most keep the sum within int32_t.
    size_t at = !text.empty() && text.front() == '-' ? 1 : 0;
    if (at == text.size() || text.size() - at > 5) return false;
    int32_t value = 0;
    for (; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return false;
      value = value * 10 + (text[at] - '0');
    }
    number = text.front() == '-' ? -value : value;
    // Fails when the magnitude exceeds kScreenCoordinateLimit.
    return value <= kScreenCoordinateLimit;
  };
  return parse(x, point.x) && parse(y, point.y);
}

bool HoverPageElement(IHTMLDocument2* document, const PageSelector& selector, POINT at, std::string& error) {
  ComPtr<IHTMLElement> element;
  if (FindPageElement(document, selector, element) != S_OK || !element) {
    error = "no element matches";
    return false;
  }
  if (FAILED(zuv::mshtml::MoveMouse(element.get(), at.x, at.y))) {
    error = "the pointer cannot rest there";
    return false;
  }
  return true;
}

// --- Reading -----------------------------------------------------------------------------

namespace {

// Appends text nodes in document order, skipping SCRIPT and STYLE subtrees and comments; every
// other node is walked child by child.
void CollectText(IHTMLDOMNode* node, std::wstring& text) {
  std::wstring name;
  node->get_nodeName(name);
  if (name == L"#text") {
    VARIANT value;
    std::wstring part;
    if (SUCCEEDED(node->get_nodeValue(value)) && value.ToText(part)) text += part;
    return;
  }
  if (name == L"SCRIPT" || name == L"STYLE" || name == L"#comment") return;
  ComPtr<IHTMLDOMNode> child;
  node->get_firstChild(child.Receive());
  while (child) {
    CollectText(child.get(), text);
    ComPtr<IHTMLDOMNode> next;
    child->get_nextSibling(next.Receive());
    child = next;
  }
}

}  // namespace

bool PageElementText(IHTMLDocument2* document, const PageSelector& selector, std::wstring& text, std::string& error) {
  text.clear();
  ComPtr<IHTMLElement> element;
  ComPtr<IHTMLDOMNode> node;
  if (FindPageElement(document, selector, element) != S_OK || !element || FAILED(element.As(node))) {
    error = "no element matches";
    return false;
  }
  std::wstring raw;
  CollectText(node.get(), raw);
  // Each run of whitespace becomes one space and leading whitespace is dropped: "  a \n b " gives
  // "a b" once the trailing space goes below.
  for (wchar_t c : raw) {
    if (std::iswspace(c)) {
      if (!text.empty() && text.back() != L' ') text += L' ';
    } else {
      text += c;
    }
  }
  if (!text.empty() && text.back() == L' ') text.pop_back();
  return true;
}

// Lists only the input elements of this document, not of its frames; Matches tests just id and
// attribute, so a filter's tag plays no part.
std::vector<std::string> DescribePageInputs(IHTMLDocument2* document, const PageSelector* filter) {
  std::vector<std::string> lines;
  ComPtr<IHTMLDocument3> document3;
  ComPtr<IHTMLElementCollection> all;
  if (!document || FAILED(ComPtr<IHTMLDocument2>(document).As(document3)) ||
      FAILED(document3->getElementsByTagName(L"input", all.Receive())) || !all) {
    return lines;
  }
  int32_t count = 0;
  all->get_length(count);
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<IDispatch> item;
    ComPtr<IHTMLElement> element;
    ComPtr<IHTMLInputElement> input;
    if (FAILED(all->item(i, item.Receive())) || !item || FAILED(item.As(element)) || FAILED(item.As(input))) continue;
    if (filter && !Matches(element.get(), *filter)) continue;
    std::wstring id, type, pref, value;
    element->get_id(id);
    input->get_type(type);
    // A line reads, for example: id=q type=text value="abc", with id=- when the input has no id.
    std::string line = "id=" + (id.empty() ? std::string("-") : zp::WideToUtf8(id)) + " type=" + zp::WideToUtf8(type);
    // zuvpref is added only when the input has that attribute.
    if (AttributeText(element.get(), L"zuvpref", pref)) line += " zuvpref=" + zp::WideToUtf8(pref);
    // Checkboxes and radios report checked=0 or 1 instead of a value.
    if (type == L"checkbox" || type == L"radio") {
      bool checked = false;
      input->get_checked(checked);
      line += std::string(" checked=") + (checked ? "1" : "0");
    } else {
      input->get_value(value);
      line += " value=" + Quoted(value);
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace zuv::host
