// Test support for the search annotator's page pass: a rule in the registry, ratings in a
// cache of the test's own, result pages parsed by the DOM stand-in, and doubles of the band
// and the popup that record what the annotator asked of them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "page/ZUVSearch.h"
#include "platform/kernel/Clock.h"
#include "tests/page/PageTestSupport.h"

namespace zuvtest {

class FakeSearchBand : public IZUVSearchBand {
 public:
  struct Navigation {
    std::wstring url;
    int32_t flags;
  };
  int GetWarningType(const CZUVCache::CacheNode&, int application, int) override {
    return application >= 0 && application < 6 ? warns[static_cast<size_t>(application)] : 0;
  }
  bool Navigate(const std::wstring& url, int32_t flags) override {
    navigations.push_back({url, flags});
    return true;
  }
  std::array<int, 6> warns{};  // the warning each application gets
  std::vector<Navigation> navigations;
};

// Every call as text: "show TARGET X Y", "hide now", "hide later".
class FakePopup : public IZUVSearchPopup {
 public:
  explicit FakePopup(std::vector<std::wstring>& calls) : calls_(calls) {}
  void Show(const std::wstring& target, int32_t x, int32_t y) override {
    calls_.push_back(L"show " + target + L" " + std::to_wstring(x) + L" " + std::to_wstring(y));
  }
  void Hide(bool delayed) override { calls_.push_back(delayed ? L"hide later" : L"hide now"); }

 private:
  std::vector<std::wstring>& calls_;
};

// An icon as the page holds it.
struct Icon {
  std::wstring target;
  std::wstring style;
  std::wstring after;  // the "zuvprocessed" mark of the element just before it
};

class SearchTest : public TracedTest {
 protected:
  // Pages leave as the browser leaves them: the icons' handlers hold their elements, and
  // only tearing the page down breaks that cycle.
  void TearDown() override {
    for (ComPtr<IHTMLDocument2>& document : documents_) zuv::mshtml::TearDownDocument(document.get());
    documents_.clear();
    TracedTest::TearDown();
  }
  ComPtr<IHTMLDocument2> Parse(const std::string& html, const std::wstring& url) {
    ComPtr<IHTMLDocument2> document = ParseHtml(html, url);
    documents_.push_back(document);
    return document;
  }

  static constexpr wchar_t kRule[] = L"eng";
  static constexpr wchar_t kPageUrl[] = L"http://eng.example/search?q=x";
  static constexpr wchar_t kStyle[] = L"div[ATTR=\"NAME\"] { background: url(IMAGE) no-repeat; }";

  // The rule "eng" for result pages of eng.example; links back into it get no icon.
  void WriteRule(const std::wstring& style = kStyle, const std::wstring& poststyle = L"",
                 const std::wstring& js = L"", const std::wstring& prestyle = L"") {
    CZUVPrefs rule(ZUV_KEY_SEARCH L"\\eng");
    ASSERT_TRUE(rule.SetStr(L"url", L"^http://eng\\.example/search\\?"));
    ASSERT_TRUE(rule.SetStr(L"ign", L"^http://eng\\.example/"));
    ASSERT_TRUE(rule.SetStr(L"style", style));
    for (const auto& [name, value] : {std::pair{L"poststyle", poststyle}, {L"js", js}, {L"prestyle", prestyle}}) {
      if (!value.empty()) {
        ASSERT_TRUE(rule.SetStr(name, value));
      }
    }
  }
  // A new annotator (after the rule is written: it builds its URL map when made).
  void MakeSearch() {
    search_ = std::make_unique<CZUVSearch>(cache_, &band_);
    search_->SetPopup(std::make_unique<FakePopup>(popupCalls_));
  }

  // Ratings from a link batch: `r` for the applications 0, 1, 2 and 4, confidence 50.
  void Rate(const std::wstring& target, std::array<int32_t, 4> r = {90, 90, 90, 90},
            uint32_t status = CZUVCache::StatusLink) {
    int32_t reputation[6] = {r[0], r[1], r[2], -1, r[3], -1};
    int32_t confidence[6] = {50, 50, 50, -1, 50, -1};
    int32_t none[6] = {-1, -1, -1, -1, -1, -1};
    int32_t zero[6] = {};
    cache_.Create(target);
    ASSERT_TRUE(cache_.SetData(target, reputation, confidence, none, zero, zero, status));
  }
  CZUVCache::CacheNode Record(const std::wstring& target) {
    CZUVCache::CacheNode record;
    record.Reset();
    cache_.Get(target, record);
    return record;
  }

