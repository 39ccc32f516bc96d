// The stand-in's outside entry points, over Document.
#include "platform/mshtml/Mshtml.h"

#include "platform/mshtml/Document.h"

namespace zuv::mshtml {

namespace {

// Answers null for a null pointer, for an object that is not one of our nodes, and for a node that
// is not a document; every caller turns null into E_INVALIDARG or an empty answer.
Document* DocumentOf(IUnknown* unknown) {
  Node* node = Node::FromInterface(unknown);
  return node && node->type() == HTML_NODE_DOCUMENT ? static_cast<Document*>(node) : nullptr;
}

// Null unless the object is one of our nodes of element type, so text, comment and document nodes
// are rejected too.
Element* ElementOf(IUnknown* unknown) {
  Node* node = Node::FromInterface(unknown);
  return node ? node->AsElement() : nullptr;
}

}  // namespace

ComPtr<IHTMLDocument2> CreateDocument() {
  ComPtr<Document> document = Document::Create();
  // The result of Load is not checked, so a new document always comes back.
  document->Load("", L"about:blank");
  return ComPtr<IHTMLDocument2>(document.get());
}

HRESULT LoadDocument(IHTMLDocument2* document, std::string_view html, const std::wstring& url) {
  Document* target = DocumentOf(document);
  return target ? target->Load(html, url) : E_INVALIDARG;
}

HRESULT ParseDocument(std::string_view html, const std::wstring& url, ComPtr<IHTMLDocument2>& document) {
  ComPtr<Document> made = Document::Create();
  HRESULT hr = made->Load(html, url);
  // On failure `document` is left as it was and the partly loaded document is released with
  // `made`.
  if (FAILED(hr)) return hr;
  document = ComPtr<IHTMLDocument2>(made.get());
  return S_OK;
}

HRESULT TearDownDocument(IHTMLDocument2* document) {
  Document* target = DocumentOf(document);
  if (!target) return E_INVALIDARG;
  // Holds a reference while TearDown runs: dropping event properties releases handlers, which may
  // hold the last outside references to this document.
  ComPtr<Document> keep(target);
  target->TearDown();
  return S_OK;
}

HRESULT Click(IHTMLElement* element, int32_t screenX, int32_t screenY) {
  Element* target = ElementOf(element);
  // An element whose anchor is gone or empty has no owner document and is rejected, as a
  // non-element is.
  Document* document = target ? target->OwnerDocument() : nullptr;
  if (!document) return E_INVALIDARG;
  document->Fire(target, L"click", screenX, screenY);
  return S_OK;
}

HRESULT MoveMouse(IHTMLElement* element, int32_t screenX, int32_t screenY) {
  Element* target = ElementOf(element);
  Document* document = target ? target->OwnerDocument() : nullptr;
  if (!document) return E_INVALIDARG;
  document->MoveMouse(target, screenX, screenY);
  return S_OK;
}

std::vector<std::wstring> ReceivedScripts(IHTMLDocument2* document) {
  Document* target = DocumentOf(document);
  return target ? target->scripts() : std::vector<std::wstring>{};
}

}  // namespace zuv::mshtml
