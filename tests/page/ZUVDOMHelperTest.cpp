// CZUVDOMHelper over pages parsed by the DOM stand-in: reading addresses and attributes,
// finding elements, inserting scripts, style sheets and elements, removing them, and the
// trace lines of its failures.
#include "page/ZUVDOMHelper.h"

#include <gtest/gtest.h>

#include "tests/page/PageTestSupport.h"

namespace {

using zuvtest::ElementById;
using zuvtest::ParseHtml;
using zuvtest::QueryAs;

// Fixture for the helper tests: each test gets a freshly parsed page, one CZUVDOMHelper, and the
// trace captured by TracedTest, which Traced searches.
class ZUVDOMHelperTest : public zuvtest::TracedTest {
 protected:
  // The helper takes documents and elements as IDispatch, so elements found by id are handed over
  // as that interface.
  ComPtr<IDispatch> Element(const std::wstring& id) {
    return QueryAs<IDispatch>(ElementById(document_.get(), id).get());
  }
  // The ids (or lower-case tag names) of the children of element `id`.
  std::wstring Children(const std::wstring& id) {
    // Names are joined with single spaces and no leading space, so an empty element gives an empty
    // string.
    std::wstring names;
    ComPtr<IHTMLDOMNode> child;
    QueryAs<IHTMLDOMNode>(Element(id).get())->get_firstChild(child.Receive());
    while (child) {
      auto element = QueryAs<IHTMLElement>(child.get());
      std::wstring name;
      if (element) element->get_id(name);
      // Children without an id, such as text nodes or an id-less label, fall back to their node
      // name, which is why inserted markup shows up as "LABEL BR".
      if (name.empty()) child->get_nodeName(name);
      names += (names.empty() ? L"" : L" ") + name;
      // The next sibling is fetched before `child` is overwritten, because the loop has no other
      // handle on the current node.
      ComPtr<IHTMLDOMNode> next;
      child->get_nextSibling(next.Receive());
      child = next;
    }
    return names;
  }
  // A substring search, so one expected line can be matched anywhere in the trace; the expected
  // lines end in "\n" so they match a whole line ending.
  bool Traced(const std::string& line) { return Trace().find(line) != std::string::npos; }

  ComPtr<IHTMLDocument2> document_ = ParseHtml(
      "<html><head><title>t</title></head><body>"
      "<div id=list><a id=first href='/one' class='l x'>1</a><a id=middle href='two'>2</a><a id=last>3</a></div>"
      "<map><area id=area href='/a'></map><button id=button>b</button><span id=styled style='color: red'>s</span>"
      "</body></html>",
      L"http://search.test/results?q=1");
  // Many helper methods take the document as IDispatch rather than IHTMLDocument2.
  IDispatch* doc() { return document_.get(); }
  CZUVDOMHelper helper_;
};

}  // namespace

TEST_F(ZUVDOMHelperTest, ReadsAddresses) {
  std::wstring href;
  ASSERT_TRUE(helper_.GetDocumentHref(document_.get(), href));
  EXPECT_EQ(href, L"http://search.test/results?q=1");
  // Only anchors succeed. The area and button fail because GetLinkHref queries IHTMLAnchorElement,
  // and the anchor without an href succeeds with an empty address.
  const struct {
    const wchar_t* id;
    bool ok;
    const wchar_t* href;
  } cases[] = {
      {L"first", true, L"http://search.test/one"},
      {L"middle", true, L"http://search.test/two"},
      {L"last", true, L""},  // an anchor without an address
      {L"area", false, L""},
      {L"button", false, L""},
  };
  for (const auto& c : cases) {
    // Cleared each round so the expected "" checks what this call left, not the previous case's
    // result.
    href.clear();
    EXPECT_EQ(helper_.GetLinkHref(Element(c.id).get(), href), c.ok) << zuv::platform::WideToUtf8(c.id);
    EXPECT_EQ(href, c.href);
  }
  EXPECT_TRUE(Traced("CZUVDOMHelper::GetLinkHref: Failed to query IHTMLAnchorElement\n"));
  // A null document fails at the location step, which gives the traced get_location line.
  EXPECT_FALSE(helper_.GetDocumentHref(nullptr, href));
  EXPECT_TRUE(Traced("CZUVDOMHelper::GetDocumentHref: get_location failed\n"));
}

