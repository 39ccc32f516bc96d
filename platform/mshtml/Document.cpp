// Document: loading and tearing down, the document interfaces, collections (elements, links,
// frames), the window and its event object, event delivery, and address resolution.
#include "platform/mshtml/Document.h"
#include "platform/mshtml/Mshtml.h"

#include "platform/kernel/Text.h"
#include "platform/mshtml/HtmlText.h"

namespace zuv::mshtml {

namespace {

// Holds a copy of the address taken when get_location was called; a later Load does not change it.
// Names are not dispatchable.
class Location final : public zuv::com::Object<IHTMLLocation> {
 public:
  explicit Location(std::wstring href) : href_(std::move(href)) {}
  HRESULT GetIDsOfNames(const std::wstring&, DISPID& id) override {
    id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT get_href(std::wstring& href) override {
    href = href_;
    return S_OK;
  }

 private:
  std::wstring href_;
};

// A snapshot of elements in document order.
class ElementCollection final : public zuv::com::Object<IHTMLElementCollection> {
 public:
  // Strong references taken when the collection was built. The collection does not follow later
  // tree changes, and its elements stay alive while it exists.
  std::vector<ComPtr<Element>> items;
  HRESULT GetIDsOfNames(const std::wstring&, DISPID& id) override {
    id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT get_length(int32_t& length) override {
    length = static_cast<int32_t>(items.size());
    return S_OK;
  }
  HRESULT item(int32_t index, IDispatch** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    // An out-of-range index is not an error: the caller gets S_OK with a null element.
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return S_OK;
    // The element's one IDispatch, the same that QueryInterface answers.
    return items[static_cast<size_t>(index)]->QueryInterface(IDispatch::kIID, reinterpret_cast<void**>(element));
  }
};

// Frame elements in document order. item answers the window of a frame's document, not the frame
// element itself.
class FramesCollection final : public zuv::com::Object<IHTMLFramesCollection2> {
 public:
  std::vector<ComPtr<Element>> frames;
  HRESULT GetIDsOfNames(const std::wstring&, DISPID& id) override {
    id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT get_length(int32_t& length) override {
    length = static_cast<int32_t>(frames.size());
    return S_OK;
  }
  HRESULT item(const VARIANT& index, VARIANT& window) override {
    int32_t i = 0;
    // Unlike ElementCollection::item, an index that is not an integer or is out of range fails
    // with E_INVALIDARG.
    if (!index.ToInt(i) || i < 0 || static_cast<size_t>(i) >= frames.size()) return E_INVALIDARG;
    ComPtr<IHTMLWindow2> frameWindow;
    HRESULT hr = frames[static_cast<size_t>(i)]->FrameDocument()->get_parentWindow(frameWindow.Receive());
    if (FAILED(hr)) return hr;
    window = VARIANT(static_cast<IDispatch*>(frameWindow.get()));
    return S_OK;
  }
};

// Out-parameter helper: writes `element`, possibly null, and adds the reference the caller will
// own. A null `out` gives E_POINTER.
HRESULT OutElement(Element* element, IHTMLElement** out) {
  if (!out) return E_POINTER;
  *out = element;
  if (element) element->AddRef();
  return S_OK;
}

}  // namespace

// The record of one delivery: its type, its source element (held strongly so it outlives tree
// changes) and the screen point. Fire creates one on each call.
class EventObject final : public zuv::com::Object<IHTMLEventObj> {
 public:
  EventObject(std::wstring type, Element* source, int32_t x, int32_t y)
      : type_(std::move(type)), source_(source), x_(x), y_(y) {}
  HRESULT GetIDsOfNames(const std::wstring&, DISPID& id) override {
    id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT get_type(std::wstring& type) override {
    type = type_;
    return S_OK;
  }
  HRESULT get_srcElement(IHTMLElement** element) override { return OutElement(source_.get(), element); }
  HRESULT get_screenX(int32_t& x) override {
    x = x_;
    return S_OK;
  }
  HRESULT get_screenY(int32_t& y) override {
    y = y_;
    return S_OK;
  }

 private:
  std::wstring type_;
  ComPtr<Element> source_;
  int32_t x_, y_;
};

// The document's window. get_document hands back the owning document, and get_event answers the
// event in delivery, which is null outside Fire.
class Document::Window final : public TearOff<Document, IHTMLWindow2> {
 public:
  using TearOff::TearOff;
  HRESULT get_document(IHTMLDocument2** document) override {
    if (!document) return E_POINTER;
    *document = owner_;
    // The window shares the document's reference count, so the reference handed out is the
    // document's own.
    owner_->AddRef();
    return S_OK;
  }
  HRESULT get_frames(IHTMLFramesCollection2** frames) override { return owner_->get_frames(frames); }
  HRESULT get_event(IHTMLEventObj** event) override {
    if (!event) return E_POINTER;
    *event = owner_->event_.get();
    if (*event) (*event)->AddRef();
    return S_OK;
  }
};

// --- Life ----------------------------------------------------------------------------------
Document::Document()
    : Node(HTML_NODE_DOCUMENT, std::make_shared<DocumentAnchor>()), window_(std::make_unique<Window>(this)) {
  // Nodes created against this anchor can reach the document through it. The destructor sets it
  // back to null, so any node that outlives the document finds null there.
  anchor()->document = this;
}

Document::~Document() {
  // Event properties go while the anchor still names this document.
  TearDown();
  anchor()->document = nullptr;
}

ComPtr<Document> Document::Create() { return ComPtr<Document>(new Document()); }

void* Document::Find(REFIID iid) {
  if (iid == IHTMLDocument2::kIID) return static_cast<IHTMLDocument2*>(this);
  if (iid == IHTMLDocument3::kIID) return static_cast<IHTMLDocument3*>(this);
  return Node::Find(iid);
}

HRESULT Document::Load(std::string_view html, const std::wstring& url) {
  // Keeps the document alive in case a handler being released held its last reference.
  ComPtr<Document> keep(this);
  // Order matters. Handlers are dropped while the old tree still exists, then the nodes are
  // removed and the old scripts discarded. `url_` is set before parsing so that addresses resolved
  // during the parse use the new page.
  TearDown();
  RemoveAll();
  scripts_.clear();
  url_ = url;
  return ParsePage(*this, html);
}

void Document::TearDown() {
  event_.Reset();
  hovered_.Reset();
  std::vector<ComPtr<Element>> frames;
  // The frames are gathered into strong references first, because tearing down a frame's document
  // runs handler releases that may change the tree.
  FrameElements(frames);
  for (ComPtr<Element>& frame : frames) {
    // Only frames whose document already exists are visited; tearing those down recurses into
    // nested frames.
    if (Document* shown = frame->ExistingFrameDocument()) shown->TearDown();
  }
  // Held while their properties go, since a handler may hold the last reference; the
  // document itself is not, as this also runs from its destructor.
  std::vector<ComPtr<Node>> nodes;
  for (Node* node : eventNodes_) {
    if (node != this) nodes.emplace_back(node);
  }
  eventNodes_.clear();
  ClearEventProperties();
  for (ComPtr<Node>& node : nodes) node->ClearEventProperties();
}

void Document::FrameElements(std::vector<ComPtr<Element>>& frames) {
  // Walks the nodes below the document in document order; the document itself is not visited.
  for (Node* n = Next(this); n; n = n->Next(this)) {
    Element* element = n->AsElement();
    if (element && element->kind() == Element::Kind::Frame) frames.emplace_back(element);
  }
}

Element* Document::DocumentElement() const {
  for (const ComPtr<Node>& child : children()) {
    // Only the first element child counts; text or comments before it are skipped.
    if (child->type() == HTML_NODE_ELEMENT) return static_cast<Element*>(child.get());
  }
  return nullptr;
}

Element* Document::FirstElementByTag(std::wstring_view lowerTag) const {
  for (Node* n = Next(this); n; n = n->Next(this)) {
    Element* element = n->AsElement();
    if (element && element->tag().lower == lowerTag) return element;
  }
  return nullptr;
}

Element* Document::Body() const {
  Element* root = DocumentElement();
  if (!root) return nullptr;
  for (const ComPtr<Node>& child : root->children()) {
    Element* element = child->AsElement();
    if (element && (element->kind() == Element::Kind::Body || element->tag().lower == L"frameset")) return element;
  }
  return nullptr;
}

std::wstring Document::ResolveUrl(const std::wstring& href) const { return zuv::mshtml::ResolveUrl(url_, href); }

void Document::RunScripts(Node* inserted) {
  // Visits the inserted node and its descendants; only script elements for which StartScript
  // returns true have their text recorded.
  for (Node* n = inserted; n; n = n->Next(inserted)) {
    Element* element = n->AsElement();
    if (element && element->kind() == Element::Kind::Script && element->StartScript()) {
      RecordScript(element->TextContent());
    }
  }
}

// --- Events --------------------------------------------------------------------------------
void Document::Fire(Element* target, const std::wstring& type, int32_t screenX, int32_t screenY) {
  // The document is held because a handler may release the last outside reference to it.
  ComPtr<Document> keep(this);
  std::vector<ComPtr<Node>> path;  // held: handlers may change the tree
  // The path from target to root is fixed before any handler runs, so handlers that move or remove
  // nodes do not change which nodes receive this event.
  for (Node* n = target; n; n = n->parent()) path.emplace_back(n);
  // The outer event is restored at the end, so a Fire nested inside a handler leaves the outer
  // delivery's event in place afterwards.
  ComPtr<EventObject> previous = event_;
  event_ = ComPtr<EventObject>(new EventObject(type, target, screenX, screenY));
  const std::wstring property = L"on" + type;
  for (ComPtr<Node>& node : path) {
    const VARIANT* handler = node->EventProperty(property);
    // Handler values that are not dispatch objects, such as text or null, are skipped.
    if (!handler || handler->vt() != VT_DISPATCH) continue;
    ComPtr<IDispatch> dispatch(handler->GetDispatch());
    VARIANT result;
    // The result is ignored, and a failing handler does not stop delivery to the ancestors.
    dispatch->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{}, &result);
  }
  event_ = previous;
}

void Document::MoveMouse(Element* target, int32_t screenX, int32_t screenY) {
  // Example: two moves over the same element fire mouseover, mousemove, then mousemove only.
  if (hovered_.get() != target) {
    // `hovered_` is updated before firing, so a handler that moves the mouse onto the same target
    // again does not repeat mouseover.
    hovered_ = ComPtr<Node>(target);
    Fire(target, L"mouseover", screenX, screenY);
  }
  Fire(target, L"mousemove", screenX, screenY);
}

// --- IHTMLDocument2 ------------------------------------------------------------------------
HRESULT Document::get_location(IHTMLLocation** location) {
  if (!location) return E_POINTER;
  *location = new Location(url_);
  (*location)->AddRef();
  return S_OK;
}

HRESULT Document::get_URL(std::wstring& url) {
  url = url_;
  return S_OK;
}

HRESULT Document::get_body(IHTMLElement** body) { return OutElement(Body(), body); }

HRESULT Document::get_links(IHTMLElementCollection** links) {
  if (!links) return E_POINTER;
  ComPtr<ElementCollection> collection(new ElementCollection());
  for (Node* n = Next(this); n; n = n->Next(this)) {
    Element* element = n->AsElement();
    // Anchors and areas count whenever they have an href attribute, whatever its value.
    if (element && (element->kind() == Element::Kind::Anchor || element->kind() == Element::Kind::Area) &&
        element->FindAttribute(L"href")) {
      collection->items.emplace_back(element);
    }
  }
  *links = collection.Detach();
  return S_OK;
}

HRESULT Document::get_frames(IHTMLFramesCollection2** frames) {
  if (!frames) return E_POINTER;
  ComPtr<FramesCollection> collection(new FramesCollection());
  FrameElements(collection->frames);
  *frames = collection.Detach();
  return S_OK;
}

HRESULT Document::get_parentWindow(IHTMLWindow2** window) {
  if (!window) return E_POINTER;
  *window = window_.get();
  AddRef();
  return S_OK;
}

HRESULT Document::createElement(const std::wstring& tag, IHTMLElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  if (tag.empty()) return E_INVALIDARG;
  for (wchar_t c : tag) {
    // Rejects characters that would break the markup. Example: "div" is accepted and "<div>" gives
    // E_INVALIDARG.
    if (c == L'<' || c == L'>' || c == L' ' || c == L'/') return E_INVALIDARG;
  }
  *element = Element::Create(LookUpTag(tag), anchor()).Detach();
  return S_OK;
}

HRESULT Document::createStyleSheet(const std::wstring&, int32_t, IHTMLStyleSheet** sheet) {
  if (!sheet) return E_POINTER;
  *sheet = nullptr;
  // The style element goes into the first head in the document, or into the root element when
  // there is no head.
  Node* parent = FirstElementByTag(L"head");
  if (!parent) parent = DocumentElement();
  if (!parent) return E_FAIL;
  ComPtr<Element> style = Element::Create(LookUpTag(L"style"), anchor());
  HRESULT hr = parent->Insert(style.get(), nullptr, false);
  if (FAILED(hr)) return hr;
  *sheet = style->StyleSheet();
  (*sheet)->AddRef();
  return S_OK;
}

HRESULT Document::get_onclick(VARIANT& handler) {
  const VARIANT* value = EventProperty(L"onclick");
  // An unset property is answered as VT_NULL, not as an error.
  handler = value ? *value : VARIANT(VARIANT::Null{});
  return S_OK;
}

HRESULT Document::put_onclick(const VARIANT& handler) {
  SetEventProperty(L"onclick", handler);
  return S_OK;
}

HRESULT Document::get_onmouseover(VARIANT& handler) {
  const VARIANT* value = EventProperty(L"onmouseover");
  handler = value ? *value : VARIANT(VARIANT::Null{});
  return S_OK;
}

HRESULT Document::put_onmouseover(const VARIANT& handler) {
  SetEventProperty(L"onmouseover", handler);
  return S_OK;
}

// --- IHTMLDocument3 ------------------------------------------------------------------------
HRESULT Document::getElementById(const std::wstring& id, IHTMLElement** element) {
  if (!element) return E_POINTER;
  for (Node* n = Next(this); n; n = n->Next(this)) {
    Element* candidate = n->AsElement();
    if (!candidate) continue;
    Attribute* attribute = candidate->FindAttribute(L"id");
    std::wstring value;
    // The first match in document order wins. The comparison is exact and case-sensitive, and an
    // id whose value does not convert to text never matches.
    if (attribute && attribute->value().ToText(value) && value == id) return OutElement(candidate, element);
  }
  *element = nullptr;
  return S_OK;
}

HRESULT Document::getElementsByTagName(const std::wstring& tag, IHTMLElementCollection** elements) {
  if (!elements) return E_POINTER;
  ComPtr<ElementCollection> collection(new ElementCollection());
  // "*" matches every element; any other tag is compared ASCII case-insensitively against the
  // element's lowercase tag.
  const bool all = tag == L"*";
  for (Node* n = Next(this); n; n = n->Next(this)) {
    Element* element = n->AsElement();
    if (element && (all || EqualsAsciiNoCase(element->tag().lower, tag))) collection->items.emplace_back(element);
  }
  *elements = collection.Detach();
  return S_OK;
}

HRESULT Document::get_documentElement(IHTMLElement** element) { return OutElement(DocumentElement(), element); }

}  // namespace zuv::mshtml
