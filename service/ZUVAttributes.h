// Reading response attributes: texts through an element's attribute map, and decimal values
// as a wide-string-to-long conversion reads them.
#pragma once

#include <climits>
#include <cstdint>
#include <cwchar>
#include <string>

#include "platform/msxml/XmlDom.h"

enum class ZUVAttribute { Found, NoMap, Missing };

// The text of attribute `name` of `element`; an attribute without text reads as empty.
inline ZUVAttribute ZUVReadAttribute(IXMLDOMElement* element, const std::wstring& name, std::wstring& value) {
  value.clear();
  ComPtr<IXMLDOMNamedNodeMap> map;
  if (!element || element->get_attributes(map) != S_OK || !map) return ZUVAttribute::NoMap;
  ComPtr<IXMLDOMNode> node;
  if (map->getNamedItem(name, node) != S_OK || !node) return ZUVAttribute::Missing;
  VARIANT text;
  if (FAILED(node->get_nodeValue(text)) || !text.ToText(value)) value.clear();
  return ZUVAttribute::Found;
}

// Optional blanks and sign, then the leading digits ("7x" is 7, "" is 0); saturated to the
// 32-bit range.
inline int32_t ZUVToInt32(const std::wstring& text) {
  long value = std::wcstol(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