TEST_F(ZUVDOMHelperTest, AttributesAreStringsOrNothing) {
  auto element = Element(L"first");
  // Set through the DOM directly, not the helper, so a non-string attribute exists for
  // GetAttribute to reject while HasAttribute still sees it.
  QueryAs<IHTMLElement>(element.get())->setAttribute(L"zuvnumber", VARIANT(7), 0);
  ASSERT_TRUE(helper_.SetAttribute(element.get(), L"zuvtarget", L"good.com"));
  const struct {
    const wchar_t* name;
    bool has, get;
    const wchar_t* value;
  } cases[] = {
      {L"zuvtarget", true, true, L"good.com"},
      {L"ZUVTARGET", true, true, L"good.com"},  // names without case (flags 0)
      {L"href", true, true, L"/one"},           // the attribute as written, not the resolved address
      {L"zuvnumber", true, false, L""},         // a number is there, but is no string
      {L"zuvprocessed", false, false, L""},     // never set
  };
  for (const auto& c : cases) {
    std::wstring value;
    EXPECT_EQ(helper_.HasAttribute(element.get(), c.name), c.has) << zuv::platform::WideToUtf8(c.name);
    EXPECT_EQ(helper_.GetAttribute(element.get(), c.name, value), c.get) << zuv::platform::WideToUtf8(c.name);
    EXPECT_EQ(value, c.value);
  }
  std::wstring className;
  EXPECT_TRUE(helper_.GetClass(element.get(), className));
  EXPECT_EQ(className, L"l x");
  // "middle" has no class attribute, so GetClass returns false and traces "No class?".
  EXPECT_FALSE(helper_.GetClass(Element(L"middle").get(), className));
  EXPECT_TRUE(Traced("CZUVDOMHelper::GetClass: No class?\n"));
  EXPECT_TRUE(Traced("CZUVDOMHelper::SetAttribute(\"zuvtarget\", \"good.com\")\n"));
  { CZUVDOMHelper another; }
  EXPECT_TRUE(Traced("CZUVDOMHelper::CZUVDOMHelper()\n") && Traced("CZUVDOMHelper::~CZUVDOMHelper()\n"));
}

TEST_F(ZUVDOMHelperTest, FindsElementsByIdAndTag) {
  ComPtr<IDispatch> found;
  // The out pointer is optional, so this call is only an existence check.
  EXPECT_TRUE(helper_.GetElementById(doc(), L"middle"));
  ASSERT_TRUE(helper_.GetElementById(doc(), L"middle", &found));
  EXPECT_EQ(found.get(), Element(L"middle").get());
  EXPECT_FALSE(helper_.GetElementById(doc(), L"nothere", &found));
  // An element is not a document, so the lookup fails even though "middle" is one of its
  // descendants.
  EXPECT_FALSE(helper_.GetElementById(Element(L"list").get(), L"middle")) << "not a document";

  ComPtr<IDispatch> element;
  // The tag match ignores case and the index counts from zero: the third "a" element is "last",
  // and the area is not counted.
  ASSERT_TRUE(helper_.GetElementByTagName(doc(), L"A", 2, element));
  EXPECT_EQ(element.get(), Element(L"last").get());
  // Index 3 is past the three anchors, which gives the "Invalid index" trace line.
  EXPECT_FALSE(helper_.GetElementByTagName(doc(), L"a", 3, element));
  EXPECT_FALSE(helper_.GetElementByTagName(doc(), L"table", 0, element));
  EXPECT_TRUE(Traced("CZUVDOMHelper::GetElementByTagName(\"a\", 3)\n"));
  EXPECT_TRUE(Traced("CZUVDOMHelper::GetElementByTagName: Invalid index\n"));
}