  // Settings read through the 3-second reader: the clock moves past its memory.
  static void SetInt(const wchar_t* name, uint32_t value) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetInt(name, value));
    ForgetSettings();
  }
  static void SetBool(const wchar_t* name, bool value) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetBool(name, value));
    ForgetSettings();
  }
  static void ForgetSettings() { zuv::platform::SetClockOffsetMs(zuv::platform::ClockOffsetMs() + 3001); }

  // A result page linking to each of `hosts` (one list item each), `extra` after the list.
  static std::string Page(const std::vector<std::string>& hosts, const std::string& extra = "") {
    std::string html = "<html><head><title>Results</title></head><body><ol>";
    for (const std::string& host : hosts) {
      html += "<li><a href=\"http://" + host + "/\">" + host + "</a> about " + host + "</li>";
    }
    return html + "</ol>" + extra + "</body></html>";
  }
  static std::vector<std::string> Hosts(const std::string& prefix, int count, int from = 0) {
    std::vector<std::string> hosts;
    for (int i = from; i < from + count; ++i) hosts.push_back(prefix + std::to_string(i) + ".example");
    return hosts;
  }

  bool Process(IHTMLDocument2* document, uint32_t again = 0) {
    return search_->Process(document, missing_, matched_, again);
  }

  // The icons of `document` (not its frames), in document order.
  static std::vector<Icon> Icons(IHTMLDocument2* document) {
    std::vector<Icon> icons;
    ComPtr<IHTMLElementCollection> divs;
    auto d3 = QueryAs<IHTMLDocument3>(document);
    if (!d3 || FAILED(d3->getElementsByTagName(L"div", divs.Receive())) || !divs) return icons;
    int32_t count = 0;
    divs->get_length(count);
    for (int32_t i = 0; i < count; ++i) {
      ComPtr<IDispatch> item;
      divs->item(i, item.Receive());
      auto element = QueryAs<IHTMLElement>(item.get());
      Icon icon;
      if (!element || (icon.target = Text(element.get(), L"zuvtarget")) == L"(none)") continue;
      icon.style = Text(element.get(), L"style");
      ComPtr<IHTMLDOMNode> before;
      if (auto node = QueryAs<IHTMLDOMNode>(element.get())) node->get_previousSibling(before.Receive());
      auto previous = QueryAs<IHTMLElement>(before.get());
      icon.after = previous ? Text(previous.get(), L"zuvprocessed") : L"(no element)";
      icons.push_back(icon);
    }
    return icons;
  }
  static std::vector<std::wstring> IconTargets(IHTMLDocument2* document) {
    std::vector<std::wstring> targets;
    for (const Icon& icon : Icons(document)) targets.push_back(icon.target);
    return targets;
  }
  // A string attribute's value, or "(none)".
  static std::wstring Text(IHTMLElement* element, const std::wstring& name) {
    VARIANT value;
    if (!element || FAILED(element->getAttribute(name, 0, value)) || value.vt() != VT_BSTR) return L"(none)";
    return value.GetBSTR();
  }
  static ComPtr<IHTMLElement> Body(IHTMLDocument2* document) {
    ComPtr<IHTMLElement> body;
    if (document) document->get_body(body.Receive());
    return body;
  }
  // The document shown by frame `index` of `document`.
  static ComPtr<IHTMLDocument2> FrameDocument(IHTMLDocument2* document, int32_t index) {
    ComPtr<IHTMLFramesCollection2> frames;
    ComPtr<IHTMLDocument2> shown;
    VARIANT item;
    if (FAILED(document->get_frames(frames.Receive())) || !frames || FAILED(frames->item(VARIANT(index), item))) {
      return shown;
    }
    auto window = QueryAs<IHTMLWindow2>(item.GetUnknown());
    if (window) window->get_document(shown.Receive());
    return shown;
  }

  CZUVCache cache_{false};
  FakeSearchBand band_;
  std::vector<std::wstring> popupCalls_;
  std::unique_ptr<CZUVSearch> search_;
  CZUVSearch::TargetMap missing_, matched_;
  std::vector<ComPtr<IHTMLDocument2>> documents_;
};

}  // namespace zuvtest
