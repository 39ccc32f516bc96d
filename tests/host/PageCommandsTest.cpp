// What the browser's page commands do to a document: the selectors they take, inputs changed
// as a person changes them (and the page marked changed as its script marks it), clicks that
// reach the handlers, and what they read back.
#include <gtest/gtest.h>

#include "host/PageCommands.h"
#include "platform/com/Com.h"
#include "platform/kernel/Text.h"
#include "platform/mshtml/Mshtml.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;
using namespace zuv::host;

// The table fixes what ParsePageSelector accepts: an optional tag, lowercased as "INPUT#x" gives
// "input", then either an id after '#' or one bracketed attribute with an optional value, bare or
// quoted. Dots stay inside an id, as "#search.web.enabled" shows, so class selectors, descendant
// selectors, spaces in a name and unbalanced brackets or quotes are refused.
TEST(PageSelector, TheFormsItTakes) {
  struct Case {
    const char* text;
    bool ok;
    const wchar_t* tag;
    const wchar_t* id;
    const wchar_t* attribute;
    const wchar_t* value;  // null: none
  };
  // "[name=]" gives a present but empty value, which has_value tells apart from "[zuvpref]" with
  // no value. Failing rows leave their other fields zero and are never read.
  const Case cases[] = {
      {"#zuvsave", true, L"", L"zuvsave", L"", nullptr},
      {"#search.web.enabled", true, L"", L"search.web.enabled", L"", nullptr},
      {"INPUT#x", true, L"input", L"x", L"", nullptr},
      {"input", true, L"input", L"", L"", nullptr},
      {"[zuvpref]", true, L"", L"", L"zuvpref", nullptr},
      {"input[type=radio]", true, L"input", L"", L"type", L"radio"},
      {"[name=\"a=b\"]", true, L"", L"", L"name", L"a=b"},
      {"[name=]", true, L"", L"", L"name", L""},
      {"", false},
      {"#", false},
      {"[]", false},
      {"[=x]", false},
      {"[name=x", false},
      {"[na me=x]", false},
      {"[name=\"x]", false},
      {"[name=x\"y]", false},
      {"input.class", false},
      {"div span", false},
      {".x", false},
  };
  for (const Case& c : cases) {
    PageSelector selector;
    // ASSERT stops at the first wrong parse result, because the selector's fields would mean
    // nothing after it.
    ASSERT_EQ(ParsePageSelector(c.text, selector), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(selector.tag, c.tag) << c.text;
    EXPECT_EQ(selector.id, c.id) << c.text;
    EXPECT_EQ(selector.attribute, c.attribute) << c.text;
    EXPECT_EQ(selector.value.has_value(), c.value != nullptr) << c.text;
    // Both are checked so that a missing value, already reported on the line above, does not
    // dereference an empty optional.
    if (c.value && selector.value) {
      EXPECT_EQ(*selector.value, c.value) << c.text;
    }
  }
}

// A click handler that counts its calls.
class CountingHandler final : public zuv::com::Object<IDispatch> {
 public:
  // Name lookup is refused; the handler is only ever reached by Invoke.
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override {
    ++calls;
    return S_OK;
  }
  // Public so the click test reads it straight after ClickPageElement returns.
  int calls = 0;
};

// Each element serves a case: #level is hidden with zuvpref=int, #off is disabled, #box is a
// checkbox, r0 and r1 share the group "kind" while #other is alone in "elsewhere", and #text holds
// runs of whitespace, a nested b and a script. #zuvsave's class list starts out with "disabled",
// and marking the page changed takes that out.
constexpr char kPage[] =
    "<html><body><form>"
    "<input id=\"level\" type=\"hidden\" zuvpref=\"int\" value=\"3\">"
    "<input id=\"name\" type=\"text\" value=\"old\">"
    "<input id=\"off\" type=\"text\" value=\"fixed\" disabled>"
    "<input id=\"box\" type=\"checkbox\" zuvpref=\"bool\">"
    "<input id=\"r0\" type=\"radio\" name=\"kind\" value=\"0\" checked>"
    "<input id=\"r1\" type=\"radio\" name=\"kind\" value=\"1\">"
    "<input id=\"other\" type=\"radio\" name=\"elsewhere\" checked>"
    "</form>"
    "<p id=\"text\">  Signed   in\n <b>with</b> your add-on<script>ignored()</script> </p>"
    "<div id=\"outer\"><span id=\"zuvsave\" class=\"button disabled wide\">Save</span></div>"
    "</body></html>";

class PageCommandsTest : public zuvtest::ProfileTest {
 protected:
  // Every test parses a fresh copy, so values changed in one test never reach another.
  void SetUp() override { ASSERT_EQ(zuv::mshtml::ParseDocument(kPage, L"zuv:settings", document_), S_OK); }

  // EXPECT rather than ASSERT, because the helper returns a value; a bad selector is reported and
  // the test goes on with an empty selector.
  PageSelector Select(const char* text) {
    PageSelector selector;
    EXPECT_TRUE(ParsePageSelector(text, selector)) << text;
    return selector;
  }
  // Returns empty when #zuvsave is not found, so a failed lookup shows up as a class mismatch.
  std::wstring SaveClass() {
    ComPtr<IHTMLElement> save;
    std::wstring classes;
    if (FindPageElement(document_.get(), Select("#zuvsave"), save) == S_OK) save->get_className(classes);
    return classes;
  }
  // Inputs come in document order, so the tests index them: 0 is #level, 3 #box, 4 r0, 5 r1, 6
  // #other.
  std::vector<std::string> Inputs() { return DescribePageInputs(document_.get()); }

  ComPtr<IHTMLDocument2> document_;
  std::string error_;
};

// Checkboxes and radios report checked=0 or 1 instead of a value, zuvpref appears only where it is
// set, and #off shows no mark of being disabled.
TEST_F(PageCommandsTest, TheInputsAsLoaded) {
  EXPECT_EQ(Inputs(), (std::vector<std::string>{"id=level type=hidden zuvpref=int value=\"3\"",
                                                "id=name type=text value=\"old\"", "id=off type=text value=\"fixed\"",
                                                "id=box type=checkbox zuvpref=bool checked=0",
                                                "id=r0 type=radio checked=1", "id=r1 type=radio checked=0",
                                                "id=other type=radio checked=1"}));
}

// Setting #level to its current "3" leaves the save control disabled; only a different value, here
// 40 through an attribute selector, takes "disabled" out of the class list. The spaces in "two
// words" are kept inside the quotes.
TEST_F(PageCommandsTest, TypingAChangeEnablesTheSaveControlAndTheSameTextDoesNot) {
  ASSERT_TRUE(SetPageValue(document_.get(), Select("#level"), L"3", error_)) << error_;
  EXPECT_EQ(SaveClass(), L"button disabled wide") << "nothing changed";
  ASSERT_TRUE(SetPageValue(document_.get(), Select("input[zuvpref=int]"), L"40", error_)) << error_;
  EXPECT_EQ(SaveClass(), L"button wide");
  ASSERT_TRUE(SetPageValue(document_.get(), Select("#name"), L"two words", error_)) << error_;
  EXPECT_EQ(Inputs()[0], "id=level type=hidden zuvpref=int value=\"40\"");
  EXPECT_EQ(Inputs()[1], "id=name type=text value=\"two words\"");
}

// Ticking #box marks the page changed just as typing does. Ticking r1 clears r0 in "kind" but
// leaves #other in "elsewhere" ticked, and a checkbox can be unticked again.
TEST_F(PageCommandsTest, TickingAndRadioGroups) {
  ASSERT_TRUE(SetPageChecked(document_.get(), Select("#box"), true, error_)) << error_;
  EXPECT_EQ(SaveClass(), L"button wide");
  ASSERT_TRUE(SetPageChecked(document_.get(), Select("#r1"), true, error_)) << error_;
  EXPECT_EQ(Inputs()[3], "id=box type=checkbox zuvpref=bool checked=1");
  EXPECT_EQ(Inputs()[4], "id=r0 type=radio checked=0") << "the group's other button clears";
  EXPECT_EQ(Inputs()[5], "id=r1 type=radio checked=1");
  EXPECT_EQ(Inputs()[6], "id=other type=radio checked=1") << "another group is left alone";
  ASSERT_TRUE(SetPageChecked(document_.get(), Select("#box"), false, error_)) << error_;
  EXPECT_EQ(Inputs()[3], "id=box type=checkbox zuvpref=bool checked=0");
}

// Each refused call returns false with its exact message. The snapshot comparison afterwards shows
// that no refusal changed an input or marked the page changed.
TEST_F(PageCommandsTest, WhatAPersonCannotDoIsRefusedAndChangesNothing) {
  struct Case {
    const char* selector;
    bool checked;  // false: typed into
    const char* error;
  };
  const Case cases[] = {
      {"#missing", false, "no element matches"},
      {"#text", false, "not an input"},
      {"#off", false, "the input is disabled"},
      {"#box", false, "a checkbox is ticked, not typed into: use checked"},
      {"#name", true, "a text input is typed into, not ticked: use value"},
      {"#r0", true, "a radio button is cleared by ticking another of its group"},
  };
  const std::vector<std::string> before = Inputs();
  for (const Case& c : cases) {
    std::string error;
    // The checked rows try to untick, so #r0 is refused for being cleared directly rather than for
    // its type.
    bool ok = c.checked ? SetPageChecked(document_.get(), Select(c.selector), false, error)
                        : SetPageValue(document_.get(), Select(c.selector), L"x", error);
    EXPECT_FALSE(ok) << c.selector;
    EXPECT_EQ(error, c.error) << c.selector;
  }
  EXPECT_EQ(Inputs(), before);
  EXPECT_EQ(SaveClass(), L"button disabled wide");
}

// One click on the span runs its own onclick and then the div's, once each, so the click bubbles
// to ancestors. A selector that matches nothing fails and calls no handler.
TEST_F(PageCommandsTest, AClickReachesTheElementsHandlerAndItsAncestors) {
  ComPtr<CountingHandler> own(new CountingHandler), outer(new CountingHandler);
  ComPtr<IHTMLElement> save, div;
  ASSERT_EQ(FindPageElement(document_.get(), Select("#zuvsave"), save), S_OK);
  ASSERT_EQ(FindPageElement(document_.get(), Select("#outer"), div), S_OK);
  save->put_onclick(VARIANT(static_cast<IDispatch*>(own.get())));
  div->put_onclick(VARIANT(static_cast<IDispatch*>(outer.get())));
  ASSERT_TRUE(ClickPageElement(document_.get(), Select("#zuvsave"), error_)) << error_;
  EXPECT_EQ(own->calls, 1);
  EXPECT_EQ(outer->calls, 1);
  EXPECT_FALSE(ClickPageElement(document_.get(), Select("#nothing"), error_));
  EXPECT_EQ(own->calls, 1);
  zuv::mshtml::TearDownDocument(document_.get());
}

// Each coordinate is plain decimal text with an optional leading minus (a plus is refused) and
// must lie within ±32767: 32767 and -32767 pass, 32768 and -99999 fail. Empty text, a lone '-',
// trailing characters and an inner space are refused.
TEST(PagePoint, TheFormsItTakes) {
  struct Case {
    const char* x;
    const char* y;
    bool ok;
    int32_t px, py;
  };
  const Case cases[] = {
      {"0", "0", true, 0, 0},
      {"512", "-40", true, 512, -40},
      {"32767", "-32767", true, 32767, -32767},
      {"32768", "0", false},
      {"0", "-99999", false},
      {"123456", "0", false},
      {"", "0", false},
      {"-", "0", false},
      {"1x", "0", false},
      {"+1", "0", false},
      {"1", "2 3", false},
  };
  for (const Case& c : cases) {
    // Starts at -1,-1 so that a parse reporting success without writing the point would show.
    POINT point{-1, -1};
    ASSERT_EQ(ParsePagePoint(c.x, c.y, point), c.ok) << c.x << " " << c.y;
    if (!c.ok) continue;
    EXPECT_EQ(point.x, c.px);
    EXPECT_EQ(point.y, c.py);
  }
}

// A mouse-over handler on the document that reads the window's event, as the annotator does.
class EventReader final : public zuv::com::Object<IDispatch> {
 public:
  explicit EventReader(IHTMLDocument2* document) : document_(document) {}
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  // The event is read through the document's parent window, as page script reads window.event. If
  // any step fails, the fields keep their old values, but the call is still counted.
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override {
    ++calls;
    ComPtr<IHTMLWindow2> window;
    ComPtr<IHTMLEventObj> event;
    ComPtr<IHTMLElement> source;
    if (FAILED(document_->get_parentWindow(window.Receive())) || FAILED(window->get_event(event.Receive())) ||
        !event || FAILED(event->get_srcElement(source.Receive())) || !source) {
      return S_OK;
    }
    source->get_id(sourceId);
    event->get_screenX(x);
    event->get_screenY(y);
    return S_OK;
  }
  int calls = 0;
  std::wstring sourceId;
  int32_t x = 0, y = 0;

 private:
  IHTMLDocument2* document_;
};

// The screen point given to HoverPageElement is the one the handler reads back from the event: 312
// and 148.
TEST_F(PageCommandsTest, APointerRestingOnAnElementRunsTheDocumentsMouseOverWithTheEvent) {
  ComPtr<EventReader> reader(new EventReader(document_.get()));
  ASSERT_EQ(document_->put_onmouseover(VARIANT(static_cast<IDispatch*>(reader.get()))), S_OK);
  ASSERT_TRUE(HoverPageElement(document_.get(), Select("#zuvsave"), POINT{312, 148}, error_)) << error_;
  EXPECT_EQ(reader->calls, 1);
  EXPECT_EQ(reader->sourceId, L"zuvsave");
  EXPECT_EQ(reader->x, 312);
  EXPECT_EQ(reader->y, 148);
  // Resting on it again is no new mouse-over; another element is.
  ASSERT_TRUE(HoverPageElement(document_.get(), Select("#zuvsave"), POINT{313, 148}, error_)) << error_;
  // Moving from 312 to 313 on the same element fires nothing new.
  EXPECT_EQ(reader->calls, 1);
  ASSERT_TRUE(HoverPageElement(document_.get(), Select("#outer"), POINT{20, 30}, error_)) << error_;
  EXPECT_EQ(reader->calls, 2);
  EXPECT_EQ(reader->sourceId, L"outer");
  // A selector that matches nothing fails with the same message as the other commands and fires no
  // handler.
  EXPECT_FALSE(HoverPageElement(document_.get(), Select("#nothing"), POINT{0, 0}, error_));
  EXPECT_EQ(error_, "no element matches");
  EXPECT_EQ(reader->calls, 2);
  zuv::mshtml::TearDownDocument(document_.get());
}

// Runs of spaces and the newline collapse to single spaces, the ends are trimmed, the bold word is
// kept, and the script's "ignored()" is dropped.
TEST_F(PageCommandsTest, TextIsCollapsedWithoutScripts) {
  std::wstring text;
  ASSERT_TRUE(PageElementText(document_.get(), Select("#text"), text, error_)) << error_;
  EXPECT_EQ(text, L"Signed in with your add-on");
  EXPECT_FALSE(PageElementText(document_.get(), Select("#nothing"), text, error_));
}

}  // namespace
