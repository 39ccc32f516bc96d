// Pages and fragments through gumbo's HTML5 parser, copied into our nodes. The copy walks
// gumbo's tree with an explicit stack, so no input depth reaches the call stack.
#include <gumbo.h>

#include "platform/mshtml/HtmlText.h"

namespace zuv::mshtml {

namespace {

// Gumbo hands out valid UTF-8 (it replaces broken sequences), so decoding needs no checks
// beyond staying inside the text.
std::wstring Decode(const char* text, size_t length) {
  std::wstring out;
  out.reserve(length);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++p;
      continue;
    }
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    if (extra == 0 || end - p <= extra) {
      out.push_back(L'\xFFFD');
      ++p;
      continue;
    }
    for (int i = 1; i <= extra; ++i) code = (code << 6) | (p[i] & 0x3F);
    out.push_back(static_cast<wchar_t>(code));
    p += extra + 1;
  }
  return out;
}

std::wstring Decode(const char* text) { return Decode(text, std::char_traits<char>::length(text)); }

std::shared_ptr<const TagName> TagOf(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    if (auto known = TagFromGumbo(element.tag)) return known;
  }
  GumboStringPiece piece = element.original_tag;
  if (piece.data && piece.length > 0) gumbo_tag_from_original_text(&piece);
  if (!piece.data || piece.length == 0) return LookUpTag(L"unknown");
  return LookUpTag(Decode(piece.data, piece.length));
}

ComPtr<Node> MakeNode(const GumboNode& source, const std::shared_ptr<DocumentAnchor>& anchor) {
  switch (source.type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      ComPtr<Element> element = Element::Create(TagOf(source.v.element), anchor);
      const GumboVector& attributes = source.v.element.attributes;
      for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        element->AddParsedAttribute(Decode(attribute->name), Decode(attribute->value));
      }
      return ComPtr<Node>(element.get());
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE:
      return CharacterData::Create(HTML_NODE_TEXT, Decode(source.v.text.text), anchor);
    case GUMBO_NODE_COMMENT:
      return CharacterData::Create(HTML_NODE_COMMENT, Decode(source.v.text.text), anchor);
    default:
      return {};
  }
}

const GumboVector* ChildrenOf(const GumboNode& node) {
  if (node.type == GUMBO_NODE_DOCUMENT) return &node.v.document.children;
  if (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) return &node.v.element.children;
  return nullptr;
}

// Copies the children of `source` (and everything below) under `target`.
void CopyChildren(const GumboNode& source, Node& target) {
  struct Frame {
    const GumboVector* children;
    unsigned next;
    Node* parent;
  };
  std::vector<Frame> stack;
  if (const GumboVector* children = ChildrenOf(source)) stack.push_back({children, 0, &target});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    Node* parent = frame.parent;
    ComPtr<Node> node = MakeNode(*child, parent->anchor());
    if (!node) continue;
    Node* added = node.get();
    parent->AppendParsed(std::move(node));
    if (const GumboVector* children = ChildrenOf(*child); children && children->length > 0) {
      stack.push_back({children, 0, added});
    }
  }
}

struct Parse {
  GumboOptions options = kGumboDefaultOptions;
  GumboOutput* output = nullptr;
  Parse(std::string_view html, GumboTag context) {
    options.max_errors = 0;
    options.fragment_context = context;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    output = gumbo_parse_with_options(&options, html.data(), html.size());
  }
  ~Parse() {
    if (output) gumbo_destroy_output(&options, output);
  }
  Parse(const Parse&) = delete;
  Parse& operator=(const Parse&) = delete;
};

}  // namespace

HRESULT ParsePage(Document& document, std::string_view html) {
  Parse parse(html, GUMBO_TAG_LAST);
  if (!parse.output || !parse.output->document) return E_OUTOFMEMORY;
  CopyChildren(*parse.output->document, document);
  document.RunScripts(&document);
  return S_OK;
}

HRESULT ParseFragment(const Element& context, std::string_view html, std::vector<ComPtr<Node>>& nodes) {
  int tag = context.tag().tag;
  GumboTag contextTag = tag >= 0 && tag < GUMBO_TAG_UNKNOWN ? static_cast<GumboTag>(tag) : GUMBO_TAG_DIV;
  Parse parse(html, contextTag);
  if (!parse.output || !parse.output->root) return E_OUTOFMEMORY;
  // The fragment's nodes are the children of the root that the algorithm makes.
  ComPtr<Element> holder = Element::Create(LookUpTag(L"div"), context.anchor());
  CopyChildren(*parse.output->root, *holder.get());
  nodes = holder->children();
  holder->RemoveAll();
  return S_OK;
}

}  // namespace zuv::mshtml
