// The DOM stand-in: parsing into nodes, typed attributes, inner HTML as fragments in context,
// links and their resolved addresses, event properties fired by synthesized input, scripts
// received, frames, and the release of handler cycles when a page is torn down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mshtml/Mshtml.h"

namespace {

using zuv::mshtml::ParseDocument;

// Parses with a page address that relative links resolve against. It uses EXPECT rather than
// ASSERT, so a failed parse still returns and callers meet an empty document.
ComPtr<IHTMLDocument2> Parse(const std::string& html, const std::wstring& url = L"http://example.com/dir/page.html") {
  ComPtr<IHTMLDocument2> document;
  EXPECT_EQ(ParseDocument(html, url, document), S_OK);
  return document;
}

// getElementById is reached through IHTMLDocument3, so the document is queried for that interface
// first; callers check the result for a missing id.
ComPtr<IHTMLElement> ById(IHTMLDocument2* document, const std::wstring& id) {
  ComPtr<IHTMLDocument3> d3;
  EXPECT_EQ(ComPtr<IHTMLDocument2>(document).As(d3), S_OK);
  ComPtr<IHTMLElement> element;
  EXPECT_EQ(d3->getElementById(id, element.Receive()), S_OK);
  return element;
}

template <typename I, typename From>
ComPtr<I> As(const ComPtr<From>& from) {
  ComPtr<I> out;
  from.As(out);
  return out;
}

std::wstring Name(IHTMLDOMNode* node) {
  std::wstring name;
  // A null node gives a visible name rather than a crash, so a wrong chain or sibling shows up in
  // the comparison.
  if (!node) return L"(null)";
  node->get_nodeName(name);
  return name;
}

// The node names of `parent`'s children.
std::vector<std::wstring> ChildNames(IHTMLDOMNode* parent) {
  std::vector<std::wstring> names;
  ComPtr<IHTMLDOMNode> child;
  // Walks firstChild and then nextSibling until a call leaves the pointer empty; with no children
  // the list is empty.
  parent->get_firstChild(child.Receive());
  while (child) {
    names.push_back(Name(child.get()));
    ComPtr<IHTMLDOMNode> next;
    child->get_nextSibling(next.Receive());
    child = next;
  }
  return names;
}

// A dispatch object that records its invocations and what the window's event said.
class Recorder : public zuv::com::Object<IDispatch> {
 public:
  // Each call logs name:dispid. When the page's window holds a current event it also logs
  // :type:sourceId@screenX,screenY, as in inner:0:click:inner@10,20. destroyed, when given, is set
  // on destruction.
  Recorder(IHTMLDocument2* document, std::vector<std::wstring>* log, std::wstring name, bool* destroyed = nullptr)
      : document_(document), log_(log), name_(std::move(name)), destroyed_(destroyed) {}
  ~Recorder() override {
    if (destroyed_) *destroyed_ = true;
  }
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, uint16_t, const DISPPARAMS&, VARIANT*) override {
    std::wstring entry = name_ + L":" + std::to_wstring(id);
    ComPtr<IHTMLWindow2> window;
    ComPtr<IHTMLEventObj> event;
    // With no document, or no current event, only the name and dispid are logged.
    if (document_ && SUCCEEDED(document_->get_parentWindow(window.Receive())) &&
        SUCCEEDED(window->get_event(event.Receive())) && event) {
      ComPtr<IHTMLElement> source;
      std::wstring type, id_;
      int32_t x = 0, y = 0;
      event->get_type(type);
      event->get_srcElement(source.Receive());
      event->get_screenX(x);
      event->get_screenY(y);
      if (source) source->get_id(id_);
      entry += L":" + type + L":" + id_ + L"@" + std::to_wstring(x) + L"," + std::to_wstring(y);
    }
    // Every call is logged, with or without an event.
    log_->push_back(entry);
    return S_OK;
  }

 private:
  IHTMLDocument2* document_;  // not held: a handler must not keep its page alive here
  std::vector<std::wstring>* log_;
  std::wstring name_;
  bool* destroyed_;
};

// A handler that holds the element it is stored in, as the module's event objects do.
class Holder : public zuv::com::Object<IDispatch> {
 public:
  // element_ holds the element the handler is stored on, which makes a cycle element → handler →
  // element that the tests expect replacing the property or tearing the page down to break.
  Holder(IDispatch* element, bool* destroyed) : element_(element), destroyed_(destroyed) {}
  ~Holder() override { *destroyed_ = true; }
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return S_OK; }

 private:
  ComPtr<IDispatch> element_;
  bool* destroyed_;
};

}  // namespace

