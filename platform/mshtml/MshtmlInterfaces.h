// The document object model the browser hands to add-ons, as interfaces: documents, nodes,
// elements, attributes, anchors, inputs, scripts, styles and style sheets, collections,
// windows and their event object.
//
// Only the members the module calls are here. Texts are std::wstring (BSTR), numbers int32_t
// (long). Getters of objects hand out a new reference, or null with S_OK where the browser
// answers null (a node without a parent, a window without a current event).
//
// Sections: nodes and attributes; elements and their kinds; styles; collections; documents,
// windows and events.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Com.h"

struct IHTMLDocument2;
struct IHTMLElement;
struct IHTMLStyle;
struct IHTMLStyleSheet;
struct IHTMLElementCollection;
struct IHTMLFramesCollection2;
struct IHTMLWindow2;
struct IHTMLEventObj;
struct IHTMLLocation;

// --- Nodes and attributes ----------------------------------------------------------------
// Node types as nodeType reports them; named apart from the XML DOM's, which may share a file.
inline constexpr int32_t HTML_NODE_ELEMENT = 1, HTML_NODE_TEXT = 3, HTML_NODE_COMMENT = 8,
                         HTML_NODE_DOCUMENT = 9;

struct IHTMLDOMNode : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("4445C0FA-6ED6-46EE-91F7-1149D45A7F14");
  using Base = IDispatch;
  virtual HRESULT get_nodeType(int32_t& type) = 0;
  // Upper-case tag names for elements; "#text", "#comment", "#document" otherwise.
  virtual HRESULT get_nodeName(std::wstring& name) = 0;
  // The text of text and comment nodes; null for others.
  virtual HRESULT get_nodeValue(VARIANT& value) = 0;
  virtual HRESULT get_parentNode(IHTMLDOMNode** parent) = 0;
  virtual HRESULT get_firstChild(IHTMLDOMNode** child) = 0;
  virtual HRESULT get_lastChild(IHTMLDOMNode** child) = 0;
  virtual HRESULT get_previousSibling(IHTMLDOMNode** sibling) = 0;
  virtual HRESULT get_nextSibling(IHTMLDOMNode** sibling) = 0;
  // The attribute collection (IHTMLAttributeCollection, IHTMLAttributeCollection2) of an
  // element; null for other nodes.
  virtual HRESULT get_attributes(IDispatch** attributes) = 0;
  virtual HRESULT appendChild(IHTMLDOMNode* child, IHTMLDOMNode** added) = 0;
  // `before` holds the reference node as a dispatch value; empty or null appends.
  virtual HRESULT insertBefore(IHTMLDOMNode* child, const VARIANT& before, IHTMLDOMNode** added) = 0;
  virtual HRESULT removeChild(IHTMLDOMNode* child, IHTMLDOMNode** removed) = 0;
};

struct IHTMLDOMAttribute : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("5988876F-C653-4367-A184-BE20B9C5CAD3");
  using Base = IDispatch;
  virtual HRESULT get_nodeName(std::wstring& name) = 0;
  // The value with its type: a string when parsed, whatever was set otherwise.
  virtual HRESULT get_nodeValue(VARIANT& value) = 0;
  virtual HRESULT get_specified(bool& specified) = 0;
};

struct IHTMLAttributeCollection : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("CE7B76A4-1B47-41E3-93CC-7BE25FED13EC");
  using Base = IDispatch;
  virtual HRESULT get_length(int32_t& length) = 0;
  virtual HRESULT item(int32_t index, IDispatch** attribute) = 0;
};

struct IHTMLAttributeCollection2 : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("1A3C7FEB-DF65-49B2-90B8-FBFB96FF37AF");
  using Base = IDispatch;
  // Names compare without letter case; a name that is not set fails.
  virtual HRESULT getNamedItem(const std::wstring& name, IHTMLDOMAttribute** attribute) = 0;
};

