// CZUVSearch's events in annotated pages: the pointer resting on an icon (or on something
// inside it) shows the popup for its target, anywhere else hides it after the delay; a
// click on an icon opens the scorecard in a new tab; the popup switched off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ZUVText.h"
#include "tests/page/SearchTestSupport.h"

namespace {

using zuvtest::ElementById;
using Calls = std::vector<std::wstring>;

class SearchEventsTest : public zuvtest::SearchTest {
 protected:
  // A processed result page with an icon for a.example; the page's own paragraph "para".
  void LoadAnnotated() {
    WriteRule();
    MakeSearch();
    Rate(L"a.example");
    document_ = Parse(Page({"a.example"}, "<p id=para><b id=bold>Page text</b></p>"), kPageUrl);
    ASSERT_TRUE(Process(document_.get()));
    popupCalls_.clear();
  }
  ComPtr<IHTMLElement> FirstIcon() {
    ComPtr<IHTMLElementCollection> divs;
    ComPtr<IDispatch> item;
    auto d3 = zuvtest::QueryAs<IHTMLDocument3>(document_.get());
    if (d3 && SUCCEEDED(d3->getElementsByTagName(L"div", divs.Receive())) && divs) divs->item(0, item.Receive());
    return zuvtest::QueryAs<IHTMLElement>(item.get());
  }
  // Something of the page's own inside the icon, as scripts of result pages add.
  ComPtr<IHTMLElement> InsideIcon() {
    ComPtr<IHTMLElement> icon = FirstIcon();
    if (!icon || FAILED(icon->put_innerHTML(L"<span id=inner><i id=deep>&nbsp;</i></span>"))) return {};
    return ElementById(document_.get(), L"deep");
  }

  ComPtr<IHTMLDocument2> document_;
};

TEST_F(SearchEventsTest, ThePointerOnAnIconOrInsideItShowsThePopupForItsTarget) {
  LoadAnnotated();
  ComPtr<IHTMLElement> icon = FirstIcon();
  ASSERT_TRUE(icon);
  ASSERT_EQ(zuv::mshtml::MoveMouse(icon.get(), 120, 340), S_OK);
  ComPtr<IHTMLElement> deep = InsideIcon();
  ASSERT_TRUE(deep);
  ASSERT_EQ(zuv::mshtml::MoveMouse(deep.get(), 125, 341), S_OK);
  EXPECT_EQ(popupCalls_, (Calls{L"show a.example 120 340", L"show a.example 125 341"}));
}

TEST_F(SearchEventsTest, ThePointerElsewhereHidesThePopupAfterItsDelay) {
  LoadAnnotated();
  for (const wchar_t* id : {L"bold", L"para"}) {
    ASSERT_EQ(zuv::mshtml::MoveMouse(ElementById(document_.get(), id).get(), 10, 10), S_OK);
  }
  ComPtr<IHTMLElementCollection> links;
  ComPtr<IDispatch> link;
  ASSERT_TRUE(SUCCEEDED(document_->get_links(links.Receive())) && SUCCEEDED(links->item(0, link.Receive())));
  // The link itself carries "zuvprocessed", not "zuvtarget".
  ASSERT_EQ(zuv::mshtml::MoveMouse(zuvtest::QueryAs<IHTMLElement>(link.get()).get(), 10, 10), S_OK);
  EXPECT_EQ(popupCalls_, (Calls{L"hide later", L"hide later", L"hide later"}));
}

TEST_F(SearchEventsTest, AClickOnAnIconOpensTheScorecardInANewTab) {
  std::wstring scorecard;
  ASSERT_TRUE(ZUVLoadString(scorecard, 115));
  LoadAnnotated();
  ASSERT_EQ(zuv::mshtml::Click(InsideIcon().get(), 1, 1), S_OK);
  ASSERT_EQ(band_.navigations.size(), 1u);
  EXPECT_EQ(band_.navigations[0].url, scorecard + L"a.example");
  EXPECT_EQ(band_.navigations[0].flags, 0x800);
  EXPECT_EQ(popupCalls_, Calls{L"hide now"});
}

TEST_F(SearchEventsTest, AnIconWithoutATargetOpensNothing) {
  LoadAnnotated();
  ComPtr<IHTMLElement> icon = FirstIcon();
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->setAttribute(L"zuvtarget", VARIANT(L""), 0), S_OK);
  ASSERT_EQ(zuv::mshtml::Click(icon.get(), 1, 1), S_OK);
  bool removed = false;
  ASSERT_EQ(icon->removeAttribute(L"zuvtarget", 0, removed), S_OK);
  ASSERT_EQ(zuv::mshtml::Click(icon.get(), 1, 1), S_OK);
  EXPECT_TRUE(band_.navigations.empty());
  EXPECT_TRUE(popupCalls_.empty());
}

// The page keeps its handlers after the band (and its annotator) is gone.
TEST_F(SearchEventsTest, HandlersOfAGoneAnnotatorDoNothing) {
  LoadAnnotated();
  ComPtr<IHTMLElement> icon = FirstIcon();
  ASSERT_TRUE(icon);
  search_.reset();
  EXPECT_EQ(zuv::mshtml::Click(icon.get(), 1, 1), S_OK);
  EXPECT_EQ(zuv::mshtml::MoveMouse(icon.get(), 1, 1), S_OK);
  EXPECT_TRUE(band_.navigations.empty());
  EXPECT_TRUE(popupCalls_.empty());
  EXPECT_TRUE(reports().empty());
}

TEST_F(SearchEventsTest, WithThePopupSwitchedOffThePageGetsNoMouseOverHandler) {
  SetBool(L"show_search_popup", false);
  LoadAnnotated();
  VARIANT handler;
  ASSERT_EQ(document_->get_onmouseover(handler), S_OK);
  EXPECT_EQ(handler.GetUnknown(), nullptr);
  // A pass hides a popup that may still stand.
  ASSERT_TRUE(Process(document_.get(), 1));
  EXPECT_EQ(popupCalls_, Calls{L"hide now"});
  ASSERT_EQ(zuv::mshtml::MoveMouse(FirstIcon().get(), 5, 5), S_OK);
  EXPECT_EQ(popupCalls_, Calls{L"hide now"});
}

TEST_F(SearchEventsTest, TheMouseOverHandlerIsBoundOncePerDocument) {
  LoadAnnotated();
  VARIANT first, second;
  ASSERT_EQ(document_->get_onmouseover(first), S_OK);
  ASSERT_NE(first.GetUnknown(), nullptr);
  ASSERT_TRUE(Process(document_.get(), 1));
  ASSERT_EQ(document_->get_onmouseover(second), S_OK);
  EXPECT_EQ(second.GetUnknown(), first.GetUnknown());
}

}  // namespace
