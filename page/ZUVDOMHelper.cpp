// CZUVDOMHelper: reading (addresses, attributes, classes, finding elements), inserting
// (scripts, style sheets, elements) and removing. Each operation wraps a few DOM calls.
#include "page/ZUVDOMHelper.h"

#include "foundation/ZUVFoundation.h"

namespace {

// The interface `I` of `from`; traces "CZUVDOMHelper::<operation>: Failed to query <I>".
template <typename I>
bool Query(IUnknown* from, ComPtr<I>& out, const wchar_t* operation, const wchar_t* name) {
  // out is reset first, so a failure never leaves an earlier pointer in it. A null `from` fails
  // and traces just like a failed query.
  out.Reset();
  if (from && SUCCEEDED(ComPtr<IUnknown>(from).As(out)) && out) return true;
  ZUV_TRACE(L"CZUVDOMHelper::%s: Failed to query %s\n", operation, name);
  return false;
}

// Asks the document to make a `tag` element whose content is "&nbsp;".
bool CreateFilled(IDispatch* document, const std::wstring& tag, const wchar_t* operation,
                  ComPtr<IHTMLElement>& element) {
  // Fails, with a trace naming the operation, when document is no IHTMLDocument2, or when
  // createElement fails or yields null. The element made here is not attached anywhere; the caller
  // inserts it.
  ComPtr<IHTMLDocument2> html;
  if (!Query(document, html, operation, L"IHTMLDocument2")) return false;
  if (FAILED(html->createElement(tag, element.Receive())) || !element) {
    ZUV_TRACE(L"CZUVDOMHelper::%s: createElement failed\n", operation);
    return false;
  }
  // Every element made here starts with this content. If setting it fails, the whole operation
  // fails even though the element was created.
  if (FAILED(element->put_innerHTML(L"&nbsp;"))) {
    ZUV_TRACE(L"CZUVDOMHelper::%s: put_innerHTML failed\n", operation);
    return false;
  }
  return true;
}

}  // namespace

// Construction and destruction only trace. Each method shown works only on the interfaces passed
// to it.
CZUVDOMHelper::CZUVDOMHelper() { ZUV_TRACE(L"CZUVDOMHelper::CZUVDOMHelper()\n"); }

CZUVDOMHelper::~CZUVDOMHelper() { ZUV_TRACE(L"CZUVDOMHelper::~CZUVDOMHelper()\n"); }

