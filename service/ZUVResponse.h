// Walking an answer document: element lists by tag name, their length and their elements.
#pragma once

#include <cstdint>
#include <string>

#include "platform/msxml/XmlDom.h"

// Every element named `tag` anywhere in the document; null when the look-up fails.
inline ComPtr<IXMLDOMNodeList> ZUVElementsByTag(IXMLDOMDocument* document, const wchar_t* tag) {
  ComPtr<IXMLDOMNodeList> list;
  if (!document || FAILED(document->getElementsByTagName(tag, list))) list.Reset();
  return list;
}

inline int32_t ZUVListLength(IXMLDOMNodeList* list) {
  int32_t length = 0;
  if (!list || FAILED(list->get_length(length)) || length < 0) return 0;
  return length;
}

// The element at `index`, or null when that node is missing or not an element.
inline ComPtr<IXMLDOMElement> ZUVElementAt(IXMLDOMNodeList* list, int32_t index) {
  ComPtr<IXMLDOMNode> node;
  ComPtr<IXMLDOMElement> element;
  if (list && list->get_item(index, node) == S_OK && node) node.As(element);
  return element;
}
