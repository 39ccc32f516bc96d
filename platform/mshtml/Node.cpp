// Node: reference counting with iterative tree destruction, the node interface, tree edits
// and event properties; CharacterData; ASCII case helpers.
#include "platform/mshtml/Node.h"

#include "platform/mshtml/Document.h"
#include "platform/mshtml/Element.h"

namespace zuv::mshtml {

namespace {

// Only 'A' to 'Z' change, by adding 32 ('A' 65 becomes 'a' 97); every other character, non-ASCII
// included, is kept as it is.
wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; }

}  // namespace

// Unequal lengths fail at once; otherwise each pair is compared after lowering, so "DIV" equals
// "div" but "É" only equals "É".
bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::wstring AsciiLower(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = LowerAscii(c);
  return out;
}

std::wstring AsciiUpper(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    if (c >= L'a' && c <= L'z') c -= 32;
  }
  return out;
}

Node::Node(int32_t type, std::shared_ptr<DocumentAnchor> anchor) : type_(type), anchor_(std::move(anchor)) {}

Node::~Node() {
  if (HasEventProperties()) {
    // The document keeps a list of nodes with event properties, so this node leaves it before it
    // is gone.
    if (Document* document = OwnerDocument()) document->ForgetEventNode(this);
  }
  // A deep tree goes by this loop, not by recursion: a child that only this list holds
  // hands its own children to the list before it is released, so its destructor has none.
  std::vector<ComPtr<Node>> work = std::move(children_);
  for (ComPtr<Node>& child : work) child->parent_ = nullptr;
  while (!work.empty()) {
    ComPtr<Node> last = std::move(work.back());
    work.pop_back();
    // A node that someone else still holds keeps its own subtree and only loses this reference;
    // one held only here has its children moved out, so its release finds none.
    if (last->refs_ != 1) continue;
    for (ComPtr<Node>& child : last->children_) {
      child->parent_ = nullptr;
      work.push_back(std::move(child));
    }
    last->children_.clear();
  }
}

// Find chooses the interface and derived classes override it to add theirs; one AddRef is taken
// only on success.
HRESULT Node::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = Find(iid);
  if (!*object) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

void* Node::Find(REFIID iid) {
  if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == IHTMLDOMNode::kIID) {
    return static_cast<IHTMLDOMNode*>(this);
  }
  return nullptr;
}

uint32_t Node::Release() {
  uint32_t left = --refs_;
  // Returns the count that is left, 0 once the node is deleted.
  if (left == 0) delete this;
  return left;
}

HRESULT Node::GetIDsOfNames(const std::wstring&, DISPID& id) {
  id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT Node::Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }

Node* Node::FromInterface(IUnknown* unknown) {
  if (!unknown) return nullptr;
  ComPtr<IHTMLDOMNode> node;
  // Asking for IHTMLDOMNode and then casting rejects other implementations of the interface; the
  // pointer returned is not a new reference and lives only as long as the caller's.
  if (FAILED(ComPtr<IUnknown>(unknown).As(node))) return nullptr;
  return dynamic_cast<Node*>(node.get());
}

// The static_cast relies on every node of element type being an Element.
Element* Node::AsElement() { return type_ == HTML_NODE_ELEMENT ? static_cast<Element*>(this) : nullptr; }

// --- Navigation --------------------------------------------------------------------------
Node* Node::PreviousSibling() const {
  // index_ gives the position directly, so siblings are found without a search.
  return parent_ && index_ > 0 ? parent_->children_[index_ - 1].get() : nullptr;
}

Node* Node::NextSibling() const {
  return parent_ && index_ + 1 < parent_->children_.size() ? parent_->children_[index_ + 1].get() : nullptr;
}

Node* Node::Next(const Node* root) const {
  if (!children_.empty()) return children_.front().get();
  return NextSkipping(root);
}

Node* Node::NextSkipping(const Node* root) const {
  // Climbs toward `root`, taking the first next sibling it finds; in A(B(C), D) with root A, from
  // C it gives D, and from D it gives null.
  for (const Node* n = this; n && n != root; n = n->parent_) {
    if (Node* sibling = n->NextSibling()) return sibling;
  }
  return nullptr;
}

namespace {

// A null node is written as null with S_OK, as the interfaces promise for a missing parent or
// sibling.
HRESULT Out(Node* node, IHTMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = node;
  if (node) node->AddRef();
  return S_OK;
}

}  // namespace

