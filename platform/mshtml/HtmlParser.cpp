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

// The browser whose DOM the module's rules were written against makes no node of text that
// is only blanks and line breaks (the indentation between formatted tags), so its "+" steps
// see the previous element. Such text is kept only where it is content: in elements that
// keep their white space (pre, listing, plaintext, textarea) and in those whose text is not
// markup (script, style, title, xmp and the other raw-text elements).
bool KeepsBlankText(int tag) {
  switch (tag) {
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT:
      return true;
    default:
      return false;
  }
}

bool IsBlankText(const GumboNode& node) {
  if (node.type != GUMBO_NODE_TEXT && node.type != GUMBO_NODE_WHITESPACE) return false;
  for (const char* c = node.v.text.text; *c; ++c) {
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\f' && *c != '\r') return false;
  }
  return true;
}

const GumboVector* ChildrenOf(const GumboNode& node) {
  if (node.type == GUMBO_NODE_DOCUMENT) return &node.v.document.children;
  if (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) return &node.v.element.children;
  return nullptr;
}

// Copies the children of `source` (and everything below) under `target`; `keepBlank` says
// that `target` is inside an element that keeps blank text.
void CopyChildren(const GumboNode& source, Node& target, bool keepBlank) {
  struct Frame {
    const GumboVector* children;
    unsigned next;
    Node* parent;
    bool keepBlank;
  };
  std::vector<Frame> stack;
  if (const GumboVector* children = ChildrenOf(source)) stack.push_back({children, 0, &target, keepBlank});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    Node* parent = frame.parent;
    const bool keep = frame.keepBlank;
    if (!keep && IsBlankText(*child)) continue;
    ComPtr<Node> node = MakeNode(*child, parent->anchor());
    if (!node) continue;
    Node* added = node.get();
    parent->AppendParsed(std::move(node));
    if (const GumboVector* children = ChildrenOf(*child); children && children->length > 0) {
      bool keepBelow = keep || ((child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) &&
                                KeepsBlankText(child->v.element.tag));
      stack.push_back({children, 0, added, keepBelow});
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
  CopyChildren(*parse.output->document, document, false);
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
  bool keepBlank = KeepsBlankText(tag);
  for (Node* n = context.parent(); n && !keepBlank; n = n->parent()) {
    Element* element = n->AsElement();
    keepBlank = element && KeepsBlankText(element->tag().tag);
  }
  CopyChildren(*parse.output->root, *holder.get(), keepBlank);
  nodes = holder->children();
  holder->RemoveAll();
  return S_OK;
}

}  // namespace zuv::mshtml
