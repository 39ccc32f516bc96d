// The band's side of the search annotation with the real annotator: a completed result page
// is annotated, its unrated links go to the service in one link batch, and the batch's answer
// annotates the page again; the band's image type and its popup hiding reach the annotator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/ZUVSearch.h"
#include "platform/mshtml/Mshtml.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "tests/browser/BarFixture.h"

namespace zuvtest {

namespace {

constexpr wchar_t kPageUrl[] = L"http://eng.example/search?q=x";

// The recording parts, with the page pass done by the band's own annotator.
class AnnotatingParts final : public IZUVBarParts {
 public:
  explicit AnnotatingParts(PartsLog& log) : recording_(log) {}
  bool CreateButton(HWND parent, HWND& button) override { return recording_.CreateButton(parent, button); }
  void ReparentButton(HWND button, HWND parent) override { recording_.ReparentButton(button, parent); }
  void ShowButton(HWND button, bool show) override { recording_.ShowButton(button, show); }
  void DestroyButton(HWND button) override { recording_.DestroyButton(button); }
  void InvalidateButton(HWND button) override { recording_.InvalidateButton(button); }
  void StartButtonTimers(HWND button) override { recording_.StartButtonTimers(button); }
  bool CreateRatingWindow(HWND owner) override { return recording_.CreateRatingWindow(owner); }
  void ToggleRatingWindow() override { recording_.ToggleRatingWindow(); }
  void ShowWarning() override { recording_.ShowWarning(); }
  void HideWarning() override { recording_.HideWarning(); }
  void DestroyWarning() override { recording_.DestroyWarning(); }
  void RefreshRatingWindow() override { recording_.RefreshRatingWindow(); }
  void DestroyRatingWindow() override { recording_.DestroyRatingWindow(); }
  void HideSearchPopup() override {
    recording_.HideSearchPopup();
    if (bar && bar->search()) bar->search()->HidePopup();
  }
  bool InitializeMy() override { return recording_.InitializeMy(); }
  bool TriggerMy(const std::wstring& host) override { return recording_.TriggerMy(host); }
  bool UpdateMy(bool force) override { return recording_.UpdateMy(force); }
  bool TriggerSettings(const std::wstring& location, IDispatch* document) override {
    return recording_.TriggerSettings(location, document);
  }
  bool ProcessSearch(IDispatch* document, uint32_t again, std::set<std::wstring>& missing,
                     std::set<std::wstring>& matched) override {
    passes.push_back(again);
    return bar->AnnotateDocument(document, again, missing, matched);
  }

  CZUVBar* bar = nullptr;
  std::vector<uint32_t> passes;  // the again switch of every pass

 private:
  RecordingParts recording_;
};

class Popup final : public IZUVSearchPopup {
 public:
  explicit Popup(int& hides) : hides_(hides) {}
  void Show(const std::wstring&, int32_t, int32_t) override {}
  void Hide(bool delayed) override {
    if (!delayed) ++hides_;
  }

