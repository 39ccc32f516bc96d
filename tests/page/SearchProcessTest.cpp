// CZUVSearch's page pass over result pages parsed by the DOM stand-in: which links get icons
// and which targets go to the batch, once per document and again for frames and late
// ratings, the 200-target limit, the icons' styles and the level each shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/page/SearchTestSupport.h"

namespace {

using zuvtest::Icon;
using zuvtest::ElementById;
using Targets = std::vector<std::wstring>;

// Adds nothing to zuvtest::SearchTest; most tests build their state the same way: WriteRule stores
// the rule, MakeSearch creates the annotator, Rate fills the cache, then Parse and Process run a
// pass.
class SearchProcessTest : public zuvtest::SearchTest {};

TEST_F(SearchProcessTest, APageThatMatchesNoRuleIsLeftAlone) {
  WriteRule();
  MakeSearch();
  Rate(L"a.example");
  // The page address is other.example rather than kPageUrl, so no rule matches; Process still
  // returns true, and the body never gets a zuvprocessed attribute, which Text reports as
  // "(none)".
  auto document = Parse(Page({"a.example"}), L"http://other.example/search?q=x");
  EXPECT_TRUE(Process(document.get()));
  EXPECT_TRUE(IconTargets(document.get()).empty());
  EXPECT_EQ(Text(Body(document.get()).get(), L"zuvprocessed"), L"(none)");
  // Targets are collected only after a rule has matched, so an unmatched page leaves matched_
  // empty even though a.example is rated.
  EXPECT_TRUE(matched_.empty());
  EXPECT_NE(Trace().find("CZUVSearch::Process: match not found"), std::string::npos);
}

TEST_F(SearchProcessTest, RatedLinksGetAnIconRightAfterThemAndUnratedOnesGoToTheBatch) {
  WriteRule();
  MakeSearch();
  Rate(L"a.example");
  // b.example's record has status StatusQuery and a first rating of 45, yet it still gets an icon;
  // 45 lies in the 40 to 59 band, which LevelName calls unsatisfactory.
  Rate(L"b.example", {45, 90, 90, 90}, CZUVCache::StatusQuery);
  // Four links: two rated, new.example with no record at all, and eng.example, which the rule's
  // ign pattern keeps out.
  auto document = Parse(Page({"a.example", "new.example", "b.example", "eng.example"}), kPageUrl);
  ASSERT_TRUE(Process(document.get()));
  std::vector<Icon> icons = Icons(document.get());
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].target, L"a.example");
  // after names the link that comes just before the icon, which shows the icon is inserted
  // directly after its link.
  EXPECT_EQ(icons[0].after, L"a.example");  // the link just before it carries the mark
  EXPECT_EQ(icons[1].target, L"b.example");
  EXPECT_NE(icons[1].style.find(L"url(zuv:unsatisfactory.gif)"), std::wstring::npos) << icons[1].style;
  EXPECT_EQ(Text(Body(document.get()).get(), L"zuvprocessed"), L"true");
  // The rule's ign keeps the engine's own links out of both sets.
  EXPECT_EQ(matched_.size(), 3u);
  // The three matched targets are a.example, new.example and b.example; only new.example has no
  // record, so it is the one batch entry, keyed and valued by its target.
  EXPECT_EQ(missing_, (CZUVSearch::TargetMap{{L"new.example", L"new.example"}}));
}