TEST(MshtmlTest, ParsesIntoElementsTextAndComments) {
  // The doctype leaves no node. The comment before the html element becomes a child of the
  // document, and an unknown tag stays an element.
  auto document = Parse("<!DOCTYPE html><!--top--><p id=a>one<b>two</b><!--c-->three<custom-tag>x</custom-tag>");
  auto documentNode = As<IHTMLDOMNode>(document);
  // Element names come back in upper case, and text and comments come back as #text and #comment.
  EXPECT_EQ(ChildNames(documentNode.get()), (std::vector<std::wstring>{L"#comment", L"HTML"}));
  auto p = ById(document.get(), L"a");
  ASSERT_TRUE(p);
  auto pNode = As<IHTMLDOMNode>(p);
  EXPECT_EQ(ChildNames(pNode.get()), (std::vector<std::wstring>{L"#text", L"B", L"#comment", L"#text", L"CUSTOM-TAG"}));
  // Parents up to the document, and nothing above it.
  ComPtr<IHTMLDOMNode> up = pNode;
  std::vector<std::wstring> chain;
  // Ends when get_parentNode succeeds with an empty node, which happens above the document.
  while (up) {
    chain.push_back(Name(up.get()));
    ComPtr<IHTMLDOMNode> parent;
    ASSERT_EQ(up->get_parentNode(parent.Receive()), S_OK);
    up = parent;
  }
  EXPECT_EQ(chain, (std::vector<std::wstring>{L"P", L"BODY", L"HTML", L"#document"}));
  // Previous siblings include text nodes; a text node's value is its text.
  ComPtr<IHTMLDOMNode> last, before;
  pNode->get_lastChild(last.Receive());
  // The last child is CUSTOM-TAG, so its previous sibling is the text three.
  last->get_previousSibling(before.Receive());
  VARIANT value;
  before->get_nodeValue(value);
  EXPECT_EQ(value, VARIANT(L"three"));
  ComPtr<IDispatch> attributes;
  EXPECT_EQ(before->get_attributes(attributes.Receive()), S_OK);
  EXPECT_FALSE(attributes) << "text nodes have no attribute collection";
}

TEST(MshtmlTest, AttributesKeepTheirTypeAndCompareNamesWithoutCase) {
  auto document = Parse("<div id=d title='5' class='x y'></div>");
  auto div = ById(document.get(), L"d");
  ASSERT_TRUE(div);
  struct Case {
    std::wstring name;
    VARIANT set;  // empty: not set, read the parsed value
    VARTYPE vt;
  };
  // Cases run in order on one element, and values set here stay for the collection checks below,
  // where zuvn is 42.
  const Case cases[] = {
      {L"title", VARIANT(), VT_BSTR},     // parsed values are text, digits or not
      {L"TITLE", VARIANT(), VT_BSTR},     // names compare without case
      {L"zuvn", VARIANT(42), VT_I4},      // a number set stays a number
      {L"zuvb", VARIANT(true), VT_BOOL},  // and a boolean a boolean
      {L"missing", VARIANT(), VT_NULL},   // never set: null
  };
  for (const Case& c : cases) {
    if (!c.set.IsEmpty()) {
      ASSERT_EQ(div->setAttribute(c.name, c.set, 0), S_OK);
    }
    VARIANT value;
    ASSERT_EQ(div->getAttribute(c.name, 0, value), S_OK);
    EXPECT_EQ(value.vt(), c.vt) << std::string(c.name.begin(), c.name.end());
    if (!c.set.IsEmpty()) {
      EXPECT_EQ(value, c.set);
    }
  }
  VARIANT exact;
  // The parsed name is title in lower case, so a case-sensitive lookup of TITLE finds nothing and
  // gives VT_NULL.
  div->getAttribute(L"TITLE", ATTRFLAG_CASESENSITIVE, exact);
  EXPECT_EQ(exact.vt(), VT_NULL) << "flag 1 compares names with case";
  // The attribute collection sees the same typed values.
  ComPtr<IDispatch> collection;
  ASSERT_EQ(As<IHTMLDOMNode>(div)->get_attributes(collection.Receive()), S_OK);
  auto named = As<IHTMLAttributeCollection2>(collection);
  ASSERT_TRUE(named);
  ComPtr<IHTMLDOMAttribute> attribute;
  // getNamedItem matches ZUVN to zuvn without case and returns the number set in the loop, not
  // text.
  ASSERT_EQ(named->getNamedItem(L"ZUVN", attribute.Receive()), S_OK);
  VARIANT value;
  attribute->get_nodeValue(value);
  EXPECT_EQ(value, VARIANT(42));
  EXPECT_TRUE(FAILED(named->getNamedItem(L"nothere", attribute.Receive())));
  std::wstring className, id;
  div->get_className(className);
  div->get_id(id);
  EXPECT_EQ(className, L"x y");
  EXPECT_EQ(id, L"d");
}

