// Document: the root node, with its address, its window (a part of it that shares its
// reference count), the event being delivered, the scripts it received and the nodes that
// hold event properties (dropped when the document is torn down).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/mshtml/Element.h"
#include "platform/mshtml/Node.h"

namespace zuv::mshtml {

class EventObject;

class Document final : public Node, public IHTMLDocument2, public IHTMLDocument3 {
 public:
  static ComPtr<Document> Create();
  ZUV_MSHTML_NODE_IUNKNOWN

  std::wstring Name() const override { return L"#document"; }

  // --- IHTMLDocument2 ---
  HRESULT get_location(IHTMLLocation** location) override;
  HRESULT get_URL(std::wstring& url) override;
  HRESULT get_body(IHTMLElement** body) override;
  HRESULT get_links(IHTMLElementCollection** links) override;
  HRESULT get_frames(IHTMLFramesCollection2** frames) override;
  HRESULT get_parentWindow(IHTMLWindow2** window) override;
  HRESULT createElement(const std::wstring& tag, IHTMLElement** element) override;
  HRESULT createStyleSheet(const std::wstring& href, int32_t index, IHTMLStyleSheet** sheet) override;
  HRESULT get_onclick(VARIANT& handler) override;
  HRESULT put_onclick(const VARIANT& handler) override;
  HRESULT get_onmouseover(VARIANT& handler) override;
  HRESULT put_onmouseover(const VARIANT& handler) override;

  // --- IHTMLDocument3 ---
  HRESULT getElementById(const std::wstring& id, IHTMLElement** element) override;
  HRESULT getElementsByTagName(const std::wstring& tag, IHTMLElementCollection** elements) override;
  HRESULT get_documentElement(IHTMLElement** element) override;

  // --- Plain C++ ---
  // Replaces the content by the page `html` (UTF-8) at `url`; the old content is torn down.
  HRESULT Load(std::string_view html, const std::wstring& url);
  // Drops every event property of the document, its nodes and its frames' documents, and
  // the event in delivery: what the browser does when it leaves the page.
  void TearDown();
  const std::wstring& url() const { return url_; }
  Element* DocumentElement() const;
  Element* FirstElementByTag(std::wstring_view lowerTag) const;
  // The first "body" or "frameset" child of the root element: a page in frames answers its
  // frameset as its body.
  Element* Body() const;
  // An address of this page made absolute; the text itself when it cannot be resolved.
  std::wstring ResolveUrl(const std::wstring& href) const;

  // Scripts: the text of every script element that became part of the document, in order.
  void RunScripts(Node* inserted);
  void RecordScript(std::wstring text) { scripts_.push_back(std::move(text)); }
  const std::vector<std::wstring>& scripts() const { return scripts_; }

  void RememberEventNode(Node* node) { eventNodes_.insert(node); }
  void ForgetEventNode(Node* node) { eventNodes_.erase(node); }

  // Delivers an event of `type` ("click", "mouseover", ...) to `target` and then to each of
  // its ancestors, invoking the dispatch objects in their "on" + type properties; the
  // window's event names the target and the point while it is delivered.
  void Fire(Element* target, const std::wstring& type, int32_t screenX, int32_t screenY);
  // Mouse movement onto `target`: "mouseover" when it enters a new element, then "mousemove".
  void MoveMouse(Element* target, int32_t screenX, int32_t screenY);

 protected:
  void* Find(REFIID iid) override;

 private:
  class Window;
  Document();
  ~Document() override;
  void FrameElements(std::vector<ComPtr<Element>>& frames);

  std::wstring url_ = L"about:blank";
  std::unique_ptr<Window> window_;
  ComPtr<EventObject> event_;  // the event being delivered, else null
  ComPtr<Node> hovered_;       // the element the mouse is over
  std::vector<std::wstring> scripts_;
  std::unordered_set<Node*> eventNodes_;  // nodes (of any tree) anchored here with event properties
};

}  // namespace zuv::mshtml
