// Element: tag names, attributes and their collection, the element interfaces, inline style,
// style sheets of "style" elements, and the documents of frame elements.
#include "platform/mshtml/Element.h"

#include <gumbo.h>

#include <array>

#include "platform/mshtml/Document.h"
#include "platform/mshtml/HtmlText.h"
#include "platform/kernel/Text.h"

namespace zuv::mshtml {

// --- Tag names -----------------------------------------------------------------------------
namespace {

// Builds a name from its lowercase form, adding the uppercase form with AsciiUpper; `tag` is a
// gumbo tag value, or GUMBO_TAG_UNKNOWN for names outside gumbo's list.
std::shared_ptr<const TagName> MakeTag(std::wstring_view lower, int tag) {
  return std::make_shared<const TagName>(TagName{std::wstring(lower), AsciiUpper(lower), tag});
}

// The table is indexed by GumboTag value and is built once, on the first call, as a function-local
// static. Every element of a known tag therefore shares one TagName object.
const std::array<std::shared_ptr<const TagName>, GUMBO_TAG_UNKNOWN>& KnownTags() {
  static const auto table = [] {
    std::array<std::shared_ptr<const TagName>, GUMBO_TAG_UNKNOWN> t;
    for (int i = 0; i < GUMBO_TAG_UNKNOWN; ++i) {
      // The name is widened one byte at a time, which leaves ASCII names unchanged.
      std::string name = gumbo_normalized_tagname(static_cast<GumboTag>(i));
      t[static_cast<size_t>(i)] = MakeTag(std::wstring(name.begin(), name.end()), i);
    }
    return t;
  }();
  return table;
}

// Both "frame" and "iframe" map to Frame. Tags outside this switch, including GUMBO_TAG_UNKNOWN,
// map to Other.
Element::Kind KindOf(int tag) {
  switch (tag) {
    case GUMBO_TAG_A: return Element::Kind::Anchor;
    case GUMBO_TAG_AREA: return Element::Kind::Area;
    case GUMBO_TAG_INPUT: return Element::Kind::Input;
    case GUMBO_TAG_SCRIPT: return Element::Kind::Script;
    case GUMBO_TAG_STYLE: return Element::Kind::Style;
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_IFRAME: return Element::Kind::Frame;
    case GUMBO_TAG_HTML: return Element::Kind::Html;
    case GUMBO_TAG_HEAD: return Element::Kind::Head;
    case GUMBO_TAG_BODY: return Element::Kind::Body;
    default: return Element::Kind::Other;
  }
}

}  // namespace

std::shared_ptr<const TagName> TagFromGumbo(int gumboTag) {
  // The range check keeps the table index valid. Callers that get nullptr must build a name
  // themselves.
  if (gumboTag < 0 || gumboTag >= GUMBO_TAG_UNKNOWN) return nullptr;
  return KnownTags()[static_cast<size_t>(gumboTag)];
}

// Lowercases the name, then asks gumbo for it only when every character is non-NUL ASCII. For
// example, "DIV" becomes "div", which is GUMBO_TAG_DIV and returns the shared entry. A name with a
// non-ASCII character, or one gumbo does not know, gets a new unshared TagName with tag
// GUMBO_TAG_UNKNOWN.
std::shared_ptr<const TagName> LookUpTag(std::wstring_view name) {
  std::wstring lower = AsciiLower(name);
  std::string narrow;
  bool ascii = true;
  for (wchar_t c : lower) {
    // A NUL or non-ASCII character turns `ascii` false for good. `narrow` is still filled, but
    // then it is not used.
    ascii = ascii && c > 0 && c < 0x80;
    narrow.push_back(static_cast<char>(c));
  }
  if (ascii) {
    GumboTag tag = gumbo_tagn_enum(narrow.data(), static_cast<unsigned>(narrow.size()));
    if (tag != GUMBO_TAG_UNKNOWN && tag != GUMBO_TAG_LAST) return TagFromGumbo(tag);
  }
  return MakeTag(lower, GUMBO_TAG_UNKNOWN);
}

// --- Attribute -----------------------------------------------------------------------------
HRESULT Attribute::GetIDsOfNames(const std::wstring&, DISPID& id) {
  // An attribute has no members that can be reached by name through dispatch.
  id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
HRESULT Attribute::Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }
HRESULT Attribute::get_nodeName(std::wstring& name) {
  name = name_;
  return S_OK;
}
HRESULT Attribute::get_nodeValue(VARIANT& value) {
  value = value_;
  return S_OK;
}
HRESULT Attribute::get_specified(bool& specified) {
  // Always true, because every Attribute is made either from parsed source or by a set call.
  specified = true;
  return S_OK;
}

// --- Parts of an element -------------------------------------------------------------------
class Element::Attributes final : public TearOff<Element, IHTMLAttributeCollection, IHTMLAttributeCollection2> {
 public:
  using TearOff::TearOff;
  // Reads the owner's live list, so a collection fetched earlier still reflects later adds and
  // removes.
  HRESULT get_length(int32_t& length) override {
    length = static_cast<int32_t>(owner_->attributes_.size());
    return S_OK;
  }
  HRESULT item(int32_t index, IDispatch** attribute) override {
    if (!attribute) return E_POINTER;
    *attribute = nullptr;
    // A negative or too-large index leaves the out-pointer null and fails with E_INVALIDARG.
    if (index < 0 || static_cast<size_t>(index) >= owner_->attributes_.size()) return E_INVALIDARG;
    *attribute = owner_->attributes_[static_cast<size_t>(index)].get();
    (*attribute)->AddRef();
    return S_OK;
  }
  // Matches names case-insensitively and returns the first match in source order. A missing name
  // leaves the out-pointer null.
  HRESULT getNamedItem(const std::wstring& name, IHTMLDOMAttribute** attribute) override {
    if (!attribute) return E_POINTER;
    *attribute = owner_->FindAttribute(name);
    if (!*attribute) return E_INVALIDARG;
    (*attribute)->AddRef();
    return S_OK;
  }
};

// Keeps the CSS text only in the "style" attribute. No properties are parsed or stored apart from
// it.
class Element::Style final : public TearOff<Element, IHTMLStyle> {
 public:
  using TearOff::TearOff;
  HRESULT get_cssText(std::wstring& text) override {
    // Cleared first so that an absent or non-convertible attribute reads as an empty string.
    text.clear();
    owner_->AttributeText(L"style", text);
    return S_OK;
  }
  HRESULT put_cssText(const std::wstring& text) override {
    // Empty text removes the attribute rather than leaving an empty style="" behind.
    if (text.empty()) {
      owner_->RemoveAttributeNamed(L"style");
    } else {
      owner_->SetAttributeValue(L"style", VARIANT(text));
    }
    return S_OK;
  }
};

// A style element's sheet is its text content. Setting the sheet replaces the element's children
// through SetText.
class Element::Sheet final : public TearOff<Element, IHTMLStyleSheet> {
 public:
  using TearOff::TearOff;
  HRESULT get_cssText(std::wstring& text) override {
    text = owner_->TextContent();
    return S_OK;
  }
  HRESULT put_cssText(const std::wstring& text) override {
    owner_->SetText(text);
    return S_OK;
  }
};

// --- Element -------------------------------------------------------------------------------
Element::Element(std::shared_ptr<const TagName> tag, std::shared_ptr<DocumentAnchor> anchor)
    : Node(HTML_NODE_ELEMENT, std::move(anchor)), tag_(std::move(tag)), kind_(KindOf(tag_->tag)) {}

// Defined here, where Attributes, Style and Sheet are complete types, so the unique_ptr members
// can destroy them.
Element::~Element() = default;

ComPtr<Element> Element::Create(std::shared_ptr<const TagName> tag, std::shared_ptr<DocumentAnchor> anchor) {
  // The constructor is private, so elements are made only through this function.
  return ComPtr<Element>(new Element(std::move(tag), std::move(anchor)));
}

// Kind-specific interfaces are answered only for elements of that kind. For example, a "div" asked
// for IHTMLAnchorElement gets nullptr, and so does an Area element. IHTMLElement is answered for
// every element, and other IIDs go on to Node::Find.
void* Element::Find(REFIID iid) {
  if (iid == IHTMLElement::kIID) return static_cast<IHTMLElement*>(this);
  if (iid == IHTMLAnchorElement::kIID) return kind_ == Kind::Anchor ? static_cast<IHTMLAnchorElement*>(this) : nullptr;
  if (iid == IHTMLInputElement::kIID) return kind_ == Kind::Input ? static_cast<IHTMLInputElement*>(this) : nullptr;
  if (iid == IHTMLScriptElement::kIID) return kind_ == Kind::Script ? static_cast<IHTMLScriptElement*>(this) : nullptr;
  return Node::Find(iid);
}

HRESULT Element::get_attributes(IDispatch** attributes) {
  if (!attributes) return E_POINTER;
  // The collection is made on first use and then kept for the element's life. The reference handed
  // out is counted on the element itself, since the collection lives inside it.
  if (!attributeCollection_) attributeCollection_ = std::make_unique<Attributes>(this);
  *attributes = static_cast<IHTMLAttributeCollection*>(attributeCollection_.get());
  AddRef();
  return S_OK;
}

// Scans the list linearly in source order and returns the first match. The default comparison
// folds only ASCII letters.
Attribute* Element::FindAttribute(std::wstring_view name, bool caseSensitive) const {
  for (const ComPtr<Attribute>& a : attributes_) {
    if (caseSensitive ? a->name() == name : EqualsAsciiNoCase(a->name(), name)) return a.get();
  }
  return nullptr;
}

bool Element::AttributeText(std::wstring_view name, std::wstring& text) const {
  Attribute* a = FindAttribute(name);
  // Returns false when the attribute is absent or ToText fails; `text` may be left unchanged in
  // that case. That is why the getters clear their output before calling it.
  return a && a->value().ToText(text);
}

void Element::AddParsedAttribute(std::wstring name, std::wstring value) {
  // Does not check for an existing name; if a duplicate were added, FindAttribute would return the
  // earlier one.
  attributes_.emplace_back(new Attribute(std::move(name), VARIANT(std::move(value))));
}

// Updates the first match in place, which keeps its position in the list. Otherwise it appends the
// attribute with the name spelled exactly as given.
void Element::SetAttributeValue(const std::wstring& name, VARIANT value, bool caseSensitive) {
  if (Attribute* a = FindAttribute(name, caseSensitive)) {
    a->set_value(std::move(value));
  } else {
    attributes_.emplace_back(new Attribute(name, std::move(value)));
  }
}

void Element::RemoveAttributeNamed(std::wstring_view name) {
  // Removes every case-insensitive match, not just the first.
  std::erase_if(attributes_, [&](const ComPtr<Attribute>& a) { return EqualsAsciiNoCase(a->name(), name); });
}

void Element::SetText(const std::wstring& text) {
  // Children are removed before the empty check, so empty text leaves the element with no
  // children.
  RemoveAll();
  if (!text.empty()) AppendParsed(CharacterData::Create(HTML_NODE_TEXT, text, anchor()));
}

// Non-frame elements get nullptr. The first call makes a document and loads an empty page into it
// with about:blank as its URL. Later calls return that same document.
Document* Element::FrameDocument() {
  if (kind_ != Kind::Frame) return nullptr;
  if (!frameDocument_) {
    frameDocument_ = Document::Create();
    frameDocument_->Load("", L"about:blank");
  }
  return frameDocument_.get();
}

IHTMLStyleSheet* Element::StyleSheet() {
  if (kind_ != Kind::Style) return nullptr;
  // Made on first use. The pointer is not add-ref'ed and is valid only while the element lives.
  if (!sheet_) sheet_ = std::make_unique<Sheet>(this);
  return sheet_.get();
}

// --- IHTMLElement --------------------------------------------------------------------------
HRESULT Element::getAttribute(const std::wstring& name, int32_t flags, VARIANT& value) {
  // The ATTRFLAG_CASESENSITIVE bit chooses exact matching. A missing attribute yields a Null
  // variant with S_OK, not an error.
  Attribute* a = FindAttribute(name, (flags & ATTRFLAG_CASESENSITIVE) != 0);
  value = a ? a->value() : VARIANT(VARIANT::Null{});
  return S_OK;
}

HRESULT Element::setAttribute(const std::wstring& name, const VARIANT& value, int32_t flags) {
  // An empty name is rejected before anything is stored.
  if (name.empty()) return E_INVALIDARG;
  SetAttributeValue(name, value, (flags & ATTRFLAG_CASESENSITIVE) != 0);
  return S_OK;
}

HRESULT Element::removeAttribute(const std::wstring& name, int32_t flags, bool& removed) {
  size_t before = attributes_.size();
  bool exact = (flags & ATTRFLAG_CASESENSITIVE) != 0;
  // Removes every match under the chosen comparison, so duplicates all go. `removed` is true if
  // the count dropped.
  std::erase_if(attributes_, [&](const ComPtr<Attribute>& a) {
    return exact ? a->name() == name : EqualsAsciiNoCase(a->name(), name);
  });
  removed = attributes_.size() != before;
  return S_OK;
}

HRESULT Element::get_tagName(std::wstring& name) {
  // Always the uppercase form, for example "DIV".
  name = tag_->upper;
  return S_OK;
}

HRESULT Element::get_className(std::wstring& name) {
  name.clear();
  AttributeText(L"class", name);
  return S_OK;
}

HRESULT Element::put_className(const std::wstring& name) {
  SetAttributeValue(L"class", VARIANT(name));
  return S_OK;
}

HRESULT Element::get_id(std::wstring& id) {
  id.clear();
  AttributeText(L"id", id);
  return S_OK;
}

HRESULT Element::put_id(const std::wstring& id) {
  SetAttributeValue(L"id", VARIANT(id));
  return S_OK;
}

HRESULT Element::get_parentElement(IHTMLElement** parent) {
  if (!parent) return E_POINTER;
  // A parent that is not an element, such as the document, gives a null result with S_OK.
  Element* element = this->parent() ? this->parent()->AsElement() : nullptr;
  *parent = element;
  if (element) element->AddRef();
  return S_OK;
}

HRESULT Element::get_document(IDispatch** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  Document* owner = OwnerDocument();
  // A node with no owning document fails with E_FAIL.
  if (!owner) return E_FAIL;
  return owner->QueryInterface(IDispatch::kIID, reinterpret_cast<void**>(document));
}

HRESULT Element::get_style(IHTMLStyle** style) {
  if (!style) return E_POINTER;
  // Made and counted in the same way as the attribute collection.
  if (!style_) style_ = std::make_unique<Style>(this);
  *style = style_.get();
  AddRef();
  return S_OK;
}

HRESULT Element::get_innerHTML(std::wstring& html) {
  html = SerializeChildren(*this);
  return S_OK;
}

HRESULT Element::put_innerHTML(const std::wstring& html) {
  std::vector<ComPtr<Node>> nodes;
  // A text-only fast path runs first. For example, "a &amp; b" inside a div becomes one text node
  // "a & b". When that path declines, the full parser runs on the UTF-8 form of the text.
  HRESULT hr = ParseTextFragment(*this, html, nodes) ? S_OK : ParseFragment(*this, zuv::platform::WideToUtf8(html), nodes);
  if (FAILED(hr)) return hr;
  // Old children are removed only after parsing succeeds, so a failure leaves the element
  // unchanged.
  RemoveAll();
  for (ComPtr<Node>& node : nodes) AppendParsed(std::move(node));
  return S_OK;
}

HRESULT Element::get_outerHTML(std::wstring& html) {
  html = SerializeNode(*this);
  return S_OK;
}

namespace {

HRESULT GetEvent(const Node& node, const wchar_t* name, VARIANT& handler) {
  const VARIANT* value = node.EventProperty(name);
  // A handler that was never set reads as Null.
  handler = value ? *value : VARIANT(VARIANT::Null{});
  return S_OK;
}

}  // namespace

HRESULT Element::get_onclick(VARIANT& handler) { return GetEvent(*this, L"onclick", handler); }
HRESULT Element::put_onclick(const VARIANT& handler) {
  SetEventProperty(L"onclick", handler);
  return S_OK;
}
HRESULT Element::get_onmouseover(VARIANT& handler) { return GetEvent(*this, L"onmouseover", handler); }
HRESULT Element::put_onmouseover(const VARIANT& handler) {
  SetEventProperty(L"onmouseover", handler);
  return S_OK;
}

HRESULT Element::click() {
  Document* document = OwnerDocument();
  if (!document) return E_FAIL;
  // The click is fired through the owning document. An element with no document fails with E_FAIL.
  document->Fire(this, L"click", 0, 0);
  return S_OK;
}

// --- Anchors, inputs, scripts --------------------------------------------------------------
HRESULT Element::get_href(std::wstring& href) {
  href.clear();
  // An absent href stays empty and is not resolved. An element with no document returns the
  // attribute's raw text.
  if (!AttributeText(L"href", href)) return S_OK;
  if (Document* document = OwnerDocument()) href = document->ResolveUrl(href);
  return S_OK;
}

HRESULT Element::put_href(const std::wstring& href) {
  SetAttributeValue(L"href", VARIANT(href));
  return S_OK;
}

HRESULT Element::get_type(std::wstring& type) {
  type.clear();
  AttributeText(L"type", type);
  // Only inputs normalise the value. For example, type="CheckBox" reads as "checkbox", and a
  // missing type reads as "text". Script elements get the raw attribute text.
  if (kind_ == Kind::Input) {
    type = AsciiLower(type);
    if (type.empty()) type = L"text";
  }
  return S_OK;
}

HRESULT Element::put_type(const std::wstring& type) {
  SetAttributeValue(L"type", VARIANT(type));
  return S_OK;
}

HRESULT Element::get_value(std::wstring& value) {
  value.clear();
  AttributeText(L"value", value);
  return S_OK;
}

HRESULT Element::put_value(const std::wstring& value) {
  SetAttributeValue(L"value", VARIANT(value));
  return S_OK;
}

HRESULT Element::get_checked(bool& checked) {
  // Presence alone decides, so checked="false" still reads as true.
  checked = FindAttribute(L"checked") != nullptr;
  return S_OK;
}

HRESULT Element::put_checked(bool checked) {
  if (checked) {
    // Setting stores checked="checked"; clearing removes every case-insensitive match.
    SetAttributeValue(L"checked", VARIANT(std::wstring(L"checked")));
  } else {
    RemoveAttributeNamed(L"checked");
  }
  return S_OK;
}

HRESULT Element::get_text(std::wstring& text) {
  text = TextContent();
  return S_OK;
}

HRESULT Element::put_text(const std::wstring& text) {
  SetText(text);
  return S_OK;
}

}  // namespace zuv::mshtml
