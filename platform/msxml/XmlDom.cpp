// The DOM over libxml2. Sections: the shared document; text helpers; nodes and elements;
// node lists and attribute maps; the document object; parsing.
#include "platform/msxml/XmlDom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/Text.h"

namespace zp = zuv::platform;

namespace {

using SharedDoc = std::shared_ptr<xmlDoc>;

// libxml2 strings are UTF-8. A null string gives an empty result.
std::wstring Wide(const xmlChar* text) {
  return text ? zp::Utf8ToWide(reinterpret_cast<const char*>(text)) : std::wstring();
}

// The node's content with everything below it.
std::wstring ContentOf(xmlNodePtr node) {
  // For an element, this joins the text of all its descendants. libxml2 allocates the result, so
  // it is freed once converted.
  xmlChar* content = xmlNodeGetContent(node);
  std::wstring text = Wide(content);
  xmlFree(content);
  return text;
}

// The qualified name, as the DOM compares names ("prefix:local").
std::wstring NameOf(xmlNodePtr node) {
  // Example: an element "item" whose namespace has the prefix "dc" is named "dc:item". A default
  // namespace without a prefix leaves "item".
  std::wstring name = Wide(node->name);
  if (node->ns && node->ns->prefix && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)) {
    name = Wide(node->ns->prefix) + L":" + name;
  }
  return name;
}

// The walk is depth-first in document order. Each element comes before its descendants, and "*"
// matches every element. The search starts at the children, so the starting node itself is never
// included.
void CollectElements(xmlNodePtr first, const std::wstring& tag, std::vector<xmlNodePtr>& out) {
  for (xmlNodePtr n = first; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (tag == L"*" || NameOf(n) == tag) out.push_back(n);
    CollectElements(n->children, tag, out);
  }
}

// Returns the first attribute whose qualified name matches exactly, with case counting.
xmlAttrPtr FindAttribute(xmlNodePtr element, const std::wstring& name) {
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    if (NameOf(reinterpret_cast<xmlNodePtr>(a)) == name) return a;
  }
  return nullptr;
}

// The late-bound side of every DOM object: nothing is callable by name.
template <typename I>
class Dispatchless : public zuv::com::Object<I> {
 public:
  HRESULT GetIDsOfNames(const std::wstring&, DISPID& id) override {
    id = DISPID_UNKNOWN;
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }
};

// Declared ahead because Node's methods build nodes and lists before these definitions.
HRESULT MakeNode(const SharedDoc& doc, xmlNodePtr node, ComPtr<IXMLDOMNode>& out);
HRESULT MakeList(const SharedDoc& doc, std::vector<xmlNodePtr> nodes, ComPtr<IXMLDOMNodeList>& out);

// Any node: elements also answer IXMLDOMElement, others refuse it.
class Node : public Dispatchless<IXMLDOMElement> {
 public:
  Node(SharedDoc doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}

