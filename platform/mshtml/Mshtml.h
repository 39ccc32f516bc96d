// The document object model stand-in: what the browser (and tests) do to documents from
// outside the DOM interfaces. Loading pages, leaving them, synthesized mouse input, and the
// scripts a page received (there is no script engine: inserted scripts are recorded).
//
// A document lives in a window; the window is a part of the document object, so holding
// either keeps both. Frame elements ("frame", "iframe") each show a document of their own,
// about:blank until something is loaded into it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mshtml/MshtmlInterfaces.h"

namespace zuv::mshtml {

// `href` made absolute against `base` as a browser resolves a link: blanks around it and tabs
// and line breaks in it dropped, backslashes read as slashes for a special scheme (http,
// https, ftp, file, ws, wss), and a fragment-only or empty `href` kept on `base`'s path and
// query. The cleaned `href` when it cannot be resolved.
std::wstring ResolveUrl(const std::wstring& base, const std::wstring& href);

// A new, empty document (about:blank) in a new window.
ComPtr<IHTMLDocument2> CreateDocument();
// Replaces what the document shows by the page `html` (UTF-8) at the address `url`, as
// navigating its window does: the old content is torn down first.
HRESULT LoadDocument(IHTMLDocument2* document, std::string_view html, const std::wstring& url);
// CreateDocument followed by LoadDocument.
HRESULT ParseDocument(std::string_view html, const std::wstring& url, ComPtr<IHTMLDocument2>& document);
// Leaves the page: drops every event property of the document, of its nodes (in the tree or
// removed from it) and of its frames' documents. Handlers that hold the element they are
// stored in are freed only this way, as in the browser.
HRESULT TearDownDocument(IHTMLDocument2* document);

// Synthesized input at a screen point: a click on `element`, or the mouse moving onto it
// ("mouseover" when it enters, then "mousemove"). The event goes to the element and each of
// its ancestors up to the document; each "on" + type property that holds a dispatch object
// is invoked with DISPID 0, while the window's event names the element and the point.
HRESULT Click(IHTMLElement* element, int32_t screenX, int32_t screenY);
HRESULT MoveMouse(IHTMLElement* element, int32_t screenX, int32_t screenY);

// The text of each script the document received, in order: the page's own scripts, then
// every script element inserted into the document tree (scripts set through innerHTML do not
// run, as in the browser).
std::vector<std::wstring> ReceivedScripts(IHTMLDocument2* document);

}  // namespace zuv::mshtml