// --- Elements ------------------------------------------------------------------------------
// getAttribute/setAttribute flags: 0 compares names without letter case, 1 with it.
inline constexpr int32_t ATTRFLAG_CASESENSITIVE = 1;

struct IHTMLElement : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("543B0E37-8A05-471C-BD49-EBD5C43E6674");
  using Base = IDispatch;
  // A missing attribute answers S_OK with a null value.
  virtual HRESULT getAttribute(const std::wstring& name, int32_t flags, VARIANT& value) = 0;
  virtual HRESULT setAttribute(const std::wstring& name, const VARIANT& value, int32_t flags) = 0;
  virtual HRESULT removeAttribute(const std::wstring& name, int32_t flags, bool& removed) = 0;
  virtual HRESULT get_tagName(std::wstring& name) = 0;
  virtual HRESULT get_className(std::wstring& name) = 0;
  virtual HRESULT put_className(const std::wstring& name) = 0;
  virtual HRESULT get_id(std::wstring& id) = 0;
  virtual HRESULT put_id(const std::wstring& id) = 0;
  virtual HRESULT get_parentElement(IHTMLElement** parent) = 0;
  virtual HRESULT get_document(IDispatch** document) = 0;
  virtual HRESULT get_style(IHTMLStyle** style) = 0;
  virtual HRESULT get_innerHTML(std::wstring& html) = 0;
  virtual HRESULT put_innerHTML(const std::wstring& html) = 0;
  virtual HRESULT get_outerHTML(std::wstring& html) = 0;
  // Event properties hold any value; a dispatch value is invoked (DISPID 0) by the event.
  virtual HRESULT get_onclick(VARIANT& handler) = 0;
  virtual HRESULT put_onclick(const VARIANT& handler) = 0;
  virtual HRESULT get_onmouseover(VARIANT& handler) = 0;
  virtual HRESULT put_onmouseover(const VARIANT& handler) = 0;
  // A synthesized click at screen point (0, 0).
  virtual HRESULT click() = 0;
};

// Anchors ("a") only; areas and other elements do not answer it.
struct IHTMLAnchorElement : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("9F5D3213-A9AE-43A5-BAA6-BA2FCDA54BC4");
  using Base = IDispatch;
  // The address resolved against the document's address.
  virtual HRESULT get_href(std::wstring& href) = 0;
  virtual HRESULT put_href(const std::wstring& href) = 0;
};

struct IHTMLInputElement : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("3F921C4E-3CA1-439A-94C1-FC233A8ED8E6");
  using Base = IDispatch;
  // Lower case; "text" when the element names none.
  virtual HRESULT get_type(std::wstring& type) = 0;
  virtual HRESULT put_type(const std::wstring& type) = 0;
  virtual HRESULT get_value(std::wstring& value) = 0;
  virtual HRESULT put_value(const std::wstring& value) = 0;
  virtual HRESULT get_checked(bool& checked) = 0;
  virtual HRESULT put_checked(bool checked) = 0;
};

struct IHTMLScriptElement : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("0D7B64EB-9EC6-4BE4-8E3E-2AD8CA693C05");
  using Base = IDispatch;
  virtual HRESULT get_type(std::wstring& type) = 0;
  virtual HRESULT put_type(const std::wstring& type) = 0;
  virtual HRESULT get_text(std::wstring& text) = 0;
  virtual HRESULT put_text(const std::wstring& text) = 0;
};

// --- Styles --------------------------------------------------------------------------------
// An element's inline style (its "style" attribute).
struct IHTMLStyle : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("DFE66DB9-F2CF-4366-A1FF-39536B11DF14");
  using Base = IDispatch;
  virtual HRESULT get_cssText(std::wstring& text) = 0;
  virtual HRESULT put_cssText(const std::wstring& text) = 0;
};

// A document style sheet: the text of a "style" element.
struct IHTMLStyleSheet : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("07D65327-66A2-4F27-BC2C-1E00EF56EF0E");
  using Base = IDispatch;
  virtual HRESULT get_cssText(std::wstring& text) = 0;
  virtual HRESULT put_cssText(const std::wstring& text) = 0;
};