HRESULT Node::get_nodeType(int32_t& type) {
  type = type_;
  return S_OK;
}

HRESULT Node::get_nodeName(std::wstring& name) {
  name = Name();
  return S_OK;
}

HRESULT Node::get_nodeValue(VARIANT& value) {
  value = VARIANT(VARIANT::Null{});
  return S_OK;
}

HRESULT Node::get_parentNode(IHTMLDOMNode** parent) { return Out(parent_, parent); }
HRESULT Node::get_firstChild(IHTMLDOMNode** child) { return Out(FirstChild(), child); }
HRESULT Node::get_lastChild(IHTMLDOMNode** child) { return Out(LastChild(), child); }
HRESULT Node::get_previousSibling(IHTMLDOMNode** sibling) { return Out(PreviousSibling(), sibling); }
HRESULT Node::get_nextSibling(IHTMLDOMNode** sibling) { return Out(NextSibling(), sibling); }

HRESULT Node::get_attributes(IDispatch** attributes) {
  if (!attributes) return E_POINTER;
  *attributes = nullptr;
  return S_OK;
}

HRESULT Node::appendChild(IHTMLDOMNode* child, IHTMLDOMNode** added) {
  Node* node = FromInterface(child);
  if (!node) return E_INVALIDARG;
  HRESULT hr = Insert(node, nullptr, true);
  if (FAILED(hr)) return hr;
  return added ? Out(node, added) : S_OK;
}

HRESULT Node::insertBefore(IHTMLDOMNode* child, const VARIANT& before, IHTMLDOMNode** added) {
  Node* node = FromInterface(child);
  if (!node) return E_INVALIDARG;
  Node* reference = nullptr;
  // Only our own node in a dispatch or unknown value, an empty value, or null is accepted;
  // anything else fails.
  if (before.vt() == VT_DISPATCH || before.vt() == VT_UNKNOWN) {
    reference = FromInterface(before.GetUnknown());
    if (!reference) return E_INVALIDARG;
  } else if (!before.IsEmpty() && before.vt() != VT_NULL) {
    return E_INVALIDARG;
  }
  HRESULT hr = Insert(node, reference, true);
  if (FAILED(hr)) return hr;
  return added ? Out(node, added) : S_OK;
}

HRESULT Node::removeChild(IHTMLDOMNode* child, IHTMLDOMNode** removed) {
  Node* node = FromInterface(child);
  if (!node) return E_INVALIDARG;
  // Remove drops the parent's reference, which may be the last one, so the node is held until Out
  // gives the caller its own.
  ComPtr<Node> keep(node);
  HRESULT hr = Remove(node);
  if (FAILED(hr)) return hr;
  return removed ? Out(node, removed) : S_OK;
}

// --- Edits ---------------------------------------------------------------------------------
void Node::Unlink(Node* child) {
  size_t at = child->index_;
  children_.erase(children_.begin() + static_cast<ptrdiff_t>(at));
  // Later siblings move down one place; removing index 1 of four children turns the former 2 and 3
  // into 1 and 2.
  for (size_t i = at; i < children_.size(); ++i) children_[i]->index_ = i;
  child->parent_ = nullptr;
  child->index_ = 0;
}

HRESULT Node::Insert(Node* child, Node* before, bool run) {
  // A document is never a child, and text and comment nodes never take children.
  if (!child || child->type_ == HTML_NODE_DOCUMENT || type_ == HTML_NODE_TEXT || type_ == HTML_NODE_COMMENT) {
    return E_INVALIDARG;
  }
  if (before && before->parent_ != this) return E_INVALIDARG;
  // Walks this node and its ancestors, so a child cannot be put inside itself or any of its
  // descendants.
  for (Node* n = this; n; n = n->parent_) {
    if (n == child) return E_INVALIDARG;
  }
  // The child is already in that place, right before itself.
  if (before == child) return S_OK;
  // Unlink erases the old parent's reference, so this one keeps the child alive until it is
  // inserted again.
  ComPtr<Node> keep(child);
  if (child->parent_) child->parent_->Unlink(child);
  // Read after Unlink, so a `before` that followed the child under this same parent already has
  // its renumbered index.
  size_t at = before ? before->index_ : children_.size();
  children_.insert(children_.begin() + static_cast<ptrdiff_t>(at), keep);
  for (size_t i = at; i < children_.size(); ++i) children_[i]->index_ = i;
  child->parent_ = this;
  // A move between documents, or out of a detached tree, gives the whole subtree the new anchor.
  if (child->anchor_ != anchor_) child->Adopt(anchor_);
  if (run) {
    Node* root = this;
    while (root->parent_) root = root->parent_;
    // Scripts are recorded only when the tree is rooted in a document; an insertion into a
    // detached subtree records nothing.
    if (root->type_ == HTML_NODE_DOCUMENT) static_cast<Document*>(root)->RunScripts(child);
  }
  return S_OK;
}