TEST(MshtmlTest, InnerHtmlParsesAsAFragmentOfItsElement) {
  auto document = Parse("<table><tbody><tr id=row></tr></tbody></table><div id=d></div><p id=p></p>");
  struct Case {
    std::wstring id, html, serialised;
  };
  // Each case sets the element's inner HTML and reads it back; a later case on the same element
  // replaces the earlier content.
  const Case cases[] = {
      // In a row, cells stay cells (a body context would drop the td tags).
      {L"row", L"<td>a</td><td>b", L"<td>a</td><td>b</td>"},
      {L"d", L"&nbsp;", L"&nbsp;"},
      {L"d", L"<b>x<i>y</b>z", L"<b>x<i>y</i></b><i>z</i>"},
      {L"d", L"a < b & \"c\"", L"a &lt; b &amp; \"c\""},
      {L"d", L"<img src='x\"y'><br>", L"<img src=\"x&quot;y\"><br>"},
      {L"p", L"<script>if (a < b) x();</script>", L"<script>if (a < b) x();</script>"},
      {L"p", L"", L""},
  };
  for (const Case& c : cases) {
    auto element = ById(document.get(), c.id);
    ASSERT_TRUE(element);
    ASSERT_EQ(element->put_innerHTML(c.html), S_OK);
    std::wstring html;
    element->get_innerHTML(html);
    EXPECT_EQ(html, c.serialised) << std::string(c.html.begin(), c.html.end());
  }
  // Scripts set through inner HTML do not run.
  EXPECT_TRUE(zuv::mshtml::ReceivedScripts(document.get()).empty());
}

TEST(MshtmlTest, LinksAreAnchorsAndAreasWithAnAddressResolvedAgainstThePage) {
  auto document = Parse(
      "<a id=l0 href='/top'>0</a><a name=noaddress>x</a><map><area id=l1 href='img.html'></map>"
      "<a id=l2 href='sub/x?q=1#f'>2</a><a id=l3 href='https://other.org/p'>3</a>"
      "<a id=l4 href='//cdn.net/a'>4</a><a id=l5 href='../up'>5</a><a id=l6 href='javascript:void(0)'>6</a>");
  ComPtr<IHTMLElementCollection> links;
  ASSERT_EQ(document->get_links(links.Receive()), S_OK);
  int32_t length = 0;
  links->get_length(length);
  // Seven links: the anchor without href is not a link, and the area is.
  ASSERT_EQ(length, 7);
  // In collection order, ../up climbs from /dir/ to /, //cdn.net/a takes the page's http scheme,
  // and the javascript address is kept as written.
  const wchar_t* expected[] = {L"http://example.com/top",   L"",  // area: no anchor interface
                               L"http://example.com/dir/sub/x?q=1#f", L"https://other.org/p",
                               L"http://cdn.net/a",         L"http://example.com/up", L"javascript:void(0)"};
  for (int32_t i = 0; i < length; ++i) {
    ComPtr<IDispatch> item;
    ASSERT_EQ(links->item(i, item.Receive()), S_OK);
    auto anchor = As<IHTMLAnchorElement>(item);
    if (i == 1) {
      EXPECT_FALSE(anchor) << "an area is a link but not an anchor";
      continue;
    }
    ASSERT_TRUE(anchor) << i;
    std::wstring href;
    anchor->get_href(href);
    EXPECT_EQ(href, expected[i]) << i;
  }
  std::wstring href;
  ComPtr<IHTMLLocation> location;
  ASSERT_EQ(document->get_location(location.Receive()), S_OK);
  location->get_href(href);
  // The location answers the address passed to Parse.
  EXPECT_EQ(href, L"http://example.com/dir/page.html");
}

