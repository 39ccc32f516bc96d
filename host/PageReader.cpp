#include "host/PageReader.h"

#include <algorithm>
#include <set>

#include "host/PageStyle.h"
#include "platform/mshtml/Mshtml.h"

namespace zuv::host {

namespace {

using zuv::ie::PageRun;
using zuv::ie::PageRuns;
using Kind = zuv::ie::PageRun::Kind;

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

// Collects runs with blanks collapsed and block breaks as single line breaks.
class RunCollector {
 public:
  void Add(const std::wstring& piece) {
    for (wchar_t c : piece) {
      if (size_ >= kPageTextLimit) return;
      if (IsBlank(c)) {
        blank_ = !LineStart();
        continue;
      }
      std::wstring& text = TextRun();
      if (blank_) {
        text += L' ';
        ++size_;
      }
      blank_ = false;
      text += c;
      ++size_;
    }
  }
  // Nothing more is taken.
  bool full() const { return size_ >= kPageTextLimit; }
  // A blank between two words unless a line just began.
  void Space() { blank_ = blank_ || !LineStart(); }
  void Break() {
    blank_ = false;
    if (LineStart() || size_ >= kPageTextLimit) return;
    runs_.push_back(PageRun{Kind::Break});
    ++size_;
  }
  // Close to what it follows, as an icon after its link: a blank before it is dropped.
  void Picture(PageRun picture) {
    blank_ = false;
    if (size_ >= kPageTextLimit || pictures_ >= kPagePictureLimit) return;
    ++pictures_;
    runs_.push_back(std::move(picture));
  }
  PageRuns Take() {
    while (!runs_.empty()) {
      PageRun& last = runs_.back();
      if (last.kind == Kind::Text) {
        while (!last.text.empty() && IsBlank(last.text.back())) last.text.pop_back();
        if (!last.text.empty()) break;
      } else if (last.kind == Kind::Picture) {
        break;
      }
      runs_.pop_back();
    }
    return std::move(runs_);
  }

 private:
  bool LineStart() const { return runs_.empty() || runs_.back().kind == Kind::Break; }
  std::wstring& TextRun() {
    if (runs_.empty() || runs_.back().kind != Kind::Text) runs_.push_back(PageRun{Kind::Text});
    return runs_.back().text;
  }

  PageRuns runs_;
  size_t size_ = 0;  // characters and line breaks
  size_t pictures_ = 0;
  bool blank_ = false;
};

std::wstring TextOfRuns(const PageRuns& runs) {
  std::wstring text;
  for (const PageRun& run : runs) {
    if (run.kind == Kind::Text) text += run.text;
    if (run.kind == Kind::Break) text += L'\n';
  }
  return text;
}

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

std::wstring Attribute(IHTMLElement* element, const wchar_t* name) {
  VARIANT value;
  std::wstring text;
  if (!element || FAILED(element->getAttribute(name, 0, value)) || !value.ToText(text)) text.clear();
  return text;
}

// The text below `node`, all of it (for the title).
void AllText(IHTMLDOMNode* node, int depth, RunCollector& out) {
  if (depth > kPageTextDepth) return;
  for (ComPtr<IHTMLDOMNode> child = FirstChild(node); child; child = Next(child.get())) {
    int32_t type = 0;
    child->get_nodeType(type);
    if (type == HTML_NODE_TEXT) out.Add(TextOf(child.get()));
    if (type == HTML_NODE_ELEMENT) AllText(child.get(), depth + 1, out);
  }
}

struct PageReading {
  std::wstring base;  // the document's address, for relative pictures
  RunCollector title;
  bool titleSeen = false;
  RunCollector text;
};

// How an element stands among the words: on a line of its own or not, and the picture it
// shows (kind Text when none). A box of a fixed size with a picture behind it shows its
// content inside the box, where the view lays out nothing: the content is not read.
struct ElementLook {
  bool block = false;
  bool sizedBox = false;
  PageRun picture;
};

ElementLook LookOf(IHTMLDOMNode* node, const std::wstring& tag, const std::wstring& base) {
  ElementLook look;
  look.block = IsBlock(tag);
  ComPtr<IHTMLElement> element;
  if (FAILED(ComPtr<IHTMLDOMNode>(node).As(element)) || !element) return look;
  const InlineStyle style = ParseInlineStyle(Attribute(element.get(), L"style"));
  if (style.inlineDisplay) look.block = false;
  std::wstring address;
  int width = 0, height = 0;
  bool background = false;
  if (tag == L"IMG") {
    address = Attribute(element.get(), L"src");
    ParseLength(Attribute(element.get(), L"width"), false, width);
    ParseLength(Attribute(element.get(), L"height"), false, height);
  } else if (!style.background.empty() && style.width > 0 && style.height > 0) {
    // The background fills the padding too, from its left edge.
    address = style.background;
    width = style.paddingLeft + style.width + style.paddingRight;
    height = style.height;
    background = true;
    look.sizedBox = true;
  }
  address = TrimBlanks(address);
  if (address.empty()) return look;
  look.picture.kind = Kind::Picture;
  look.picture.text = zuv::mshtml::ResolveUrl(base, address);
  look.picture.width = std::min(width, kPagePictureSide);
  look.picture.height = std::min(height, kPagePictureSide);
  look.picture.marginLeft = std::min(style.marginLeft, kPagePictureSide);
  look.picture.background = background;
  return look;
}

void Read(IHTMLDOMNode* node, int depth, PageReading& reading, RunCollector& text) {
  if (depth > kPageTextDepth) return;
  bool afterElement = false;
  for (ComPtr<IHTMLDOMNode> child = FirstChild(node); child && !text.full(); child = Next(child.get())) {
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
      if (!reading.titleSeen) AllText(child.get(), depth + 1, reading.title);
      reading.titleSeen = true;
      continue;
    }
    if (tag == L"HEAD") {
      RunCollector unseen;  // the head's other text is not shown
      Read(child.get(), depth + 1, reading, unseen);
      continue;
    }
    if (IsHidden(tag)) continue;
    ElementLook look = LookOf(child.get(), tag, reading.base);
    if (look.block) text.Break();
    if (look.picture.kind == Kind::Picture) text.Picture(std::move(look.picture));
    if (!look.sizedBox) Read(child.get(), depth + 1, reading, text);
    if (look.block) text.Break();
  }
}

}  // namespace

void ReadPage(IHTMLDocument2* document, std::wstring& title, PageRuns& runs) {
  title.clear();
  runs.clear();
  ComPtr<IHTMLDocument3> document3;
  ComPtr<IHTMLElement> root;
  ComPtr<IHTMLDOMNode> node;
  if (!document || FAILED(ComPtr<IHTMLDocument2>(document).As(document3)) ||
      FAILED(document3->get_documentElement(root.Receive())) || !root || FAILED(root.As(node))) {
    return;
  }
  PageReading reading;
  document->get_URL(reading.base);
  Read(node.get(), 0, reading, reading.text);
  title = TextOfRuns(reading.title.Take());
  runs = reading.text.Take();
}

void ReadPageText(IHTMLDocument2* document, std::wstring& title, std::wstring& text) {
  PageRuns runs;
  ReadPage(document, title, runs);
  text = TextOfRuns(runs);
}

}  // namespace zuv::host
