#include "host/PageReader.h"

#include <set>

namespace zuv::host {

namespace {

// Elements that start a line of their own.
bool IsBlock(const std::wstring& tag) {
  static const std::set<std::wstring> blocks = {
      L"ADDRESS", L"ARTICLE", L"ASIDE", L"BLOCKQUOTE", L"BR", L"DD", L"DIV", L"DL", L"DT", L"FIELDSET",
      L"FOOTER", L"FORM", L"H1", L"H2", L"H3", L"H4", L"H5", L"H6", L"HEADER", L"HR", L"LI", L"MAIN",
      L"NAV", L"OL", L"P", L"PRE", L"SECTION", L"TABLE", L"TD", L"TH", L"TR", L"UL"};
  return blocks.count(tag) != 0;
}

bool IsHidden(const std::wstring& tag) {
  return tag == L"SCRIPT" || tag == L"STYLE" || tag == L"NOSCRIPT" || tag == L"TEMPLATE";
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f'; }

// Collects text with blanks collapsed and block breaks as single new lines.
class TextCollector {
 public:
  void Add(const std::wstring& piece) {
    for (wchar_t c : piece) {
      if (text_.size() >= kPageTextLimit) return;
      if (IsBlank(c)) {
        blank_ = !text_.empty() && text_.back() != L'\n';
        continue;
      }
      if (blank_) text_ += L' ';
      blank_ = false;
      text_ += c;
    }
  }
  // A blank between two words unless a line just began.
  void Space() { blank_ = blank_ || (!text_.empty() && text_.back() != L'\n'); }
  void Break() {
    blank_ = false;
    if (!text_.empty() && text_.back() != L'\n' && text_.size() < kPageTextLimit) text_ += L'\n';
  }
  std::wstring Take() {
    while (!text_.empty() && IsBlank(text_.back())) text_.pop_back();
    return std::move(text_);
  }

 private:
  std::wstring text_;
  bool blank_ = false;
};

std::wstring TextOf(IHTMLDOMNode* node) {
  VARIANT value;
  std::wstring text;
  if (SUCCEEDED(node->get_nodeValue(value)) && value.vt() == VT_BSTR) text = value.GetBSTR();
  return text;
}

ComPtr<IHTMLDOMNode> FirstChild(IHTMLDOMNode* node) {
  ComPtr<IHTMLDOMNode> child;
  if (FAILED(node->get_firstChild(child.Receive()))) child.Reset();
  return child;
}

ComPtr<IHTMLDOMNode> Next(IHTMLDOMNode* node) {
  ComPtr<IHTMLDOMNode> next;
  if (FAILED(node->get_nextSibling(next.Receive()))) next.Reset();
  return next;
}

// The text below `node`, all of it (for the title).
void AllText(IHTMLDOMNode* node, int depth, TextCollector& out) {
  if (depth > kPageTextDepth) return;
  for (ComPtr<IHTMLDOMNode> child = FirstChild(node); child; child = Next(child.get())) {
    int32_t type = 0;
    child->get_nodeType(type);
    if (type == HTML_NODE_TEXT) out.Add(TextOf(child.get()));
    if (type == HTML_NODE_ELEMENT) AllText(child.get(), depth + 1, out);
  }
}

void Read(IHTMLDOMNode* node, int depth, TextCollector& title, bool& titleSeen, TextCollector& text) {
  if (depth > kPageTextDepth) return;
  bool afterElement = false;
  for (ComPtr<IHTMLDOMNode> child = FirstChild(node); child; child = Next(child.get())) {
    int32_t type = 0;
    child->get_nodeType(type);
    if (type == HTML_NODE_TEXT) {
      text.Add(TextOf(child.get()));
      afterElement = false;
      continue;
    }
    if (type != HTML_NODE_ELEMENT) continue;
    // The document keeps no text of blanks alone, so "<a>x</a> <a>y</a>" comes without the
    // blank between the links: side by side elements are read as separate words.
    if (afterElement) text.Space();
    afterElement = true;
    std::wstring tag;
    child->get_nodeName(tag);
    if (tag == L"TITLE") {
      if (!titleSeen) AllText(child.get(), depth + 1, title);
      titleSeen = true;
      continue;
    }
    if (tag == L"HEAD") {
      TextCollector unseen;  // the head's other text is not shown
      Read(child.get(), depth + 1, title, titleSeen, unseen);
      continue;
    }
    if (IsHidden(tag)) continue;
    bool block = IsBlock(tag);
    if (block) text.Break();
    Read(child.get(), depth + 1, title, titleSeen, text);
    if (block) text.Break();
  }
}

}  // namespace

void ReadPageText(IHTMLDocument2* document, std::wstring& title, std::wstring& text) {
  title.clear();
  text.clear();
  ComPtr<IHTMLDocument3> document3;
  ComPtr<IHTMLElement> root;
  ComPtr<IHTMLDOMNode> node;
  if (!document || FAILED(ComPtr<IHTMLDocument2>(document).As(document3)) ||
      FAILED(document3->get_documentElement(root.Receive())) || !root || FAILED(root.As(node))) {
    return;
  }
  TextCollector titleText, bodyText;
  bool titleSeen = false;
  Read(node.get(), 0, titleText, titleSeen, bodyText);
  title = titleText.Take();
  text = bodyText.Take();
}

}  // namespace zuv::host
