// The tree under the DOM interfaces: Node (what every node has: reference count, parent,
// children, event properties) and CharacterData (text and comment nodes).
//
// Ownership: a parent owns its children (ComPtr); a child keeps a plain pointer to its parent,
// cleared when it leaves the tree or the parent goes. A node reaches its document through a
// shared DocumentAnchor that the document clears when it is destroyed, so a node that
// outlives its document sees none. Destroying a tree runs iteratively, whatever its depth.
//
// Threads: a document and its nodes are used on the thread that owns the document only; the
// reference counts are therefore plain counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/mshtml/MshtmlInterfaces.h"

namespace zuv::mshtml {

class Document;
class Element;

struct DocumentAnchor {
  Document* document = nullptr;  // cleared by the document's destructor
};

class Node : public IHTMLDOMNode {
 public:
  // --- IUnknown, IDispatch (nodes have no late-bound members) ---
  HRESULT QueryInterface(REFIID iid, void** object) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;
  HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) override;
  HRESULT Invoke(DISPID id, uint16_t flags, const DISPPARAMS& params, VARIANT* result) override;

  // --- IHTMLDOMNode ---
  HRESULT get_nodeType(int32_t& type) override;
  HRESULT get_nodeName(std::wstring& name) override;
  HRESULT get_nodeValue(VARIANT& value) override;
  HRESULT get_parentNode(IHTMLDOMNode** parent) override;
  HRESULT get_firstChild(IHTMLDOMNode** child) override;
  HRESULT get_lastChild(IHTMLDOMNode** child) override;
  HRESULT get_previousSibling(IHTMLDOMNode** sibling) override;
  HRESULT get_nextSibling(IHTMLDOMNode** sibling) override;
  HRESULT get_attributes(IDispatch** attributes) override;
  HRESULT appendChild(IHTMLDOMNode* child, IHTMLDOMNode** added) override;
  HRESULT insertBefore(IHTMLDOMNode* child, const VARIANT& before, IHTMLDOMNode** added) override;
  HRESULT removeChild(IHTMLDOMNode* child, IHTMLDOMNode** removed) override;

  // --- Plain C++ ---
  int32_t type() const { return type_; }
  virtual std::wstring Name() const = 0;
  Node* parent() const { return parent_; }
  const std::vector<ComPtr<Node>>& children() const { return children_; }
  Node* FirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
  Node* LastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
  Node* PreviousSibling() const;
  Node* NextSibling() const;
  // Pre-order successor of this node inside `root`'s subtree (`root` itself excluded);
  // NextSkipping does not enter this node's children.
  Node* Next(const Node* root) const;
  Node* NextSkipping(const Node* root) const;
  Document* OwnerDocument() const { return anchor_ ? anchor_->document : nullptr; }
  const std::shared_ptr<DocumentAnchor>& anchor() const { return anchor_; }
  Element* AsElement();
  // The node's own interface pointer for another of our nodes; null for foreign objects.
  static Node* FromInterface(IUnknown* unknown);

  // Tree edits. `before` null appends. Fails (E_INVALIDARG) for a document as child, for
  // `before` not a child, and for an edit that would put a node inside itself. A node that
  // has a parent leaves it first. `run` records the scripts that become part of a document.
  HRESULT Insert(Node* child, Node* before, bool run);
  HRESULT Remove(Node* child);
  void RemoveAll();
  // Parser fast path: appends a fresh node that has no parent and this node's anchor.
  void AppendParsed(ComPtr<Node> child);
  void Adopt(const std::shared_ptr<DocumentAnchor>& anchor);
  // The text of all text nodes below this one, in order.
  std::wstring TextContent() const;

  // Event properties ("onclick", "onmouseover", ...). Setting one registers the node with its
  // document, which drops them all when it is torn down; that breaks handler <-> element
  // cycles.
  const VARIANT* EventProperty(const std::wstring& name) const;
  void SetEventProperty(const std::wstring& name, const VARIANT& value);
  void ClearEventProperties();
  bool HasEventProperties() const { return events_ && !events_->empty(); }

 protected:
  Node(int32_t type, std::shared_ptr<DocumentAnchor> anchor);
  virtual ~Node();
  // The interface for `iid`, or null.
  virtual void* Find(REFIID iid);

 private:
  void Unlink(Node* child);

  uint32_t refs_ = 0;
  int32_t type_;
  Node* parent_ = nullptr;  // weak; the parent owns this node
  size_t index_ = 0;        // position in parent_->children_
  std::vector<ComPtr<Node>> children_;
  std::shared_ptr<DocumentAnchor> anchor_;
  std::unique_ptr<std::vector<std::pair<std::wstring, VARIANT>>> events_;  // rare: on demand
};

// Text and comment nodes.
class CharacterData final : public Node {
 public:
  static ComPtr<Node> Create(int32_t type, std::wstring data, std::shared_ptr<DocumentAnchor> anchor);
  std::wstring Name() const override { return type() == HTML_NODE_TEXT ? L"#text" : L"#comment"; }
  HRESULT get_nodeValue(VARIANT& value) override;
  const std::wstring& data() const { return data_; }

 private:
  CharacterData(int32_t type, std::wstring data, std::shared_ptr<DocumentAnchor> anchor)
      : Node(type, std::move(anchor)), data_(std::move(data)) {}
  std::wstring data_;
};

// ASCII letter case, as HTML compares tag and attribute names.
bool EqualsAsciiNoCase(std::wstring_view a, std::wstring_view b);
std::wstring AsciiLower(std::wstring_view text);
std::wstring AsciiUpper(std::wstring_view text);

// The methods of IUnknown and IDispatch for a class that adds interfaces to Node: one final
// overrider for every base.
#define ZUV_MSHTML_NODE_IUNKNOWN                                                              \
  HRESULT QueryInterface(REFIID iid, void** object) override { return Node::QueryInterface(iid, object); } \
  uint32_t AddRef() override { return Node::AddRef(); }                                       \
  uint32_t Release() override { return Node::Release(); }                                    \
  HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) override {                      \
    return Node::GetIDsOfNames(name, id);                                                     \
  }                                                                                           \
  HRESULT Invoke(DISPID id, uint16_t flags, const DISPPARAMS& params, VARIANT* result) override { \
    return Node::Invoke(id, flags, params, result);                                           \
  }

// A part of an object with interfaces of its own (a window of its document, the attribute
// collection or style of an element): it shares its owner's reference count and identity.
template <typename Owner, typename First, typename... Rest>
class TearOff : public First, public Rest... {
 public:
  explicit TearOff(Owner* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IUnknown::kIID) return owner_->QueryInterface(iid, object);
    if (!(Take<First>(iid, object) || (Take<Rest>(iid, object) || ...))) {
      return owner_->QueryInterface(iid, object);
    }
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return owner_->AddRef(); }
  uint32_t Release() override { return owner_->Release(); }
  HRESULT GetIDsOfNames(const std::wstring&, DISPID& id) override {
    id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

 protected:
  Owner* owner_;

 private:
  template <typename I>
  bool Take(REFIID iid, void** object) {
    if (!zuv::com::Implements<I>(iid)) return false;
    *object = static_cast<I*>(this);
    return true;
  }
};

}  // namespace zuv::mshtml