 private:
  int& hides_;
};

class BarSearchTest : public BarTest {
 protected:
  // The rule for eng.example's result pages, then a band sited with the annotating parts.
  bool SiteAnnotatingBand() {
    {
      CZUVPrefs rule(ZUV_KEY_SEARCH L"\\eng");
      rule.SetStr(L"url", L"^http://eng\\.example/search\\?");
      rule.SetStr(L"style", L"div[ATTR=\"NAME\"] { background: url(IMAGE); }");
    }
    auto parts = std::make_unique<AnnotatingParts>(log_);
    parts_ = parts.get();
    bar_ = ComPtr<CZUVBar>(new CZUVBar(std::move(parts)));
    parts_->bar = bar_.get();
    bar_->search()->SetPopup(std::make_unique<Popup>(popupHides_));
    if (FAILED(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())))) return false;
    return Pump([&] { return bar_->api()->IsReady() && bar_->api()->OutstandingRequests() == 0; });
  }
  // "target style" of every icon of `document`.
  static std::vector<std::wstring> Icons(IHTMLDocument2* document) {
    std::vector<std::wstring> icons;
    ComPtr<IHTMLElementCollection> divs;
    ComPtr<IHTMLDocument3> d3;
    if (FAILED(ComPtr<IUnknown>(document).As(d3)) || FAILED(d3->getElementsByTagName(L"div", divs.Receive()))) {
      return icons;
    }
    int32_t count = 0;
    divs->get_length(count);
    for (int32_t i = 0; i < count; ++i) {
      ComPtr<IDispatch> item;
      ComPtr<IHTMLElement> element;
      VARIANT target, style;
      if (FAILED(divs->item(i, item.Receive())) || FAILED(item.As(element)) ||
          FAILED(element->getAttribute(L"zuvtarget", 0, target)) || target.vt() != VT_BSTR) {
        continue;
      }
      element->getAttribute(L"style", 0, style);
      icons.push_back(target.GetBSTR() + L" " + (style.vt() == VT_BSTR ? style.GetBSTR() : L""));
    }
    return icons;
  }

  // The icons' handlers hold their elements (and the module) until the page is left.
  void TearDown() override {
    if (page_) zuv::mshtml::TearDownDocument(page_.get());
    BarTest::TearDown();
  }

  ComPtr<IHTMLDocument2> page_;
  AnnotatingParts* parts_ = nullptr;
  int popupHides_ = 0;
};

TEST_F(BarSearchTest, TheLinkBatchAnswerAnnotatesThePageAgain) {
  ASSERT_TRUE(SiteAnnotatingBand());
  PutRecord(L"example.org", CZUVCache::StatusQuery, 80, 40);
  ComPtr<IHTMLDocument2>& document = page_;
  ASSERT_EQ(zuv::mshtml::ParseDocument("<html><body><a href='http://example.org/'>org</a> "
                                       "<a href='http://malware.example/'>bad</a> "
                                       "<a href='http://example.com/x'>com</a></body></html>",
                                       kPageUrl, document),
            S_OK);
  browser_->document = ComPtr<IDispatch>(document.get());
  ASSERT_TRUE(Visit(kPageUrl));
  // The completed page shows what the cache had and asks for the rest.
  EXPECT_EQ(Icons(document.get()).size(), 1u);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Requests("link"), 1u);
  EXPECT_EQ(parts_->passes, (std::vector<uint32_t>{0, 1}));
  // The tabbed stand-in browser gets PNG pictures.
  EXPECT_EQ(Icons(document.get()),
            (std::vector<std::wstring>{
                L"example.org background: url(zuv:excellent.png);display: inline;cursor: pointer; "
                L"text-decoration: none; padding-left: 16px; width: 20px;",
                L"malware.example background: url(zuv:verypoor.png);display: inline;cursor: pointer; "
                L"text-decoration: none; padding-left: 16px; width: 20px;",
                L"example.com background: url(zuv:excellent.png);display: inline;cursor: pointer; "
                L"text-decoration: none; padding-left: 16px; width: 20px;"}));
  EXPECT_EQ(Record(L"malware.example").status, static_cast<uint32_t>(CZUVCache::StatusLink));
}

TEST_F(BarSearchTest, NavigationAndWindowStatesHideTheAnnotatorsPopup) {
  ASSERT_TRUE(SiteAnnotatingBand());
  ASSERT_TRUE(Visit(L"http://example.org/"));
  int afterVisit = popupHides_;
  EXPECT_EQ(afterVisit, 2);  // before the navigation and when the top document completed
  browser_->Fire(DISPID_WINDOWSTATECHANGED, {VARIANT(0), VARIANT(OLECMDIDF_WINDOWSTATE_USERVISIBLE)});
  EXPECT_EQ(popupHides_, afterVisit + 1);
  ASSERT_TRUE(WaitIdle());
}

}  // namespace

}  // namespace zuvtest
