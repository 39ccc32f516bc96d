// The XML DOM of service answers: documents, elements, attribute maps, node lists. Read only:
// a document is parsed once (libxml2) and then only walked.
//
// Parsing is for untrusted input: no network access, no external entities or DTDs loaded, no
// entity expansion, size and depth limits as libxml2 sets them by default.
//
// Node objects are made on demand; each holds a reference on its document, so a node stays
// valid when the document's own reference is gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

// The dispatch interface of XML document events (readiness, data available).
inline constexpr IID DIID_XMLDOMDocumentEvents = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A06");

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;

enum DOMNodeType : int32_t {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
};

struct IXMLDOMNode : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A01");
  using Base = IDispatch;
  virtual HRESULT get_nodeType(DOMNodeType& type) = 0;
  virtual HRESULT get_nodeName(std::wstring& name) = 0;
  // Text and attribute nodes: their text; other nodes: VT_NULL.
  virtual HRESULT get_nodeValue(VARIANT& value) = 0;
  // The text of the node and everything below it.
  virtual HRESULT get_text(std::wstring& text) = 0;
  // S_FALSE and null when there is none.
  virtual HRESULT get_firstChild(ComPtr<IXMLDOMNode>& child) = 0;
  virtual HRESULT get_nextSibling(ComPtr<IXMLDOMNode>& sibling) = 0;
  virtual HRESULT get_childNodes(ComPtr<IXMLDOMNodeList>& children) = 0;
  // Elements: their attributes; S_FALSE and null for other nodes.
  virtual HRESULT get_attributes(ComPtr<IXMLDOMNamedNodeMap>& attributes) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A02");
  using Base = IXMLDOMNode;
  // The attribute's text; VT_NULL and S_FALSE when absent.
  virtual HRESULT getAttribute(const std::wstring& name, VARIANT& value) = 0;
  // Every descendant element named `tag` ("*": all), in document order.
  virtual HRESULT getElementsByTagName(const std::wstring& tag, ComPtr<IXMLDOMNodeList>& list) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A03");
  using Base = IXMLDOMNode;
  virtual HRESULT get_documentElement(ComPtr<IXMLDOMElement>& element) = 0;
  // Every element of the document named `tag` ("*": all), in document order.
  virtual HRESULT getElementsByTagName(const std::wstring& tag, ComPtr<IXMLDOMNodeList>& list) = 0;
};

struct IXMLDOMNodeList : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A04");
  using Base = IDispatch;
  virtual HRESULT get_length(int32_t& length) = 0;
  // S_FALSE and null past the end.
  virtual HRESULT get_item(int32_t index, ComPtr<IXMLDOMNode>& node) = 0;
};

struct IXMLDOMNamedNodeMap : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A05");
  using Base = IDispatch;
  virtual HRESULT get_length(int32_t& length) = 0;
  // The attribute node `name`; S_FALSE and null when absent.
  virtual HRESULT getNamedItem(const std::wstring& name, ComPtr<IXMLDOMNode>& node) = 0;
  virtual HRESULT get_item(int32_t index, ComPtr<IXMLDOMNode>& node) = 0;
};

namespace zuv::msxml {
// Parses a whole document. False (and no document) when the bytes are not well-formed XML.
bool ParseXmlDocument(std::string_view bytes, ComPtr<IXMLDOMDocument>& document);
}  // namespace zuv::msxml
