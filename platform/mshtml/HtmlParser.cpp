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

// Contexts whose content the fragment algorithm reads as ordinary body text: not raw text
// (script, style, title, textarea...), not a table's insides, a select, a head or a frameset.
bool IsBodyTextContext(int tag) {
  switch (tag) {
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_P:
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_I:
    case GUMBO_TAG_U:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_LABEL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
      return true;
    default:
      return false;
  }
}

// The character a complete named reference stands for, 0 for the others.
wchar_t SimpleEntity(std::wstring_view html, size_t& length) {
  struct Entity {
    std::wstring_view text;
    wchar_t character;
  };
  static constexpr Entity kEntities[] = {
      {L"&nbsp;", L'\xA0'}, {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}};
  for (const Entity& entity : kEntities) {
    if (html.starts_with(entity.text)) {
      length = entity.text.size();
      return entity.character;
    }
  }
  return 0;
}

}  // namespace

bool ParseTextFragment(const Element& context, std::wstring_view html, std::vector<ComPtr<Node>>& nodes) {
  if (!IsBodyTextContext(context.tag().tag)) return false;
  std::wstring text;
  text.reserve(html.size());
  bool blank = true;
  for (size_t i = 0; i < html.size();) {
    wchar_t c = html[i];
    size_t length = 1;
    if (c == L'&') {
      c = SimpleEntity(html.substr(i), length);
      if (!c) return false;
    } else if (c == L'<' || (c < L' ' && c != L'\t' && c != L'\n') || (c >= 0x7F && c < 0xA0) || c >= 0xD800) {
      return false;  // markup, a character the input stream rewrites, or one to leave to the parser
    }
    blank = blank && (c == L' ' || c == L'\t' || c == L'\n');
    text.push_back(c);
    i += length;
  }
  nodes.clear();
  if (text.empty()) return true;
  if (blank) return false;  // kept or dropped by where the element stands
  nodes.push_back(CharacterData::Create(HTML_NODE_TEXT, std::move(text), context.anchor()));
  return true;
}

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