// A script with an id runs once, because the second call finds that id already in the page; a
// script with an empty id is inserted on every call. That yields three received scripts from four
// calls.
TEST_F(ZUVDOMHelperTest, InjectsAScriptOncePerIdAndAlwaysWithoutOne) {
  ASSERT_TRUE(helper_.InjectScript(doc(), L"zuvjs", L"rule();"));
  ASSERT_TRUE(helper_.InjectScript(doc(), L"zuvjs", L"rule();"));
  ASSERT_TRUE(helper_.InjectScript(doc(), L"", L"zuvsettings_ready();"));
  ASSERT_TRUE(helper_.InjectScript(doc(), L"", L"zuvsettings_ready();"));
  EXPECT_EQ(zuv::mshtml::ReceivedScripts(document_.get()),
            (std::vector<std::wstring>{L"rule();", L"zuvsettings_ready();", L"zuvsettings_ready();"}));
  ComPtr<IDispatch> script;
  // The id is carried by the inserted script element itself.
  ASSERT_TRUE(helper_.GetElementById(doc(), L"zuvjs", &script));
  std::wstring type;
  QueryAs<IHTMLScriptElement>(script.get())->get_type(type);
  EXPECT_EQ(type, L"text/javascript");
  ComPtr<IDispatch> body;
  ASSERT_TRUE(helper_.GetElementByTagName(doc(), L"body", 0, body));
  ComPtr<IHTMLDOMNode> lastChild;
  QueryAs<IHTMLDOMNode>(body.get())->get_lastChild(lastChild.Receive());
  std::wstring name;
  lastChild->get_nodeName(name);
  EXPECT_EQ(name, L"SCRIPT") << "appended as the body's last child";

  // Without a body there is nowhere to put it.
  ComPtr<IDispatch> html;
  // Removing the body through the helper leaves InjectScript no place to append, so it returns
  // false.
  ASSERT_TRUE(helper_.GetElementByTagName(doc(), L"html", 0, html));
  ASSERT_TRUE(helper_.RemoveChild(html.get(), body.get()));
  EXPECT_FALSE(helper_.InjectScript(doc(), L"other", L"x();"));
  EXPECT_TRUE(Traced("CZUVDOMHelper::InjectScript: No body?\n"));
}

// The style element goes after the existing title, at the end of the head.
TEST_F(ZUVDOMHelperTest, AppendsStyleSheetsToTheHead) {
  ASSERT_TRUE(helper_.AppendStyle(doc(), L".zuv { display: inline; }"));
  ComPtr<IDispatch> head;
  ASSERT_TRUE(helper_.GetElementByTagName(doc(), L"head", 0, head));
  std::wstring html;
  QueryAs<IHTMLElement>(head.get())->get_innerHTML(html);
  EXPECT_EQ(html, L"<title>t</title><style>.zuv { display: inline; }</style>");

  ComPtr<IDispatch> root;
  ASSERT_TRUE(helper_.GetElementByTagName(doc(), L"html", 0, root));
  // With the head removed, AppendStyle has nowhere to append and traces "No head?".
  ASSERT_TRUE(helper_.RemoveChild(root.get(), head.get()));
  EXPECT_FALSE(helper_.AppendStyle(doc(), L"a {}"));
  EXPECT_TRUE(Traced("CZUVDOMHelper::AppendStyle: No head?\n"));
}

// AppendSibling inserts right after the given element: "first" gets icon1 before "middle", and
// "last", the final child, gets icon2 at the end.
TEST_F(ZUVDOMHelperTest, AppendsSiblingsDirectlyAfterTheElement) {
  ComPtr<IDispatch> icon;
  ASSERT_TRUE(helper_.AppendSibling(doc(), Element(L"first").get(), L"div", icon));
  helper_.SetAttribute(icon.get(), L"id", L"icon1");
  ASSERT_TRUE(helper_.AppendSibling(doc(), Element(L"last").get(), L"div", icon));
  helper_.SetAttribute(icon.get(), L"id", L"icon2");
  EXPECT_EQ(Children(L"list"), L"first icon1 middle last icon2");
  std::wstring html;
  QueryAs<IHTMLElement>(icon.get())->get_outerHTML(html);
  // A new sibling is not empty: it holds a non-breaking space.
  EXPECT_EQ(html, L"<div id=\"icon2\">&nbsp;</div>");
  // For a final child the insertion goes through AppendChild, which leaves its own trace line.
  EXPECT_TRUE(Traced("CZUVDOMHelper::AppendChild(\"div\")\n")) << "the last child goes through AppendChild";

  ComPtr<IDispatch> child;
  ASSERT_TRUE(helper_.AppendChild(doc(), Element(L"list").get(), L"span", child));
  helper_.SetAttribute(child.get(), L"id", L"tail");
  EXPECT_EQ(Children(L"list"), L"first icon1 middle last icon2 tail");

  // The sibling is removed through the parent of the first argument, so both elements must share
  // that parent.
  ASSERT_TRUE(helper_.RemoveSibling(Element(L"first").get(), Element(L"icon1").get()));
  ASSERT_TRUE(helper_.RemoveChild(Element(L"list").get(), Element(L"tail").get()));
  EXPECT_EQ(Children(L"list"), L"first middle last icon2");
  // The button is not a child of the list, so removeChild fails and the helper returns false.
  EXPECT_FALSE(helper_.RemoveChild(Element(L"list").get(), Element(L"button").get()));
  EXPECT_TRUE(Traced("CZUVDOMHelper::RemoveChild: removeChild failed\n"));

  // An element outside the tree has no parent to insert into.
  ComPtr<IHTMLElement> loose;
  // Created but never inserted, so it has no parent for AppendSibling or RemoveSibling to use.
  document_->createElement(L"p", loose.Receive());
  EXPECT_FALSE(helper_.AppendSibling(doc(), QueryAs<IDispatch>(loose.get()).get(), L"div", icon));
  EXPECT_TRUE(Traced("CZUVDOMHelper::AppendSibling: get_parentNode failed\n"));
  EXPECT_FALSE(helper_.RemoveSibling(QueryAs<IDispatch>(loose.get()).get(), Element(L"first").get()));
  EXPECT_TRUE(Traced("CZUVDOMHelper::RemoveSibling: Failed to query parent node\n"));
}

