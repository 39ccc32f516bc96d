// Nodes back to HTML text, by the HTML serialisation rules: void elements without an end tag,
// text of raw-text elements unescaped. The walk is a loop, so depth costs no stack.
#include <gumbo.h>

#include "platform/mshtml/HtmlText.h"

namespace zuv::mshtml {

namespace {

// For void elements, Close writes no end tag and Enterable refuses to descend. Any children such
// an element holds are therefore not written.
bool IsVoid(const Element& element) {
  switch (element.tag().tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

bool IsRawText(const Node* node) {
  // AsElement is reached through a non-const pointer, hence the cast. Text directly under these
  // elements is written without escaping.
  const Element* element = node ? const_cast<Node*>(node)->AsElement() : nullptr;
  if (!element) return false;
  switch (element->tag().tag) {
    case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_NOSCRIPT:
      return true;
    default:
      return false;
  }
}

// Text and attribute values escape different characters. For example, a<b"c is written as a&lt;b"c
// in text and as a<b&quot;c in an attribute value. Both forms escape & and the no-break space.
void Escape(const std::wstring& text, bool attribute, std::wstring& out) {
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'\xA0': out += L"&nbsp;"; break;
      case L'"':
        if (attribute) out += L"&quot;"; else out += c;
        break;
      case L'<':
        if (attribute) out += c; else out += L"&lt;";
        break;
      case L'>':
        if (attribute) out += c; else out += L"&gt;";
        break;
      default: out += c;
    }
  }
}

// Text and comments are written in full here, while elements get only their start tag.
void Open(const Node& node, std::wstring& out) {
  if (node.type() == HTML_NODE_TEXT) {
    const auto& text = static_cast<const CharacterData&>(node).data();
    if (IsRawText(node.parent())) {
      out += text;
    } else {
      Escape(text, false, out);
    }
    return;
  }
  if (node.type() == HTML_NODE_COMMENT) {
    out += L"<!--";
    out += static_cast<const CharacterData&>(node).data();
    out += L"-->";
    return;
  }
  if (node.type() != HTML_NODE_ELEMENT) return;
  const auto& element = static_cast<const Element&>(node);
  out += L'<';
  out += element.tag().lower;
  for (const ComPtr<Attribute>& attribute : element.attributes()) {
    out += L' ';
    out += attribute->name();
    std::wstring value;
    // An attribute whose value cannot be converted to text is written as a bare name with no
    // value.
    if (!attribute->value().ToText(value)) continue;
    out += L"=\"";
    Escape(value, true, out);
    out += L'"';
  }
  out += L'>';
}

void Close(const Node& node, std::wstring& out) {
  if (node.type() != HTML_NODE_ELEMENT) return;
  const auto& element = static_cast<const Element&>(node);
  if (IsVoid(element)) return;
  out += L"</";
  out += element.tag().lower;
  out += L'>';
}

bool Enterable(const Node& node) {
  return node.FirstChild() && !(node.type() == HTML_NODE_ELEMENT && IsVoid(static_cast<const Element&>(node)));
}

// Walks the tree iteratively in document order. It descends to a node's first child when the node
// can be entered. Otherwise it closes the node and climbs, closing each parent, until it finds a
// sibling. The walk stops on reaching `root`, so the root's own tags are left to the caller.
void Walk(const Node& root, std::wstring& out) {
  const Node* n = Enterable(root) ? root.FirstChild() : nullptr;
  while (n) {
    Open(*n, out);
    if (Enterable(*n)) {
      n = n->FirstChild();
      continue;
    }
    Close(*n, out);
    for (;;) {
      if (Node* sibling = n->NextSibling()) {
        n = sibling;
        break;
      }
      n = n->parent();
      if (!n || n == &root) {
        n = nullptr;
        break;
      }
      Close(*n, out);
    }
  }
}

}  // namespace

std::wstring SerializeChildren(const Node& node) {
  std::wstring out;
  Walk(node, out);
  return out;
}

// Surrounds the children with the node's own start and end tags. For a text node, Walk adds
// nothing and Close writes nothing.
std::wstring SerializeNode(const Node& node) {
  std::wstring out;
  Open(node, out);
  Walk(node, out);
  Close(node, out);
  return out;
}

}  // namespace zuv::mshtml