// --- Reading -------------------------------------------------------------------------------
bool CZUVDOMHelper::GetDocumentHref(IHTMLDocument2* document, std::wstring& href) {
  // Reads the address through document.location. A null document, a failed or null location, or a
  // failed get_href all return false. href is written only by get_href.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::GetDocumentHref()\n");
    ComPtr<IHTMLLocation> location;
    if (!document || FAILED(document->get_location(location.Receive())) || !location) {
      ZUV_TRACE(L"CZUVDOMHelper::GetDocumentHref: get_location failed\n");
      return false;
    }
    if (FAILED(location->get_href(href))) {
      ZUV_TRACE(L"CZUVDOMHelper::GetDocumentHref: get_href failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::GetDocumentHref", false)
}

bool CZUVDOMHelper::GetLinkHref(IDispatch* link, std::wstring& href) {
  // Works only for anchor elements. Any other element fails the IHTMLAnchorElement query and
  // returns false.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::GetLinkHref()\n");
    ComPtr<IHTMLAnchorElement> anchor;
    if (!Query(link, anchor, L"GetLinkHref", L"IHTMLAnchorElement")) return false;
    if (FAILED(anchor->get_href(href))) {
      ZUV_TRACE(L"CZUVDOMHelper::GetLinkHref: get_href failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::GetLinkHref", false)
}

bool CZUVDOMHelper::HasAttribute(IDispatch* element, const std::wstring& name) {
  // Calls getAttribute with flags 0. An attribute counts as present when its VARIANT is neither
  // VT_NULL nor VT_EMPTY, so one set to an empty string is present. A failed lookup also returns
  // false, the same as a missing attribute.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::HasAttribute(\"%s\")\n", name);
    ComPtr<IHTMLElement> html;
    if (!Query(element, html, L"HasAttribute", L"IHTMLElement")) return false;
    VARIANT value;
    if (FAILED(html->getAttribute(name, 0, value))) {
      ZUV_TRACE(L"CZUVDOMHelper::HasAttribute: getAttribute failed\n");
      return false;
    }
    return value.vt() != VT_NULL && value.vt() != VT_EMPTY;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::HasAttribute", false)
}

bool CZUVDOMHelper::GetAttribute(IDispatch* element, const std::wstring& name, std::wstring& value) {
  // Only string values are returned. An attribute holding a number, a bool, null or nothing gives
  // false and leaves value untouched.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::GetAttribute(\"%s\")\n", name);
    ComPtr<IHTMLElement> html;
    if (!Query(element, html, L"GetAttribute", L"IHTMLElement")) return false;
    VARIANT raw;
    if (FAILED(html->getAttribute(name, 0, raw))) {
      ZUV_TRACE(L"CZUVDOMHelper::GetAttribute: getAttribute failed\n");
      return false;
    }
    if (raw.vt() != VT_BSTR) return false;
    value = raw.GetBSTR();
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::GetAttribute", false)
}

bool CZUVDOMHelper::SetAttribute(IDispatch* element, const std::wstring& name, const std::wstring& value) {
  // The value is always set as a string VARIANT, with flags 0.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::SetAttribute(\"%s\", \"%s\")\n", name, value);
    ComPtr<IHTMLElement> html;
    if (!Query(element, html, L"SetAttribute", L"IHTMLElement")) return false;
    if (FAILED(html->setAttribute(name, VARIANT(value), 0))) {
      ZUV_TRACE(L"CZUVDOMHelper::SetAttribute: setAttribute failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::SetAttribute", false)
}

bool CZUVDOMHelper::GetClass(IDispatch* element, std::wstring& className) {
  // An element without a class (an empty className) counts as a failure, just like a failed call.
  // className is written only on success.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::GetClass()\n");
    ComPtr<IHTMLElement> html;
    if (!Query(element, html, L"GetClass", L"IHTMLElement")) return false;
    std::wstring name;
    if (FAILED(html->get_className(name))) {
      ZUV_TRACE(L"CZUVDOMHelper::GetClass: get_className failed\n");
      return false;
    }
    if (name.empty()) {
      ZUV_TRACE(L"CZUVDOMHelper::GetClass: No class?\n");
      return false;
    }
    className = std::move(name);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::GetClass", false)
}

bool CZUVDOMHelper::GetElementById(IDispatch* document, const std::wstring& id, ComPtr<IDispatch>* element) {
  // element may be null, and then the call only tests whether the id exists; InjectScript uses it
  // that way. A missing id returns false without a trace, unlike the other failures.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::GetElementById(\"%s\")\n", id);
    ComPtr<IHTMLDocument3> html;
    if (!Query(document, html, L"GetElementById", L"IHTMLDocument3")) return false;
    ComPtr<IHTMLElement> found;
    if (FAILED(html->getElementById(id, found.Receive()))) {
      ZUV_TRACE(L"CZUVDOMHelper::GetElementById: getElementById failed\n");
      return false;
    }
    if (!found) return false;
    if (element && !Query(found.get(), *element, L"GetElementById", L"IDispatch")) return false;
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::GetElementById", false)
}

bool CZUVDOMHelper::GetElementByTagName(IDispatch* document, const std::wstring& tag, int index,
                                        ComPtr<IDispatch>& element) {
  // index is zero-based and checked against the collection's length first. For example, with two p
  // elements, index 2 or -1 fails with "Invalid index". element is replaced only on success.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::GetElementByTagName(\"%s\", %i)\n", tag, index);
    ComPtr<IHTMLDocument3> html;
    if (!Query(document, html, L"GetElementByTagName", L"IHTMLDocument3")) return false;
    ComPtr<IHTMLElementCollection> elements;
    if (FAILED(html->getElementsByTagName(tag, elements.Receive())) || !elements) {
      ZUV_TRACE(L"CZUVDOMHelper::GetElementByTagName: getElementsByTagName failed\n");
      return false;
    }
    int32_t count = 0;
    if (FAILED(elements->get_length(count))) {
      ZUV_TRACE(L"CZUVDOMHelper::GetElementByTagName: get_length failed\n");
      return false;
    }
    if (index < 0 || index >= count) {
      ZUV_TRACE(L"CZUVDOMHelper::GetElementByTagName: Invalid index\n");
      return false;
    }
    ComPtr<IDispatch> item;
    if (FAILED(elements->item(index, item.Receive())) || !item) {
      ZUV_TRACE(L"CZUVDOMHelper::GetElementByTagName: item failed\n");
      return false;
    }
    element = std::move(item);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::GetElementByTagName", false)
}

// --- Inserting -----------------------------------------------------------------------------
bool CZUVDOMHelper::InjectScript(IDispatch* document, const std::wstring& id, const std::wstring& script) {
  // With a non-empty id, an existing element carrying that id counts as success, so repeated calls
  // insert the script only once. With an empty id, every call appends another script.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::InjectScript(\"%s\")\n", id);
    if (!id.empty() && GetElementById(document, id)) return true;
    ComPtr<IDispatch> body;
    // The script goes at the end of the first body element. A document without a body fails before
    // anything is created.
    if (!GetElementByTagName(document, L"body", 0, body)) {
      ZUV_TRACE(L"CZUVDOMHelper::InjectScript: No body?\n");
      return false;
    }
    ComPtr<IHTMLDocument2> html;
    if (!Query(document, html, L"InjectScript", L"IHTMLDocument2")) return false;
    ComPtr<IHTMLElement> element;
    if (FAILED(html->createElement(L"script", element.Receive())) || !element) {
      ZUV_TRACE(L"CZUVDOMHelper::InjectScript: createElement failed\n");
      return false;
    }
    if (!id.empty() && FAILED(element->setAttribute(L"id", VARIANT(id), 0))) {
      ZUV_TRACE(L"CZUVDOMHelper::InjectChild: setAttribute failed\n");
      return false;
    }
    ComPtr<IHTMLScriptElement> scriptElement;
    if (!Query(element.get(), scriptElement, L"InjectScript", L"IHTMLScriptElement")) return false;
    if (FAILED(scriptElement->put_type(L"text/javascript")) || FAILED(scriptElement->put_text(script))) {
      ZUV_TRACE(L"CZUVDOMHelper::InjectScript: Failed to put content\n");
      return false;
    }
    ComPtr<IHTMLDOMNode> bodyNode, scriptNode, added;
    if (!Query(body.get(), bodyNode, L"InjectScript", L"IHTMLDOMNode") ||
        !Query(element.get(), scriptNode, L"InjectScript", L"IHTMLDOMNode")) {
      return false;
    }
    // Appending is the last step, so each failure before it leaves the document as it was.
    if (FAILED(bodyNode->appendChild(scriptNode.get(), added.Receive()))) {
      ZUV_TRACE(L"CZUVDOMHelper::InjectScript: appendChild failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::InjectScript", false)
}

bool CZUVDOMHelper::AppendStyle(IDispatch* document, const std::wstring& css) {
  // A head element is required, although the sheet is not attached through it; createStyleSheet
  // adds it to the document itself, with an empty href and index -1.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::AppendStyle()\n");
    ComPtr<IDispatch> head;
    if (!GetElementByTagName(document, L"head", 0, head)) {
      ZUV_TRACE(L"CZUVDOMHelper::AppendStyle: No head?\n");
      return false;
    }
    ComPtr<IHTMLDocument2> html;
    if (!Query(document, html, L"AppendStyle", L"IHTMLDocument2")) return false;
    ComPtr<IHTMLStyleSheet> sheet;
    if (FAILED(html->createStyleSheet(L"", -1, sheet.Receive())) || !sheet) {
      ZUV_TRACE(L"CZUVDOMHelper::AppendStyle: createStyleSheet failed\n");
      return false;
    }
    // The css replaces the whole text of the new sheet.
    if (FAILED(sheet->put_cssText(css))) {
      ZUV_TRACE(L"CZUVDOMHelper::AppendStyle: put_cssText failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::AppendStyle", false)
}

bool CZUVDOMHelper::AppendChild(IDispatch* document, IDispatch* parent, const std::wstring& tag,
                                ComPtr<IDispatch>& element) {
  // The new element becomes parent's last child. element receives it as IDispatch only after the
  // append has succeeded.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::AppendChild(\"%s\")\n", tag);
    ComPtr<IHTMLElement> made;
    if (!CreateFilled(document, tag, L"AppendChild", made)) return false;
    ComPtr<IHTMLDOMNode> parentNode, node, added;
    if (!Query(parent, parentNode, L"AppendChild", L"IHTMLDOMNode") ||
        !Query(made.get(), node, L"AppendChild", L"IHTMLDOMNode")) {
      return false;
    }
    if (FAILED(parentNode->appendChild(node.get(), added.Receive()))) {
      ZUV_TRACE(L"CZUVDOMHelper::AppendChild: appendChild failed\n");
      return false;
    }
    return Query(made.get(), element, L"AppendChild", L"IDispatch");
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::AppendChild", false)
}

bool CZUVDOMHelper::AppendSibling(IDispatch* document, IDispatch* element, const std::wstring& tag,
                                  ComPtr<IDispatch>& sibling) {
  // Places a new element directly after `element`. It goes before the next sibling node, which may
  // be a text node, or is appended to the parent through AppendChild when there is none. For
  // example, for the last li of a ul, the new element is appended to the ul.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::AppendSibling(\"%s\")\n", tag);
    ComPtr<IHTMLDOMNode> node, parent, next;
    if (!Query(element, node, L"AppendSibling", L"IHTMLDOMNode")) return false;
    if (FAILED(node->get_parentNode(parent.Receive())) || !parent) {
      ZUV_TRACE(L"CZUVDOMHelper::AppendSibling: get_parentNode failed\n");
      return false;
    }
    if (FAILED(node->get_nextSibling(next.Receive())) || !next) {
      ComPtr<IDispatch> parentDispatch;
      if (!Query(parent.get(), parentDispatch, L"AppendSibling", L"IDispatch")) return false;
      return AppendChild(document, parentDispatch.get(), tag, sibling);
    }
    ComPtr<IHTMLElement> made;
    if (!CreateFilled(document, tag, L"AppendSibling", made)) return false;
    ComPtr<IHTMLDOMNode> madeNode, added;
    if (!Query(made.get(), madeNode, L"AppendSibling", L"IHTMLDOMNode")) return false;
    // next is passed as a VT_DISPATCH VARIANT naming the node to insert before.
    if (FAILED(parent->insertBefore(madeNode.get(), VARIANT(static_cast<IDispatch*>(next.get())), added.Receive()))) {
      ZUV_TRACE(L"CZUVDOMHelper::AppendSibling: appendChild failed\n");
      return false;
    }
    return Query(made.get(), sibling, L"AppendSibling", L"IDispatch");
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::AppendSibling", false)
}

bool CZUVDOMHelper::SetInnerHTML(IDispatch* element, const std::wstring& html) {
  // The element's whole content is replaced by html, which the document parses; the full string is
  // also traced.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::SetInnerHTML(\"%s\")\n", html);
    ComPtr<IHTMLElement> target;
    if (!Query(element, target, L"SetInnerHTML", L"IHTMLElement")) return false;
    if (FAILED(target->put_innerHTML(html))) {
      ZUV_TRACE(L"CZUVDOMHelper::SetInnerHTML: put_innerHTML failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::SetInnerHTML", false)
}

bool CZUVDOMHelper::SetStyle(IDispatch* element, const std::wstring& css) {
  // Setting cssText replaces the element's whole inline style, not only the properties named in
  // css.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::SetStyle(\"%s\")\n", css);
    ComPtr<IHTMLElement> target;
    if (!Query(element, target, L"SetStyle", L"IHTMLElement")) return false;
    ComPtr<IHTMLStyle> style;
    if (FAILED(target->get_style(style.Receive())) || !style) {
      ZUV_TRACE(L"CZUVDOMHelper::SetStyle: get_style failed\n");
      return false;
    }
    if (FAILED(style->put_cssText(css))) {
      ZUV_TRACE(L"CZUVDOMHelper::SetStyle: put_cssText failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::SetStyle", false)
}

// --- Removing ------------------------------------------------------------------------------
bool CZUVDOMHelper::RemoveChild(IDispatch* parent, IDispatch* child) {
  // Both arguments must be DOM nodes, and child must be a child of parent; otherwise removeChild
  // fails and false is returned.
  try {
    ZUV_TRACE(L"CZUVDOMHelper::RemoveChild()\n");
    ComPtr<IHTMLDOMNode> parentNode, childNode, removed;
    if (!Query(parent, parentNode, L"RemoveChild", L"IHTMLDOMNode") ||
        !Query(child, childNode, L"RemoveChild", L"IHTMLDOMNode")) {
      return false;
    }
    if (FAILED(parentNode->removeChild(childNode.get(), removed.Receive()))) {
      ZUV_TRACE(L"CZUVDOMHelper::RemoveChild: removeChild failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::RemoveChild", false)
}

bool CZUVDOMHelper::RemoveSibling(IDispatch* element, IDispatch* sibling) {
  try {
    // Removes `sibling` from element's parent. It therefore works for any child of that parent,
    // including element itself.
    ZUV_TRACE(L"CZUVDOMHelper::RemoveSibling()\n");
    ComPtr<IHTMLDOMNode> node, parent;
    ComPtr<IDispatch> parentDispatch;
    if (!Query(element, node, L"RemoveSibling", L"IHTMLDOMNode") || FAILED(node->get_parentNode(parent.Receive())) ||
        !parent || FAILED(parent.As(parentDispatch))) {
      ZUV_TRACE(L"CZUVDOMHelper::RemoveSibling: Failed to query parent node\n");
      return false;
    }
    return RemoveChild(parentDispatch.get(), sibling);
  }
  ZUV_CATCH_ALL(L"CZUVDOMHelper::RemoveSibling", false)
}