TEST(MshtmlTest, SynthesizedInputInvokesEventPropertiesUpToTheDocument) {
  auto document = Parse("<div id=outer><span id=inner>x</span></div><p id=other></p>");
  std::vector<std::wstring> log;
  auto inner = ById(document.get(), L"inner");
  auto outer = ById(document.get(), L"outer");
  // A handler stored as a dispatch object is invoked with DISPID 0, which the log shows as :0:.
  ASSERT_EQ(inner->put_onclick(VARIANT(static_cast<IDispatch*>(new Recorder(document.get(), &log, L"inner")))), S_OK);
  ASSERT_EQ(outer->put_onclick(VARIANT(static_cast<IDispatch*>(new Recorder(document.get(), &log, L"outer")))), S_OK);
  ASSERT_EQ(document->put_onmouseover(VARIANT(static_cast<IDispatch*>(new Recorder(document.get(), &log, L"doc")))), S_OK);
  outer->put_onmouseover(VARIANT(std::wstring(L"not a handler")));  // a text is stored, never invoked

  // The click at screen point 10,20 bubbles from inner to outer, and the document has no onclick,
  // so it makes two entries.
  ASSERT_EQ(zuv::mshtml::Click(inner.get(), 10, 20), S_OK);
  // The mouseover bubbles past outer, whose property holds text, to the document's handler, with
  // inner still as its source.
  ASSERT_EQ(zuv::mshtml::MoveMouse(inner.get(), 11, 21), S_OK);
  ASSERT_EQ(zuv::mshtml::MoveMouse(inner.get(), 12, 22), S_OK);  // same element: no new mouseover
  // click() on an element with no handler on its path adds nothing to the log.
  ASSERT_EQ(ById(document.get(), L"other")->click(), S_OK);       // no handler on its path but the document's onclick (none)
  EXPECT_EQ(log, (std::vector<std::wstring>{L"inner:0:click:inner@10,20", L"outer:0:click:inner@10,20",
                                            L"doc:0:mouseover:inner@11,21"}));
  // Between events the window has none.
  ComPtr<IHTMLWindow2> window;
  ComPtr<IHTMLEventObj> event;
  ASSERT_EQ(document->get_parentWindow(window.Receive()), S_OK);
  ASSERT_EQ(window->get_event(event.Receive()), S_OK);
  // After dispatch the window's event is empty again, so a handler sees only its own event.
  EXPECT_FALSE(event);
  // Releases the page's handlers before the document goes.
  zuv::mshtml::TearDownDocument(document.get());
}

TEST(MshtmlTest, ReplacingOrTearingDownReleasesHandlersAndTheElementsTheyHold) {
  bool first = false, second = false, detached = false;
  {
    auto document = Parse("<div id=d></div><div id=e></div>");
    auto d = ById(document.get(), L"d");
    auto e = ById(document.get(), L"e");
    // Each Holder holds d while d holds the Holder, so without a release neither would go.
    d->put_onclick(VARIANT(static_cast<IDispatch*>(new Holder(As<IDispatch>(d).get(), &first))));
    d->put_onclick(VARIANT(static_cast<IDispatch*>(new Holder(As<IDispatch>(d).get(), &second))));
    EXPECT_TRUE(first) << "the old handler goes when the property takes a new value";
    EXPECT_FALSE(second);
    // A handler on an element that was removed from the tree is still dropped with the page.
    e->put_onclick(VARIANT(static_cast<IDispatch*>(new Holder(As<IDispatch>(e).get(), &detached))));
    auto dNode = As<IHTMLDOMNode>(d);
    ComPtr<IHTMLDOMNode> parent, removed;
    dNode->get_parentNode(parent.Receive());
    // e leaves the tree with its handler still set, so teardown must reach nodes that are no
    // longer in the document.
    ASSERT_EQ(parent->removeChild(As<IHTMLDOMNode>(e).get(), removed.Receive()), S_OK);
    // first is reused to watch the document's own handler, which holds the document.
    first = false;
    document->put_onmouseover(VARIANT(static_cast<IDispatch*>(new Holder(As<IDispatch>(document).get(), &first))));
    EXPECT_FALSE(second || detached);
    // Releases the second handler, the removed element's handler and the document's handler; the
    // flags are checked after the scope, once the test's own pointers are gone.
    ASSERT_EQ(zuv::mshtml::TearDownDocument(document.get()), S_OK);
  }
  EXPECT_TRUE(first && second && detached);
}