// What a link's record does to it: an icon, the batch, or neither while a request is out.
TEST_F(SearchProcessTest, ARecordDecidesBetweenIconBatchAndWaiting) {
  // Each case prepares the cache for a fresh target and states what one pass should do with that
  // target's single link.
  enum Outcome { IconShown, Missing, Waiting };
  struct Case {
    const char* name;
    void (*prepare)(CZUVCache& cache, const std::wstring& target);
    Outcome outcome;
  };
  const Case cases[] = {
      {"no record", [](CZUVCache&, const std::wstring&) {}, Missing},
      {"fresh record", [](CZUVCache& c, const std::wstring& t) { c.Create(t); }, Missing},
      {"sent",
       [](CZUVCache& c, const std::wstring& t) {
         c.Create(t);
         // A record marked as sent is waiting for an answer, so it gets no icon and is not
         // requested again.
         c.SetStatus(t, CZUVCache::StatusSent);
       },
       Waiting},
      {"in progress",
       [](CZUVCache& c, const std::wstring& t) {
         c.Create(t);
         // A record with a request in progress also waits.
         c.SetInprogress(t, 1);
       },
       Waiting},
      {"testimony not yet sent",
       [](CZUVCache& c, const std::wstring& t) {
         c.Create(t);
         // A testimony that is stored but not yet sent keeps the link waiting as well.
         c.SetTestimony(t, 50, 0);
       },
       Waiting},
  };
  WriteRule();
  MakeSearch();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses its own host (case1.example, case2.example and so on), so a record prepared
    // for one case cannot affect the next.
    std::wstring target = L"case" + std::to_wstring(++n) + L".example";
    c.prepare(cache_, target);
    // missing_ and matched_ accumulate across Process calls, so both are cleared before each
    // case's pass.
    missing_.clear();
    matched_.clear();
    auto document = Parse(Page({zuv::platform::WideToUtf8(target)}), kPageUrl);
    ASSERT_TRUE(Process(document.get()));
    EXPECT_EQ(IconTargets(document.get()).size(), c.outcome == IconShown ? 1u : 0u);
    EXPECT_EQ(missing_.count(target), c.outcome == Missing ? 1u : 0u);
    // Every case counts as matched, whether it waits or not; only the icon and the batch
    // membership differ.
    EXPECT_EQ(matched_.count(target), 1u);
  }
}

TEST_F(SearchProcessTest, ALinkWithoutRatingsGetsItsIconOnThePassAfterTheBatchAnswer) {
  WriteRule();
  MakeSearch();
  // The link's host has capitals, and the batch key is expected as "late.example", so targets are
  // lowercased.
  auto document = Parse(Page({"Late.Example"}), kPageUrl);
  ASSERT_TRUE(Process(document.get()));
  EXPECT_TRUE(IconTargets(document.get()).empty());
  ASSERT_EQ(missing_.size(), 1u);
  EXPECT_EQ(missing_.begin()->first, L"late.example");
  // The answer stores the ratings and asks for a pass with again = 1.
  Rate(L"late.example", {15, 90, 90, 90});
  missing_.clear();
  // The second argument is the again flag, so this pass revisits links that were left without an
  // icon.
  ASSERT_TRUE(Process(document.get(), 1));
  std::vector<Icon> icons = Icons(document.get());
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].target, L"late.example");
  EXPECT_NE(icons[0].style.find(L"zuv:verypoor.gif"), std::wstring::npos);
  EXPECT_TRUE(missing_.empty());
  // A third pass leaves the link with its one icon.
  ASSERT_TRUE(Process(document.get(), 1));
  EXPECT_EQ(IconTargets(document.get()).size(), 1u);
  EXPECT_NE(Trace().find("already has a zuvprocessed attribute"), std::string::npos);
}