  // One class serves every node kind. Asking for the element interface is how a caller tests
  // whether a node is an element, and non-elements refuse it with a null result.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IXMLDOMElement::kIID && node_->type != XML_ELEMENT_NODE) {
      if (object) *object = nullptr;
      return E_NOINTERFACE;
    }
    return Dispatchless<IXMLDOMElement>::QueryInterface(iid, object);
  }
  // Other libxml2 kinds, such as processing instructions, report NODE_INVALID.
  HRESULT get_nodeType(DOMNodeType& type) override {
    switch (node_->type) {
      case XML_ELEMENT_NODE: type = NODE_ELEMENT; break;
      case XML_ATTRIBUTE_NODE: type = NODE_ATTRIBUTE; break;
      case XML_TEXT_NODE: type = NODE_TEXT; break;
      case XML_CDATA_SECTION_NODE: type = NODE_CDATA_SECTION; break;
      case XML_COMMENT_NODE: type = NODE_COMMENT; break;
      default: type = NODE_INVALID; break;
    }
    return S_OK;
  }
  HRESULT get_nodeName(std::wstring& name) override {
    switch (node_->type) {
      case XML_TEXT_NODE: name = L"#text"; break;
      case XML_CDATA_SECTION_NODE: name = L"#cdata-section"; break;
      case XML_COMMENT_NODE: name = L"#comment"; break;
      default: name = NameOf(node_); break;
    }
    return S_OK;
  }
  // Only attributes, text, CDATA and comments carry a value. Elements give Null.
  HRESULT get_nodeValue(VARIANT& value) override {
    switch (node_->type) {
      case XML_ATTRIBUTE_NODE:
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE: value = VARIANT(ContentOf(node_)); break;
      default: value = VARIANT(VARIANT::Null{}); break;
    }
    return S_OK;
  }
  HRESULT get_text(std::wstring& text) override {
    text = ContentOf(node_);
    return S_OK;
  }
  // With no child, the result is S_FALSE and a null pointer.
  HRESULT get_firstChild(ComPtr<IXMLDOMNode>& child) override {
    child.Reset();
    return node_->children ? MakeNode(doc_, node_->children, child) : S_FALSE;
  }
  HRESULT get_nextSibling(ComPtr<IXMLDOMNode>& sibling) override {
    sibling.Reset();
    return node_->next ? MakeNode(doc_, node_->next, sibling) : S_FALSE;
  }
  // The list is a snapshot of the children taken at this call.
  HRESULT get_childNodes(ComPtr<IXMLDOMNodeList>& children) override {
    std::vector<xmlNodePtr> nodes;
    for (xmlNodePtr n = node_->children; n; n = n->next) nodes.push_back(n);
    return MakeList(doc_, std::move(nodes), children);
  }
  HRESULT get_attributes(ComPtr<IXMLDOMNamedNodeMap>& attributes) override;
  // Both a non-element and a missing attribute give Null with S_FALSE.
  HRESULT getAttribute(const std::wstring& name, VARIANT& value) override {
    xmlAttrPtr attr = node_->type == XML_ELEMENT_NODE ? FindAttribute(node_, name) : nullptr;
    if (!attr) {
      value = VARIANT(VARIANT::Null{});
      return S_FALSE;
    }
    value = VARIANT(ContentOf(reinterpret_cast<xmlNodePtr>(attr)));
    return S_OK;
  }
  // Only descendants are searched, not the element itself.
  HRESULT getElementsByTagName(const std::wstring& tag, ComPtr<IXMLDOMNodeList>& list) override {
    std::vector<xmlNodePtr> nodes;
    CollectElements(node_->children, tag, nodes);
    return MakeList(doc_, std::move(nodes), list);
  }

 private:
  // Holding the shared document keeps the whole xmlDoc alive while any DOM object points into it.
  SharedDoc doc_;
  xmlNodePtr node_;
};

class NodeList : public Dispatchless<IXMLDOMNodeList> {
 public:
  NodeList(SharedDoc doc, std::vector<xmlNodePtr> nodes) : doc_(std::move(doc)), nodes_(std::move(nodes)) {}
  HRESULT get_length(int32_t& length) override {
    length = static_cast<int32_t>(nodes_.size());
    return S_OK;
  }
  HRESULT get_item(int32_t index, ComPtr<IXMLDOMNode>& node) override {
    node.Reset();
    // Example: with 3 nodes, index 3 or -1 gives S_FALSE and a null node.
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    return MakeNode(doc_, nodes_[static_cast<size_t>(index)], node);
  }

 private:
  SharedDoc doc_;
  std::vector<xmlNodePtr> nodes_;
};

class AttributeMap : public Dispatchless<IXMLDOMNamedNodeMap> {
 public:
  // Unlike NodeList, the map reads the element's attribute list at each call.
  AttributeMap(SharedDoc doc, xmlNodePtr element) : doc_(std::move(doc)), element_(element) {}
  HRESULT get_length(int32_t& length) override {
    length = 0;
    for (xmlAttrPtr a = element_->properties; a; a = a->next) ++length;
    return S_OK;
  }
  HRESULT getNamedItem(const std::wstring& name, ComPtr<IXMLDOMNode>& node) override {
    node.Reset();
    xmlAttrPtr attr = FindAttribute(element_, name);
    return attr ? MakeNode(doc_, reinterpret_cast<xmlNodePtr>(attr), node) : S_FALSE;
  }
  HRESULT get_item(int32_t index, ComPtr<IXMLDOMNode>& node) override {
    node.Reset();
    xmlAttrPtr a = element_->properties;
    // Example: index 5 on 2 attributes runs a to null. For index -1 the loop is skipped, and the
    // index test below then refuses it.
    for (int32_t i = 0; a && i < index; ++i) a = a->next;
    return a && index >= 0 ? MakeNode(doc_, reinterpret_cast<xmlNodePtr>(a), node) : S_FALSE;
  }

 private:
  SharedDoc doc_;
  xmlNodePtr element_;
};