TEST(MshtmlTest, HandlersThatDoNotHoldThePageGoWithIt) {
  bool onDocument = false, onElement = false;
  {
    auto document = Parse("<p id=p></p>");
    // These recorders hold nothing, so releasing the document at the end of the scope destroys
    // them without a teardown call.
    document->put_onmouseover(VARIANT(static_cast<IDispatch*>(new Recorder(nullptr, nullptr, L"", &onDocument))));
    ById(document.get(), L"p")->put_onclick(VARIANT(static_cast<IDispatch*>(new Recorder(nullptr, nullptr, L"", &onElement))));
  }
  EXPECT_TRUE(onDocument && onElement);
}

TEST(MshtmlTest, RecordsScriptsOfThePageAndThoseInsertedInOrder) {
  // The page's own script is recorded while parsing.
  auto document = Parse("<head><script>page();</script></head><body><div id=d></div></body>");
  ComPtr<IHTMLElement> script, loose;
  // A created script is not in the document, so nothing is recorded until it is inserted.
  ASSERT_EQ(document->createElement(L"SCRIPT", script.Receive()), S_OK);
  As<IHTMLScriptElement>(script)->put_text(L"inserted();");
  auto d = As<IHTMLDOMNode>(ById(document.get(), L"d"));
  // A script inside an element that is not in the document yet runs when that element is.
  ComPtr<IHTMLElement> wrapper, late;
  document->createElement(L"div", wrapper.Receive());
  document->createElement(L"script", late.Receive());
  As<IHTMLScriptElement>(late)->put_text(L"late();");
  ComPtr<IHTMLDOMNode> added;
  ASSERT_EQ(As<IHTMLDOMNode>(wrapper)->appendChild(As<IHTMLDOMNode>(late).get(), added.Receive()), S_OK);
  // Only page() so far: wrapper, and late within it, are still outside the document.
  EXPECT_EQ(zuv::mshtml::ReceivedScripts(document.get()).size(), 1u);
  ASSERT_EQ(d->appendChild(As<IHTMLDOMNode>(script).get(), added.Receive()), S_OK);
  // Putting wrapper before script in d brings late into the document, so late() is recorded after
  // inserted().
  ASSERT_EQ(d->insertBefore(As<IHTMLDOMNode>(wrapper).get(), VARIANT(static_cast<IDispatch*>(As<IDispatch>(script).get())),
                            added.Receive()),
            S_OK);
  EXPECT_EQ(zuv::mshtml::ReceivedScripts(document.get()),
            (std::vector<std::wstring>{L"page();", L"inserted();", L"late();"}));
  // script was appended first, and then wrapper was inserted before it.
  EXPECT_EQ(ChildNames(d.get()), (std::vector<std::wstring>{L"DIV", L"SCRIPT"}));
  // Moving a script that ran does not run it again.
  ASSERT_EQ(As<IHTMLDOMNode>(wrapper)->appendChild(As<IHTMLDOMNode>(script).get(), added.Receive()), S_OK);
  EXPECT_EQ(zuv::mshtml::ReceivedScripts(document.get()).size(), 3u);
  // Tree edits that cannot be: a node into itself, a reference node that is not a child.
  EXPECT_TRUE(FAILED(As<IHTMLDOMNode>(wrapper)->appendChild(d.get(), added.Receive())));
  // After the move above, d is wrapper's ancestor and not its child, so it cannot be the reference
  // node.
  EXPECT_TRUE(FAILED(As<IHTMLDOMNode>(wrapper)->insertBefore(As<IHTMLDOMNode>(script).get(), VARIANT(static_cast<IDispatch*>(As<IDispatch>(d).get())), added.Receive())));
}