HRESULT Node::Remove(Node* child) {
  if (!child || child->parent_ != this) return E_INVALIDARG;
  ComPtr<Node> keep(child);
  Unlink(child);
  return S_OK;
}

void Node::RemoveAll() {
  std::vector<ComPtr<Node>> gone;
  // children_ is empty before any child is released, so code that runs on a release sees no
  // half-emptied list.
  gone.swap(children_);
  for (ComPtr<Node>& child : gone) child->parent_ = nullptr;
}

void Node::AppendParsed(ComPtr<Node> child) {
  // No checks, renumbering of others or script recording here; the caller must pass a node with no
  // parent and with this node's anchor.
  child->parent_ = this;
  child->index_ = children_.size();
  children_.push_back(std::move(child));
}

void Node::Adopt(const std::shared_ptr<DocumentAnchor>& anchor) {
  // Event registration moves from the old document to the new one before the anchor changes,
  // because OwnerDocument still reads the old anchor at that point.
  for (Node* n = this; n; n = n->Next(this)) {
    if (n->HasEventProperties()) {
      if (Document* old = n->OwnerDocument()) old->ForgetEventNode(n);
      if (anchor && anchor->document) anchor->document->RememberEventNode(n);
    }
    n->anchor_ = anchor;
  }
}

std::wstring Node::TextContent() const {
  std::wstring text;
  // Starting at Next(this) leaves the node itself out; comment text is skipped.
  for (const Node* n = Next(this); n; n = n->Next(this)) {
    if (n->type_ == HTML_NODE_TEXT) text += static_cast<const CharacterData*>(n)->data();
  }
  return text;
}

// --- Event properties ----------------------------------------------------------------------
const VARIANT* Node::EventProperty(const std::wstring& name) const {
  if (!events_) return nullptr;
  // A linear search, as a node holds few such properties.
  for (const auto& [key, value] : *events_) {
    if (key == name) return &value;
  }
  return nullptr;
}

void Node::SetEventProperty(const std::wstring& name, const VARIANT& value) {
  if (!events_) events_ = std::make_unique<std::vector<std::pair<std::wstring, VARIANT>>>();
  // The node registers with its document only when it goes from no properties to some, so setting
  // more never registers it twice.
  bool had = !events_->empty();
  VARIANT old;  // released after the new value is in place
  bool found = false;
  for (auto& [key, slot] : *events_) {
    if (key == name) {
      old = std::move(slot);
      slot = value;
      found = true;
    }
  }
  if (!found) events_->emplace_back(name, value);
  if (!had) {
    if (Document* document = OwnerDocument()) document->RememberEventNode(this);
  }
}

void Node::ClearEventProperties() {
  if (!events_) return;
  // events_ is already null when the document forgets the node, so any code that runs again during
  // the call sees no properties.
  std::unique_ptr<std::vector<std::pair<std::wstring, VARIANT>>> gone = std::move(events_);
  if (Document* document = OwnerDocument()) document->ForgetEventNode(this);
  // `gone` releases the handlers last: they may release this node.
}

// --- CharacterData -------------------------------------------------------------------------
ComPtr<Node> CharacterData::Create(int32_t type, std::wstring data, std::shared_ptr<DocumentAnchor> anchor) {
  // The type is not checked; Name reports "#comment" for any type other than text.
  return ComPtr<Node>(new CharacterData(type, std::move(data), std::move(anchor)));
}

HRESULT CharacterData::get_nodeValue(VARIANT& value) {
  // Text and comment nodes answer their text as a string where other nodes answer null.
  value = VARIANT(data_);
  return S_OK;
}

}  // namespace zuv::mshtml