// SetStyle replaces the whole inline style: the earlier "color: red" is gone from the result.
TEST_F(ZUVDOMHelperTest, SetsStyleAndInnerHtml) {
  auto styled = Element(L"styled");
  ASSERT_TRUE(helper_.SetStyle(styled.get(), L"background: url(zuv:good.png); display: inline;"));
  std::wstring html;
  QueryAs<IHTMLElement>(styled.get())->get_outerHTML(html);
  EXPECT_EQ(html, L"<span id=\"styled\" style=\"background: url(zuv:good.png); display: inline;\">s</span>")
      << "the earlier inline style is gone";
  // The markup is parsed into elements. An id containing dots is kept as is, while the label and
  // br have no ids and show up by node name.
  ASSERT_TRUE(helper_.SetInnerHTML(Element(L"list").get(), L"<input id=\"search.a.enabled\" type=\"checkbox\"><label>A &amp; B</label><br>"));
  EXPECT_EQ(Children(L"list"), L"search.a.enabled LABEL BR");
  // A null element fails at the IHTMLElement query, which gives the traced line.
  EXPECT_FALSE(helper_.SetStyle(nullptr, L"x"));
  EXPECT_TRUE(Traced("CZUVDOMHelper::SetStyle: Failed to query IHTMLElement\n"));
}

namespace {

// A document that forwards to a parsed one, except the calls a test makes fail.
class FailingDocument : public zuv::com::Object<IHTMLDocument2, IHTMLDocument3> {
 public:
  // The IHTMLDocument3 view is queried once here, so the forwarding methods below need not query
  // it on each call.
  FailingDocument(IHTMLDocument2* real, std::wstring failing)
      : real_(real), real3_(QueryAs<IHTMLDocument3>(real)), failing_(std::move(failing)) {}
  // No scripting through this object: name lookups and invocations always fail.
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
  // Only the methods that check Fails can be made to fail; each of the others always forwards to
  // the parsed page.
  HRESULT get_location(IHTMLLocation** l) override { return Fails(L"get_location") ? E_FAIL : real_->get_location(l); }
  HRESULT get_URL(std::wstring& u) override { return real_->get_URL(u); }
  HRESULT get_body(IHTMLElement** b) override { return real_->get_body(b); }
  HRESULT get_links(IHTMLElementCollection** l) override { return real_->get_links(l); }
  HRESULT get_frames(IHTMLFramesCollection2** f) override { return real_->get_frames(f); }
  HRESULT get_parentWindow(IHTMLWindow2** w) override { return real_->get_parentWindow(w); }
  HRESULT createElement(const std::wstring& tag, IHTMLElement** e) override {
    return Fails(L"createElement") ? E_FAIL : real_->createElement(tag, e);
  }
  HRESULT createStyleSheet(const std::wstring& h, int32_t i, IHTMLStyleSheet** s) override {
    return Fails(L"createStyleSheet") ? E_FAIL : real_->createStyleSheet(h, i, s);
  }
  HRESULT get_onclick(VARIANT& h) override { return real_->get_onclick(h); }
  HRESULT put_onclick(const VARIANT& h) override { return real_->put_onclick(h); }
  HRESULT get_onmouseover(VARIANT& h) override { return real_->get_onmouseover(h); }
  HRESULT put_onmouseover(const VARIANT& h) override { return real_->put_onmouseover(h); }
  // Lookups by id always forward, so this call never fails on its own.
  HRESULT getElementById(const std::wstring& id, IHTMLElement** e) override { return real3_->getElementById(id, e); }
  HRESULT getElementsByTagName(const std::wstring& t, IHTMLElementCollection** c) override {
    return Fails(L"getElementsByTagName") ? E_FAIL : real3_->getElementsByTagName(t, c);
  }
  HRESULT get_documentElement(IHTMLElement** e) override { return real3_->get_documentElement(e); }