// --- Collections ---------------------------------------------------------------------------
struct IHTMLElementCollection : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("0323A7DC-5F07-47B6-AC14-2E0DDBF62B3B");
  using Base = IDispatch;
  virtual HRESULT get_length(int32_t& length) = 0;
  // An index outside the collection answers S_OK with null.
  virtual HRESULT item(int32_t index, IDispatch** element) = 0;
};

// The windows of a document's frames ("frame" and "iframe" elements), in document order.
struct IHTMLFramesCollection2 : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("7F0B7436-15BA-4152-97CE-7EB8B754D8F0");
  using Base = IDispatch;
  virtual HRESULT get_length(int32_t& length) = 0;
  // The window (IHTMLWindow2) as a dispatch value.
  virtual HRESULT item(const VARIANT& index, VARIANT& window) = 0;
};

// --- Documents, windows and events ---------------------------------------------------------
struct IHTMLLocation : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("BE917F99-FAB3-4D1B-8B9B-9948F37942F7");
  using Base = IDispatch;
  virtual HRESULT get_href(std::wstring& href) = 0;
};

struct IHTMLDocument2 : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("8E2CE9B3-9007-48BA-8D09-1A08D972A680");
  using Base = IDispatch;
  virtual HRESULT get_location(IHTMLLocation** location) = 0;
  virtual HRESULT get_URL(std::wstring& url) = 0;
  virtual HRESULT get_body(IHTMLElement** body) = 0;
  // Anchors and areas that carry an "href", in document order.
  virtual HRESULT get_links(IHTMLElementCollection** links) = 0;
  virtual HRESULT get_frames(IHTMLFramesCollection2** frames) = 0;
  virtual HRESULT get_parentWindow(IHTMLWindow2** window) = 0;
  virtual HRESULT createElement(const std::wstring& tag, IHTMLElement** element) = 0;
  // A new "style" element in the head; `index` -1 places it after every existing sheet.
  virtual HRESULT createStyleSheet(const std::wstring& href, int32_t index, IHTMLStyleSheet** sheet) = 0;
  virtual HRESULT get_onclick(VARIANT& handler) = 0;
  virtual HRESULT put_onclick(const VARIANT& handler) = 0;
  virtual HRESULT get_onmouseover(VARIANT& handler) = 0;
  virtual HRESULT put_onmouseover(const VARIANT& handler) = 0;
};

struct IHTMLDocument3 : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("B21A2F6D-B453-4A79-ABD2-9C8C2E933D47");
  using Base = IDispatch;
  // The first element in document order with that id; S_OK with null when there is none.
  virtual HRESULT getElementById(const std::wstring& id, IHTMLElement** element) = 0;
  // Every element of that tag name (letter case ignored; "*" for all), in document order.
  virtual HRESULT getElementsByTagName(const std::wstring& tag, IHTMLElementCollection** elements) = 0;
  virtual HRESULT get_documentElement(IHTMLElement** element) = 0;
};

struct IHTMLWindow2 : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("C5BF1B41-E3CE-4F4D-AB4A-B0316C65F341");
  using Base = IDispatch;
  virtual HRESULT get_document(IHTMLDocument2** document) = 0;
  virtual HRESULT get_frames(IHTMLFramesCollection2** frames) = 0;
  // The event being delivered; null between events.
  virtual HRESULT get_event(IHTMLEventObj** event) = 0;
};

struct IHTMLEventObj : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("FDB2B5D6-5419-48D0-BA13-8F692C925190");
  using Base = IDispatch;
  virtual HRESULT get_type(std::wstring& type) = 0;
  virtual HRESULT get_srcElement(IHTMLElement** element) = 0;
  virtual HRESULT get_screenX(int32_t& x) = 0;
  virtual HRESULT get_screenY(int32_t& y) = 0;
};