TEST(MshtmlTest, FramesAreWindowsWithDocumentsOfTheirOwn) {
  auto document = Parse("<iframe id=f1></iframe><div><frameset><frame></frameset></div><iframe></iframe>");
  ComPtr<IHTMLFramesCollection2> frames;
  ASSERT_EQ(document->get_frames(frames.Receive()), S_OK);
  int32_t length = 0;
  frames->get_length(length);
  ASSERT_EQ(length, 2) << "a frameset inside a body is dropped by the parser";
  VARIANT item;
  // Items are windows, reached by index and queried for IHTMLWindow2.
  ASSERT_EQ(frames->item(VARIANT(0), item), S_OK);
  ComPtr<IHTMLWindow2> window;
  ASSERT_EQ(ComPtr<IDispatch>(item.GetDispatch()).As(window), S_OK);
  ComPtr<IHTMLDocument2> inner;
  ASSERT_EQ(window->get_document(inner.Receive()), S_OK);
  ASSERT_EQ(zuv::mshtml::LoadDocument(inner.get(), "<a href='x'>in frame</a>", L"http://frame.test/a/"), S_OK);
  ComPtr<IHTMLElementCollection> links;
  inner->get_links(links.Receive());
  ComPtr<IDispatch> link;
  links->item(0, link.Receive());
  std::wstring href;
  As<IHTMLAnchorElement>(link)->get_href(href);
  EXPECT_EQ(href, L"http://frame.test/a/x");
  // The same frame answers the same document; the other frame its own.
  VARIANT again, other;
  frames->item(VARIANT(0), again);
  frames->item(VARIANT(1), other);
  // Only indexes 0 and 1 exist.
  EXPECT_TRUE(FAILED(frames->item(VARIANT(2), other)));
  ComPtr<IHTMLWindow2> againWindow, otherWindow;
  ComPtr<IDispatch>(again.GetDispatch()).As(againWindow);
  ComPtr<IHTMLDocument2> againDocument, otherDocument;
  againWindow->get_document(againDocument.Receive());
  // Asking for index 0 again gives the document loaded above.
  EXPECT_EQ(againDocument.get(), inner.get());
  frames->item(VARIANT(1), other);
  ComPtr<IDispatch>(other.GetDispatch()).As(otherWindow);
  otherWindow->get_document(otherDocument.Receive());
  EXPECT_NE(otherDocument.get(), inner.get());
  std::wstring url;
  otherDocument->get_URL(url);
  // A frame that was never loaded reports about:blank.
  EXPECT_EQ(url, L"about:blank");
}

TEST(MshtmlTest, StylesInputsAndDeepTrees) {
  auto document = Parse("<head></head><body><input id=i><input id=c type=CHECKBOX checked><b id=s style='color: red'></b></body>");
  auto i = As<IHTMLInputElement>(ById(document.get(), L"i"));
  auto c = As<IHTMLInputElement>(ById(document.get(), L"c"));
  ASSERT_TRUE(i && c);
  std::wstring type;
  bool checked = false;
  i->get_type(type);
  // An input without a type reads as text, and CHECKBOX reads back in lower case.
  EXPECT_EQ(type, L"text");
  c->get_type(type);
  EXPECT_EQ(type, L"checkbox");
  c->get_checked(checked);
  EXPECT_TRUE(checked);
  c->put_checked(false);
  c->get_checked(checked);
  EXPECT_FALSE(checked);
  // The value is kept as text, letters and all.
  i->put_value(L"12a");
  std::wstring value;
  i->get_value(value);
  EXPECT_EQ(value, L"12a");

  ComPtr<IHTMLStyle> style;
  ASSERT_EQ(ById(document.get(), L"s")->get_style(style.Receive()), S_OK);
  std::wstring css;
  // The style reads back the attribute text as it was written.
  style->get_cssText(css);
  EXPECT_EQ(css, L"color: red");
  // Setting cssText rewrites the style attribute, as the outer HTML shows.
  style->put_cssText(L"display: inline;");
  std::wstring outer;
  ById(document.get(), L"s")->get_outerHTML(outer);
  EXPECT_EQ(outer, L"<b id=\"s\" style=\"display: inline;\"></b>");

  ComPtr<IHTMLStyleSheet> sheet;
  // The new sheet's text ends up as a style element in the head, which is read back below.
  ASSERT_EQ(document->createStyleSheet(L"", -1, sheet.Receive()), S_OK);
  sheet->put_cssText(L"a > b { x: 1 }");
  ComPtr<IHTMLElement> head;
  ComPtr<IHTMLDocument3> d3 = As<IHTMLDocument3>(document);
  ComPtr<IHTMLElementCollection> heads;
  d3->getElementsByTagName(L"HEAD", heads.Receive());
  ComPtr<IDispatch> headDispatch;
  heads->item(0, headDispatch.Receive());
  std::wstring headHtml;
  As<IHTMLElement>(headDispatch)->get_innerHTML(headHtml);
  EXPECT_EQ(headHtml, L"<style>a > b { x: 1 }</style>");

  // Depth is no danger to parsing, serialising or destroying.
  std::string deep;
  // Twenty thousand unclosed spans. At six characters for each start tag alone, the serialised
  // body must exceed 120000 characters if all of them are kept.
  for (int n = 0; n < 20000; ++n) deep += "<span>";
  auto tall = Parse(deep);
  ComPtr<IHTMLElement> body;
  tall->get_body(body.Receive());
  std::wstring html;
  body->get_innerHTML(html);
  EXPECT_GT(html.size(), 20000u * 6);
}