HRESULT Node::get_attributes(ComPtr<IXMLDOMNamedNodeMap>& attributes) {
  attributes.Reset();
  // Only elements have an attribute map. Other nodes get S_FALSE and null.
  if (node_->type != XML_ELEMENT_NODE) return S_FALSE;
  attributes = ComPtr<IXMLDOMNamedNodeMap>(new AttributeMap(doc_, node_));
  return S_OK;
}

// Each call makes a new object, so two lookups of the same node give distinct objects.
HRESULT MakeNode(const SharedDoc& doc, xmlNodePtr node, ComPtr<IXMLDOMNode>& out) {
  out = ComPtr<IXMLDOMNode>(new Node(doc, node));
  return S_OK;
}

HRESULT MakeList(const SharedDoc& doc, std::vector<xmlNodePtr> nodes, ComPtr<IXMLDOMNodeList>& out) {
  out = ComPtr<IXMLDOMNodeList>(new NodeList(doc, std::move(nodes)));
  return S_OK;
}

class Document : public Dispatchless<IXMLDOMDocument> {
 public:
  explicit Document(SharedDoc doc) : doc_(std::move(doc)) {}
  HRESULT get_nodeType(DOMNodeType& type) override {
    type = NODE_DOCUMENT;
    return S_OK;
  }
  HRESULT get_nodeName(std::wstring& name) override {
    name = L"#document";
    return S_OK;
  }
  HRESULT get_nodeValue(VARIANT& value) override {
    value = VARIANT(VARIANT::Null{});
    return S_OK;
  }
  // Only the root element's text counts, so comments outside it are left out.
  HRESULT get_text(std::wstring& text) override {
    xmlNodePtr root = xmlDocGetRootElement(doc_.get());
    text = root ? ContentOf(root) : std::wstring();
    return S_OK;
  }
  HRESULT get_firstChild(ComPtr<IXMLDOMNode>& child) override {
    child.Reset();
    // The first child may be a comment or processing instruction before the root element.
    return doc_->children ? MakeNode(doc_, doc_->children, child) : S_FALSE;
  }
  HRESULT get_nextSibling(ComPtr<IXMLDOMNode>& sibling) override {
    sibling.Reset();
    return S_FALSE;
  }
  HRESULT get_childNodes(ComPtr<IXMLDOMNodeList>& children) override {
    std::vector<xmlNodePtr> nodes;
    for (xmlNodePtr n = doc_->children; n; n = n->next) nodes.push_back(n);
    return MakeList(doc_, std::move(nodes), children);
  }
  HRESULT get_attributes(ComPtr<IXMLDOMNamedNodeMap>& attributes) override {
    attributes.Reset();
    return S_FALSE;
  }
  // As asks for IXMLDOMElement, which Node grants because the root is an element.
  HRESULT get_documentElement(ComPtr<IXMLDOMElement>& element) override {
    element.Reset();
    xmlNodePtr root = xmlDocGetRootElement(doc_.get());
    if (!root) return S_FALSE;
    ComPtr<IXMLDOMNode> node;
    MakeNode(doc_, root, node);
    return node.As(element);
  }
  HRESULT getElementsByTagName(const std::wstring& tag, ComPtr<IXMLDOMNodeList>& list) override {
    std::vector<xmlNodePtr> nodes;
    CollectElements(doc_->children, tag, nodes);
    return MakeList(doc_, std::move(nodes), list);
  }

 private:
  SharedDoc doc_;
};

}  // namespace

bool zuv::msxml::ParseXmlDocument(std::string_view bytes, ComPtr<IXMLDOMDocument>& document) {
  static std::once_flag once;
  // call_once runs libxml2's global setup once, even when several threads parse at the same time.
  std::call_once(once, [] { xmlInitParser(); });
  document.Reset();
  // xmlReadMemory takes an int length, so longer input is refused rather than truncated.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return false;
  // No network, no external DTD, no entity substitution: answers are plain documents.
  xmlDocPtr raw = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "response.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // A null result means the bytes are not well-formed XML.
  if (!raw) return false;
  // xmlFreeDoc runs when the last DOM object holding the document is released.
  SharedDoc doc(raw, xmlFreeDoc);
  // A document type declaration could define entities whose expansion multiplies the text;
  // the service never sends one.
  if (doc->intSubset || doc->extSubset || !xmlDocGetRootElement(raw)) return false;
  document = ComPtr<IXMLDOMDocument>(new Document(std::move(doc)));
  return true;
}