 private:
  // An exact name match, so a single FailingDocument fails at most one method.
  bool Fails(const wchar_t* name) const { return failing_ == name; }
  ComPtr<IHTMLDocument2> real_;
  ComPtr<IHTMLDocument3> real3_;
  std::wstring failing_;
};

}  // namespace

TEST_F(ZUVDOMHelperTest, AFailingDocumentCallIsOneTraceLineAndFalse) {
  const struct {
    const wchar_t* failing;
    // The lambdas below capture nothing, so each one converts to this plain function pointer.
    bool (*operation)(CZUVDOMHelper&, IDispatch* document, IDispatch* element);
    const char* trace;
  } cases[] = {
      {L"createElement",
       [](CZUVDOMHelper& h, IDispatch* d, IDispatch*) { return h.InjectScript(d, L"id", L"x();"); },
       "CZUVDOMHelper::InjectScript: createElement failed\n"},
      {L"createElement",
       [](CZUVDOMHelper& h, IDispatch* d, IDispatch* e) {
         ComPtr<IDispatch> made;
         return h.AppendChild(d, e, L"div", made);
       },
       "CZUVDOMHelper::AppendChild: createElement failed\n"},
      {L"createElement",
       [](CZUVDOMHelper& h, IDispatch* d, IDispatch* e) {
         ComPtr<IDispatch> made;
         return h.AppendSibling(d, e, L"div", made);
       },
       "CZUVDOMHelper::AppendSibling: createElement failed\n"},
      {L"createStyleSheet", [](CZUVDOMHelper& h, IDispatch* d, IDispatch*) { return h.AppendStyle(d, L"a {}"); },
       "CZUVDOMHelper::AppendStyle: createStyleSheet failed\n"},
      {L"getElementsByTagName",
       [](CZUVDOMHelper& h, IDispatch* d, IDispatch*) {
         ComPtr<IDispatch> found;
         return h.GetElementByTagName(d, L"body", 0, found);
       },
       "CZUVDOMHelper::GetElementByTagName: getElementsByTagName failed\n"},
      {L"get_location",
       [](CZUVDOMHelper& h, IDispatch* d, IDispatch*) {
         std::wstring href;
         // GetDocumentHref takes IHTMLDocument2, so the document is queried back to that interface
         // from IDispatch.
         return h.GetDocumentHref(QueryAs<IHTMLDocument2>(d).get(), href);
       },
       "CZUVDOMHelper::GetDocumentHref: get_location failed\n"},
  };
  for (const auto& c : cases) {
    // A new wrapper for each case, failing only that case's named call while everything else still
    // reaches the parsed page.
    ComPtr<IHTMLDocument2> failing(new FailingDocument(document_.get(), c.failing));
    // The element comes from the real page, so only the failing document call can make the
    // operation fail.
    EXPECT_FALSE(c.operation(helper_, failing.get(), Element(L"first").get())) << c.trace;
    EXPECT_TRUE(Traced(c.trace)) << c.trace;
  }
  // After all cases the list and the page's scripts are unchanged, so no failed call left an
  // element or a script behind.
  EXPECT_EQ(Children(L"list"), L"first middle last") << "nothing was inserted";
  EXPECT_EQ(zuv::mshtml::ReceivedScripts(document_.get()).size(), 0u);
}