TEST(MshtmlTest, LinkAddressesResolveAsABrowserResolvesThem) {
  const std::wstring page = L"http://example.com/dir/page.html?q=1#top";
  struct Case {
    std::wstring base, href, resolved;
  };
  const Case cases[] = {
      // A fragment (or nothing) stays on the page, its path and query included.
      {page, L"#f", L"http://example.com/dir/page.html?q=1#f"},
      {page, L"#", L"http://example.com/dir/page.html?q=1#"},
      {page, L"", L"http://example.com/dir/page.html?q=1"},
      {page, L"#a b\"<>`\u00e9", L"http://example.com/dir/page.html?q=1#a%20b%22%3C%3E%60%C3%A9"},
      {L"http://example.com/p", L"#x", L"http://example.com/p#x"},
      {L"about:blank", L"#x", L"about:blank#x"},
      {page, L"?x", L"http://example.com/dir/page.html?x"},
      // Blanks and controls around the address go; tabs and line breaks go everywhere.
      {page, L"  /top \x01", L"http://example.com/top"},
      {page, L"\x1f\x0b https://other.org/p\x0c", L"https://other.org/p"},
      {page, L"\t/a\tb\nc\rd ", L"http://example.com/abcd"},
      {page, L" \n#f\t", L"http://example.com/dir/page.html?q=1#f"},
      {page, L" javascript:void(0) ", L"javascript:void(0)"},
      {page, L"\t", L"http://example.com/dir/page.html?q=1"},
      // Backslashes are slashes in the host and path of a special scheme's address...
      {page, L"sub\\x", L"http://example.com/dir/sub/x"},
      {page, L"..\\up", L"http://example.com/up"},
      {page, L"\\\\cdn.net\\a", L"http://cdn.net/a"},
      {page, L"HTTPS:\\\\secure.net\\p", L"https://secure.net/p"},
      {page, L"x\\y?a\\b#c\\d", L"http://example.com/dir/x/y?a\\b#c\\d"},  // not in query or fragment
      {L"file:///srv/www/a.html", L"..\\b.html", L"file:///srv/b.html"},
      {L"ftp://files.net/pub/a", L"\\other", L"ftp://files.net/other"},
      {L"wss://chat.net/room/a", L"b\\c", L"wss://chat.net/room/b/c"},
      {L"ws://chat.net/room/a", L"..\\x", L"ws://chat.net/x"},
      // ...and characters like any other for the others.
      {L"foo://h/a/b", L"c\\d", L"foo://h/a/c\\d"},
      {page, L"mailto:a\\b", L"mailto:a\\b"},
      // Ordinary addresses, unchanged by all this.
      {page, L"/top", L"http://example.com/top"},
      {page, L"sub/x?q=2#f", L"http://example.com/dir/sub/x?q=2#f"},
      {page, L"//cdn.net/a", L"http://cdn.net/a"},
      {page, L"../up", L"http://example.com/up"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zuv::mshtml::ResolveUrl(c.base, c.href), c.resolved)
        << std::string(c.base.begin(), c.base.end()) << " + " << std::string(c.href.begin(), c.href.end());
  }
  // A page's anchors answer the same addresses.
  auto document = Parse("<a id=f href='#f'>f</a><a id=b href=' \\\\cdn.net\\a&#9;b '>b</a>", page);
  std::wstring href;
  As<IHTMLAnchorElement>(ById(document.get(), L"f"))->get_href(href);
  EXPECT_EQ(href, L"http://example.com/dir/page.html?q=1#f");
  As<IHTMLAnchorElement>(ById(document.get(), L"b"))->get_href(href);
  EXPECT_EQ(href, L"http://cdn.net/ab");
}

