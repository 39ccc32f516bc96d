// CZUVDOMHelper: a stateless toolbox over the browser's document object model, used by the
// search annotator and the settings page binding: addresses, attributes and classes, finding
// elements, inserting elements, scripts and style sheets, and removing what was inserted.
//
// Make one on the stack per use. Elements pass as IDispatch; every argument is converted by
// QueryInterface to what the operation needs. Elements handed out are new references owned
// by the caller. Every operation answers true on success; a failure is one trace line and a
// false answer, and work done before it is not undone.
#pragma once

#include <string>

#include "platform/mshtml/MshtmlInterfaces.h"

class CZUVDOMHelper {
 public:
  CZUVDOMHelper();
  ~CZUVDOMHelper();
  CZUVDOMHelper(const CZUVDOMHelper&) = delete;
  CZUVDOMHelper& operator=(const CZUVDOMHelper&) = delete;

  // The document's location.href.
  bool GetDocumentHref(IHTMLDocument2* document, std::wstring& href);
  // The resolved href of an anchor; any other element fails.
  bool GetLinkHref(IDispatch* link, std::wstring& href);
  // True when getAttribute yields a value that is not null.
  bool HasAttribute(IDispatch* element, const std::wstring& name);
  // True only for a string value.
  bool GetAttribute(IDispatch* element, const std::wstring& name, std::wstring& value);
  bool SetAttribute(IDispatch* element, const std::wstring& name, const std::wstring& value);
  // The className; an element without one fails.
  bool GetClass(IDispatch* element, std::wstring& className);
  // True when the document has an element with that id; hands it out when `element` is given.
  bool GetElementById(IDispatch* document, const std::wstring& id, ComPtr<IDispatch>* element = nullptr);
  // Element `index` of the document's elements of that tag.
  bool GetElementByTagName(IDispatch* document, const std::wstring& tag, int index, ComPtr<IDispatch>& element);
  // Appends a script element (type text/javascript) to the body. With an id, at most once
  // per id and document: an existing element of that id answers true and changes nothing.
  bool InjectScript(IDispatch* document, const std::wstring& id, const std::wstring& script);
  // A new style sheet after all others, holding `css`. The document must have a head.
  bool AppendStyle(IDispatch* document, const std::wstring& css);
  // A new `tag` element whose inner HTML is "&nbsp;", as the parent's last child.
  bool AppendChild(IDispatch* document, IDispatch* parent, const std::wstring& tag, ComPtr<IDispatch>& element);
  // The same kind of element placed directly after `element`.
  bool AppendSibling(IDispatch* document, IDispatch* element, const std::wstring& tag, ComPtr<IDispatch>& sibling);
  bool RemoveChild(IDispatch* parent, IDispatch* child);
  // Removes `sibling` from `element`'s parent.
  bool RemoveSibling(IDispatch* element, IDispatch* sibling);
  bool SetInnerHTML(IDispatch* element, const std::wstring& html);
  // Replaces the element's whole inline style.
  bool SetStyle(IDispatch* element, const std::wstring& css);
};