TEST_F(SearchProcessTest, ScriptAndStyleSheetGoInOncePerDocument) {
  // The third and fourth arguments give the rule's script and style sheet; the three passes below
  // check that each is inserted only once.
  WriteRule(kStyle, L"", L"zuvrule();", L".zuvicon { margin: 0; }");
  MakeSearch();
  Rate(L"a.example");
  auto document = Parse(Page({"a.example"}), kPageUrl);
  ASSERT_TRUE(Process(document.get()));
  ASSERT_TRUE(Process(document.get()));
  ASSERT_TRUE(Process(document.get(), 1));
  // ReceivedScripts shows the script ran a single time, and the document holds exactly one style
  // element after all three passes.
  EXPECT_EQ(zuv::mshtml::ReceivedScripts(document.get()), (Targets{L"zuvrule();"}));
  EXPECT_TRUE(ElementById(document.get(), L"zuvjs"));
  ComPtr<IHTMLElementCollection> sheets;
  int32_t count = 0;
  auto d3 = zuvtest::QueryAs<IHTMLDocument3>(document.get());
  ASSERT_TRUE(SUCCEEDED(d3->getElementsByTagName(L"style", sheets.Receive())) && sheets);
  sheets->get_length(count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(IconTargets(document.get()), (Targets{L"a.example"}));
}

TEST_F(SearchProcessTest, ASecondCompletedPassLeavesTheLinksButStillProcessesTheFrames) {
  WriteRule();
  MakeSearch();
  // The extra markup adds an empty iframe after the result links.
  auto document = Parse(Page({"a.example"}, "<iframe src=\"about:blank\"></iframe>"), kPageUrl);
  ASSERT_TRUE(Process(document.get()));
  // On the first pass a.example has no rating, so it goes to the batch and gets no icon.
  EXPECT_EQ(missing_.size(), 1u);
  // Meanwhile a.example got ratings and the frame its own result page.
  Rate(L"a.example");
  Rate(L"f.example");
  ComPtr<IHTMLDocument2> frame = FrameDocument(document.get(), 0);
  ASSERT_TRUE(frame);
  // The frame receives its own result page only after the first pass has completed.
  ASSERT_EQ(zuv::mshtml::LoadDocument(frame.get(), Page({"f.example"}), kPageUrl), S_OK);
  // On a second pass without again, the top document's links stay as they are, so a.example, now
  // rated, still has no icon; the frame, however, is processed for the first time.
  ASSERT_TRUE(Process(document.get()));
  EXPECT_TRUE(IconTargets(document.get()).empty());
  EXPECT_EQ(IconTargets(frame.get()), (Targets{L"f.example"}));
  EXPECT_NE(Trace().find("CZUVSearch::Process: 1 frames in document"), std::string::npos);
}

// A result page in frames: the top document (a frameset) has no links of its own.
TEST_F(SearchProcessTest, ResultsInFramesGetTheirIconsInEachFrame) {
  WriteRule();
  MakeSearch();
  Rate(L"a.example");
  Rate(L"b.example", {30, 90, 90, 90});
  // A frameset with two frames: every link lives in a frame document.
  auto document = Parse("<html><head></head><frameset cols=\"50%,50%\"><frame src=\"about:blank\">"
                        "<frame src=\"about:blank\"></frameset></html>",
                        kPageUrl);
  for (int32_t i = 0; i < 2; ++i) {
    ComPtr<IHTMLDocument2> frame = FrameDocument(document.get(), i);
    ASSERT_TRUE(frame);
    // Frame 0 gets a.example and c.example, and frame 1 gets b.example and c.example.
    ASSERT_EQ(zuv::mshtml::LoadDocument(frame.get(), Page({i == 0 ? "a.example" : "b.example", "c.example"}),
                                        kPageUrl),
              S_OK);
  }
  ASSERT_TRUE(Process(document.get()));
  EXPECT_EQ(IconTargets(FrameDocument(document.get(), 0).get()), (Targets{L"a.example"}));
  EXPECT_EQ(IconTargets(FrameDocument(document.get(), 1).get()), (Targets{L"b.example"}));
  // The top document is marked as processed even though it has no links of its own.
  EXPECT_EQ(Text(Body(document.get()).get(), L"zuvprocessed"), L"true");
  // One batch for both frames: c.example is asked for once.
  EXPECT_EQ(missing_, (CZUVSearch::TargetMap{{L"c.example", L"c.example"}}));
  // a.example, b.example and c.example give three distinct matched targets.
  EXPECT_EQ(matched_.size(), 3u);
}

// The limit counts distinct targets over the document and its frames: the link that brings
// the count to 200 gets no icon and the links after it are not looked at.
TEST_F(SearchProcessTest, TwoHundredTargetsAcrossADocumentAndItsFramesAreTheMost) {
  WriteRule();
  MakeSearch();
  // All 250 hosts are rated, so every link that is looked at gets an icon unless the limit stops
  // it.
  std::vector<std::string> top = Hosts("top", 150), inner = Hosts("inner", 100);
  for (const auto* list : {&top, &inner}) {
    for (const std::string& host : *list) Rate(zuv::platform::Utf8ToWide(host));
  }
  top.push_back("top0.example");  // a second link to a site counts once
  auto document = Parse(Page(top, "<iframe src=\"about:blank\"></iframe>"), kPageUrl);
  ComPtr<IHTMLDocument2> frame = FrameDocument(document.get(), 0);
  ASSERT_TRUE(frame);
  ASSERT_EQ(zuv::mshtml::LoadDocument(frame.get(), Page(inner), kPageUrl), S_OK);
  ASSERT_TRUE(Process(document.get()));
  // The count is 150 distinct top targets plus 50 in the frame, from inner0 to inner49, which
  // makes 200.
  EXPECT_EQ(matched_.size(), 200u);
  // 151 icons: the repeated top0.example link gets its own icon but adds no new target.
  EXPECT_EQ(IconTargets(document.get()).size(), 151u);
  Targets frameIcons = IconTargets(frame.get());
  // inner0 to inner48 get icons; inner49 brings the count to 200 and gets none, and inner50
  // onwards are never matched.
  ASSERT_EQ(frameIcons.size(), 49u);
  EXPECT_EQ(frameIcons.back(), L"inner48.example");
  EXPECT_EQ(matched_.count(L"inner49.example"), 1u);
  EXPECT_EQ(matched_.count(L"inner50.example"), 0u);
  EXPECT_NE(Trace().find("CZUVSearch::ProcessLinks: stopping after 200 matched targets"), std::string::npos);
}

TEST_F(SearchProcessTest, TwoLinksToOneSiteBothGetIcons) {
  WriteRule();
  MakeSearch();
  Rate(L"a.example");
  auto document = Parse(Page({"a.example", "www.a.example"}), kPageUrl);
  ASSERT_TRUE(Process(document.get()));
  EXPECT_EQ(IconTargets(document.get()), (Targets{L"a.example", L"a.example"}));
  EXPECT_EQ(matched_.size(), 1u);
}

// --- Styles ---------------------------------------------------------------------------
constexpr wchar_t kAppended[] = L"cursor: pointer; text-decoration: none; padding-left: 16px; width: 20px;";

TEST_F(SearchProcessTest, TheStyleTemplateIsFilledInAndCompleted) {
  struct Case {
    const wchar_t* style;
    std::wstring declarations;  // "(removed)" when the icon goes again
  };
  const Case cases[] = {
      {L"div[ATTR=\"NAME\"] { background: url(IMAGE); }",
       std::wstring(L"background: url(zuv:good.gif);display: inline;") + kAppended},
      // "display:" in any letter case keeps the template's own; a blank before the colon
      // does not count.
      {L"div { DISPLAY:block; }", std::wstring(L"DISPLAY:block;") + kAppended},
      {L"div { display : block; }", std::wstring(L"display : block;display: inline;") + kAppended},
      // A last declaration without its ";" keeps its value.
      {L"div { color: NAME }", std::wstring(L"color: a.example;display: inline;") + kAppended},
      // The selector decides: the icon follows the link, so "a + div" matches, "p div" not.
      {L"a + div[ATTR$=\".example\"] { x: IMAGE; }", std::wstring(L"x: zuv:good.gif;display: inline;") + kAppended},
      {L"p div { x: 1; }", L"(removed)"},
      {L"div[ATTR=\"other.example\"] { x: 1; }", L"(removed)"},
      {L"not a rule", L"(removed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zuv::platform::WideToUtf8(c.style));
    WriteRule(c.style);
    MakeSearch();
    // A rating of 70 falls in the 60 to 79 band, so IMAGE is filled in as zuv:good.gif and NAME as
    // a.example.
    Rate(L"a.example", {70, 90, 90, 90});
    auto document = Parse(Page({"a.example"}), kPageUrl);
    ASSERT_TRUE(Process(document.get()));
    std::vector<Icon> icons = Icons(document.get());
    // When the template's selector does not match the inserted icon, or the template is not a rule
    // at all, the icon is removed again.
    if (c.declarations == L"(removed)") {
      EXPECT_TRUE(icons.empty());
      // The link keeps its mark: a later pass does not try it again.
      ComPtr<IHTMLElementCollection> links;
      ComPtr<IDispatch> link;
      ASSERT_TRUE(SUCCEEDED(document->get_links(links.Receive())) && SUCCEEDED(links->item(0, link.Receive())));
      // On a link, zuvprocessed holds the link's target, whereas on the body it holds "true".
      EXPECT_EQ(Text(zuvtest::QueryAs<IHTMLElement>(link.get()).get(), L"zuvprocessed"), L"a.example");
    } else {
      ASSERT_EQ(icons.size(), 1u);
      EXPECT_EQ(icons[0].style, c.declarations);
    }
  }
}

TEST_F(SearchProcessTest, APoststyleThatMatchesReplacesTheWholeStyle) {
  struct Case {
    const wchar_t* poststyle;
    const wchar_t* starts;
  };
  const Case cases[] = {
      {L"div[ATTR=\"NAME\"] { float: right; }", L"float: right;display: inline;"},
      {L"span { float: right; }", L"background: url(zuv:excellent.gif);display: inline;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zuv::platform::WideToUtf8(c.poststyle));
    // The rule's own style puts IMAGE into a background, so the expected picture shows which style
    // was kept.
    WriteRule(L"div { background: url(IMAGE); }", c.poststyle);
    MakeSearch();
    Rate(L"a.example");
    auto document = Parse(Page({"a.example"}), kPageUrl);
    ASSERT_TRUE(Process(document.get()));
    std::vector<Icon> icons = Icons(document.get());
    ASSERT_EQ(icons.size(), 1u);
    // A matching poststyle's declarations replace the style completely; a "span" poststyle does
    // not match the div icon, so the plain style remains.
    EXPECT_EQ(icons[0].style, std::wstring(c.starts) + kAppended);
  }
}

TEST_F(SearchProcessTest, NewerBrowsersGetPngPictures) {
  WriteRule();
  MakeSearch();
  // Ratings of -1 give the unknown level.
  Rate(L"a.example", {-1, -1, -1, -1});
  Rate(L"b.example", {25, 90, 90, 90});
  auto document = Parse(Page({"a.example"}), kPageUrl);
  ASSERT_TRUE(Process(document.get()));
  // SetImageType affects only icons made afterwards: the first document keeps unknown.gif, while
  // the second gets poor.png for its rating of 25.
  search_->SetImageType();
  auto second = Parse(Page({"b.example"}), kPageUrl);
  ASSERT_TRUE(Process(second.get()));
  ASSERT_EQ(Icons(document.get()).size(), 1u);
  ASSERT_EQ(Icons(second.get()).size(), 1u);
  EXPECT_NE(Icons(document.get())[0].style.find(L"url(zuv:unknown.gif)"), std::wstring::npos);
  EXPECT_NE(Icons(second.get())[0].style.find(L"url(zuv:poor.png)"), std::wstring::npos);
}

// --- The level ------------------------------------------------------------------------
TEST_F(SearchProcessTest, TheLevelFollowsTheSearchTypeAndTheIgnoredApplications) {
  struct Case {
    const char* name;
    uint32_t searchType;
    std::array<int, 6> warns;           // per application, from the band's policy
    std::vector<const wchar_t*> hidden;  // "show_application_%i" false
    std::vector<const wchar_t*> ignored;  // "search_ignore_%i" true
    std::array<int32_t, 4> r;            // applications 0, 1, 2, 4
    int32_t level;
  };
  // As the cases show: type 0 takes application 0's rating unless a warning, not-ignored
  // application applies, and then that application's rating (40, or -1 when it is unknown);
  // application 4 counts as ignored by default. Type 1 takes the lowest known rating among the
  // shown applications 0 to 2 (30, then 40 once application 1 is hidden). Type 2 always takes
  // application 0's rating.
  const Case cases[] = {
      {"optimized: nothing warns", 0, {}, {}, {}, {90, 30, 40, 10}, 90},
      {"optimized: privacy warns", 0, {0, 0, 1, 0, 0, 0}, {}, {}, {90, 30, 40, 10}, 40},
      {"optimized: child safety is ignored by default", 0, {0, 0, 0, 0, 1, 0}, {}, {}, {90, 30, 40, 10}, 90},
      {"optimized: ignored vendor", 0, {0, 1, 1, 0, 0, 0}, {}, {L"search_ignore_1"}, {90, 30, 40, 10}, 40},
      {"optimized: unknown vendor that warns", 0, {0, 1, 0, 0, 0, 0}, {}, {}, {90, -1, 40, 10}, -1},
      {"worst", 1, {}, {}, {}, {90, 30, 40, 10}, 30},
      {"worst: hidden vendor", 1, {}, {L"show_application_1"}, {}, {90, 30, 40, 10}, 40},
      {"worst: unknown ones do not count", 1, {}, {}, {}, {90, -1, -1, 10}, 90},
      {"first", 2, {0, 1, 1, 0, 1, 0}, {}, {}, {90, 30, 40, 10}, 90},
  };
  WriteRule();
  MakeSearch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      // All cases share one profile, so each case first clears the previous case's show and ignore
      // settings.
      for (int application : {1, 2, 4}) {
        prefs.Clear(ZUVFormat(L"show_application_%i", application));
        prefs.Clear(ZUVFormat(L"search_ignore_%i", application));
      }
      for (const wchar_t* name : c.hidden) ASSERT_TRUE(prefs.SetBool(name, false));
      for (const wchar_t* name : c.ignored) ASSERT_TRUE(prefs.SetBool(name, true));
    }
    SetInt(L"search_type", c.searchType);
    // band_.warns supplies the per-application warning flags that search type 0 relies on.
    band_.warns = c.warns;
    Rate(L"a.example", c.r);
    // The value -2 is one that GetReputation never sets, so the check proves the level was
    // written.
    int32_t level = -2;
    EXPECT_TRUE(search_->GetReputation(Record(L"a.example"), level));
    EXPECT_EQ(level, c.level);
  }
}

TEST_F(SearchProcessTest, WithTheSearchLevelOnlySitesBelowItGetIcons) {
  WriteRule();
  MakeSearch();
  // With use_search_level on, 75 and 60 get no icon but 45 does, so only levels below the
  // threshold are marked.
  SetBool(L"use_search_level", true);
  Rate(L"good.example", {75, 90, 90, 90});
  Rate(L"fair.example", {45, 90, 90, 90});
  Rate(L"edge.example", {60, 90, 90, 90});
  auto document = Parse(Page({"good.example", "fair.example", "edge.example"}), kPageUrl);
  ASSERT_TRUE(Process(document.get()));
  std::vector<Icon> icons = Icons(document.get());
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].target, L"fair.example");
  EXPECT_NE(icons[0].style.find(L"zuv:unsatisfactory.gif"), std::wstring::npos);
}

TEST_F(SearchProcessTest, ARecordWithoutRatingsHasTheUnknownLevel) {
  MakeSearch();
  CZUVCache::CacheNode record;
  record.Reset();
  // The status StatusSent alone makes GetReputation report -1, even though reputation[0] holds 90.
  record.status = CZUVCache::StatusSent;
  record.reputation[0] = 90;
  int32_t level = 5;
  EXPECT_TRUE(search_->GetReputation(record, level));
  EXPECT_EQ(level, -1);
  struct Case {
    int32_t level;
    const wchar_t* name;
  };
  // The band edges are: 80 and above excellent, 60 to 79 good, 40 to 59 unsatisfactory, 20 to 39
  // poor, 0 to 19 verypoor, and -1 unknown.
  for (const Case& c : {Case{100, L"excellent"}, {80, L"excellent"}, {79, L"good"}, {60, L"good"},
                        {59, L"unsatisfactory"}, {40, L"unsatisfactory"}, {39, L"poor"}, {20, L"poor"},
                        {19, L"verypoor"}, {0, L"verypoor"}, {-1, L"unknown"}}) {
    EXPECT_STREQ(CZUVSearch::LevelName(c.level), c.name) << c.level;
  }
}

}  // namespace
