// Element: every HTML element, with the kind-specific interfaces (anchor, input, script)
// answered by tag; its attributes (Attribute objects that keep their value's type), its
// attribute collection, inline style and, for "style" elements, style sheet as parts of it.
// Frame elements ("frame", "iframe") own the document of their window.
#pragma once

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "platform/mshtml/Node.h"

namespace zuv::mshtml {

// A tag name in both letter cases; shared by every element of a known tag.
struct TagName {
  std::wstring lower, upper;
  int tag;  // GumboTag
};
// The name of a tag given in any letter case (a known tag's shared name, else a new one).
std::shared_ptr<const TagName> LookUpTag(std::wstring_view name);
std::shared_ptr<const TagName> TagFromGumbo(int gumboTag);

class Attribute final : public zuv::com::Object<IHTMLDOMAttribute> {
 public:
  Attribute(std::wstring name, VARIANT value) : name_(std::move(name)), value_(std::move(value)) {}
  HRESULT GetIDsOfNames(const std::wstring&, DISPID& id) override;
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override;
  HRESULT get_nodeName(std::wstring& name) override;
  HRESULT get_nodeValue(VARIANT& value) override;
  HRESULT get_specified(bool& specified) override;

  const std::wstring& name() const { return name_; }
  const VARIANT& value() const { return value_; }
  void set_value(VARIANT value) { value_ = std::move(value); }

 private:
  std::wstring name_;
  VARIANT value_;
};

class Element final : public Node,
                      public IHTMLElement,
                      public IHTMLAnchorElement,
                      public IHTMLInputElement,
                      public IHTMLScriptElement {
 public:
  enum class Kind { Other, Anchor, Area, Input, Script, Style, Frame, Html, Head, Body };
  static ComPtr<Element> Create(std::shared_ptr<const TagName> tag, std::shared_ptr<DocumentAnchor> anchor);
  ZUV_MSHTML_NODE_IUNKNOWN

  std::wstring Name() const override { return tag_->upper; }
  HRESULT get_attributes(IDispatch** attributes) override;

  // --- IHTMLElement ---
  HRESULT getAttribute(const std::wstring& name, int32_t flags, VARIANT& value) override;
  HRESULT setAttribute(const std::wstring& name, const VARIANT& value, int32_t flags) override;
  HRESULT removeAttribute(const std::wstring& name, int32_t flags, bool& removed) override;
  HRESULT get_tagName(std::wstring& name) override;
  HRESULT get_className(std::wstring& name) override;
  HRESULT put_className(const std::wstring& name) override;
  HRESULT get_id(std::wstring& id) override;
  HRESULT put_id(const std::wstring& id) override;
  HRESULT get_parentElement(IHTMLElement** parent) override;
  HRESULT get_document(IDispatch** document) override;
  HRESULT get_style(IHTMLStyle** style) override;
  HRESULT get_innerHTML(std::wstring& html) override;
  HRESULT put_innerHTML(const std::wstring& html) override;
  HRESULT get_outerHTML(std::wstring& html) override;
  HRESULT get_onclick(VARIANT& handler) override;
  HRESULT put_onclick(const VARIANT& handler) override;
  HRESULT get_onmouseover(VARIANT& handler) override;
  HRESULT put_onmouseover(const VARIANT& handler) override;
  HRESULT click() override;

  // --- IHTMLAnchorElement ---
  HRESULT get_href(std::wstring& href) override;
  HRESULT put_href(const std::wstring& href) override;

  // --- IHTMLInputElement and IHTMLScriptElement (get_type and put_type serve both) ---
  HRESULT get_type(std::wstring& type) override;
  HRESULT put_type(const std::wstring& type) override;
  HRESULT get_value(std::wstring& value) override;
  HRESULT put_value(const std::wstring& value) override;
  HRESULT get_checked(bool& checked) override;
  HRESULT put_checked(bool checked) override;
  HRESULT get_text(std::wstring& text) override;
  HRESULT put_text(const std::wstring& text) override;

  // --- Plain C++ ---
  Kind kind() const { return kind_; }
  const TagName& tag() const { return *tag_; }
  const std::vector<ComPtr<Attribute>>& attributes() const { return attributes_; }
  Attribute* FindAttribute(std::wstring_view name, bool caseSensitive = false) const;
  // A parsed or set attribute as text; false when absent or not convertible.
  bool AttributeText(std::wstring_view name, std::wstring& text) const;
  // Parser fast path: adds an attribute without looking for an existing one.
  void AddParsedAttribute(std::wstring name, std::wstring value);
  void SetAttributeValue(const std::wstring& name, VARIANT value, bool caseSensitive = false);
  void RemoveAttributeNamed(std::wstring_view name);
  // Replaces the children with one text node (none for empty text).
  void SetText(const std::wstring& text);
  // The document shown in a frame element's window, made on first use (about:blank).
  Document* FrameDocument();
  Document* ExistingFrameDocument() const { return frameDocument_.get(); }
  IHTMLStyleSheet* StyleSheet();  // "style" elements; not add-ref'ed
  // A script runs once: the first call answers true, later ones false.
  bool StartScript() { return !std::exchange(started_, true); }

 protected:
  void* Find(REFIID iid) override;

 private:
  Element(std::shared_ptr<const TagName> tag, std::shared_ptr<DocumentAnchor> anchor);
  ~Element() override;

  class Attributes;
  class Style;
  class Sheet;

  std::shared_ptr<const TagName> tag_;
  Kind kind_;
  std::vector<ComPtr<Attribute>> attributes_;  // in source order
  std::unique_ptr<Attributes> attributeCollection_;
  std::unique_ptr<Style> style_;
  std::unique_ptr<Sheet> sheet_;
  ComPtr<Document> frameDocument_;  // frame elements only; made on first use
  bool started_ = false;            // script elements: ran already
};

}  // namespace zuv::mshtml