TEST(MshtmlTest, AFramesetDocumentAnswersItsFramesetAsBody) {
  auto document = Parse("<html><head></head><frameset id=set cols='50%,50%'><frame><frame></frameset></html>");
  ComPtr<IHTMLElement> body;
  ASSERT_EQ(document->get_body(body.Receive()), S_OK);
  ASSERT_TRUE(body) << "a page in frames has a body to mark";
  std::wstring tag, id;
  body->get_tagName(tag);
  body->get_id(id);
  EXPECT_EQ(tag, L"FRAMESET");
  EXPECT_EQ(id, L"set");
  ComPtr<IHTMLFramesCollection2> frames;
  ASSERT_EQ(document->get_frames(frames.Receive()), S_OK);
  int32_t length = 0;
  frames->get_length(length);
  // The two frame elements of the frameset count as frames.
  EXPECT_EQ(length, 2);
  // An ordinary page answers its body, not a frameset element the parser kept elsewhere.
  auto plain = Parse("<body id=b><div><frameset id=inner></frameset></div></body>");
  ASSERT_EQ(plain->get_body(body.Receive()), S_OK);
  ASSERT_TRUE(body);
  body->get_id(id);
  EXPECT_EQ(id, L"b");
}

TEST(MshtmlTest, BlankTextMakesNoNodeOutsideElementsWhoseTextMatters) {
  struct Case {
    std::string html;  // the children of element "c" are compared
    std::vector<std::wstring> children;
  };
  // The expected children when the element keeps its blank text as a single text node.
  const std::vector<std::wstring> blank = {L"#text"};
  // Blank text between children is dropped in div, ul, table and p, and the table also gains a
  // TBODY. Text with more than blanks, or with a no-break space, stays. pre keeps blank text at
  // any depth and listing keeps it too, and textarea, script, style, title and xmp keep blank
  // content as one text node.
  const Case cases[] = {
      {"<div id=c>\n  <div>a</div>\n  <div>b</div>\n</div>", {L"DIV", L"DIV"}},
      {"<ul id=c> <li>a</li>\t<li>b</li>\r\n</ul>", {L"LI", L"LI"}},
      {"<table id=c>\n <tr><td>x</td></tr>\n</table>", {L"TBODY"}},
      {"<p id=c><b>a</b> <i>b</i></p>", {L"B", L"I"}},
      {"<p id=c><b>a</b> - <i>b</i></p>", {L"B", L"#text", L"I"}},  // text that is more than blanks stays
      {"<p id=c><b>a</b>\u00a0<i>b</i></p>", {L"B", L"#text", L"I"}},  // a no-break space is not a blank
      {"<pre id=c><b>a</b>\n  <i>b</i></pre>", {L"B", L"#text", L"I"}},
      {"<pre><span id=c><b>a</b> <i>b</i></span></pre>", {L"B", L"#text", L"I"}},  // inside pre, at any depth
      {"<textarea id=c>  </textarea>", blank},
      {"<script id=c> </script>", blank},
      {"<style id=c>\n</style>", blank},
      {"<title id=c> </title>", blank},
      {"<xmp id=c> </xmp>", blank},
      {"<listing id=c><b>a</b> <i>b</i></listing>", {L"B", L"#text", L"I"}},
  };
  for (const Case& c : cases) {
    // Each case parses a fresh page with the default address.
    auto document = Parse(c.html);
    auto element = ById(document.get(), L"c");
    ASSERT_TRUE(element) << c.html;
    EXPECT_EQ(ChildNames(As<IHTMLDOMNode>(element).get()), c.children) << c.html;
  }
  // Inner HTML follows the same rule, in the context of the element it is set on.
  auto document = Parse("<div id=d></div><pre><span id=p></span></pre>");
  const struct {
    std::wstring id;
    std::vector<std::wstring> children;
  } fragments[] = {{L"d", {L"B", L"I"}}, {L"p", {L"B", L"#text", L"I"}}};
  for (const auto& f : fragments) {
    auto element = ById(document.get(), f.id);
    // The text between b and i is a line break and a space, which counts as blank in both
    // contexts.
    ASSERT_EQ(element->put_innerHTML(L"<b>a</b>\n <i>b</i>"), S_OK);
    EXPECT_EQ(ChildNames(As<IHTMLDOMNode>(element).get()), f.children) << std::string(f.id.begin(), f.id.end());
  }
}
