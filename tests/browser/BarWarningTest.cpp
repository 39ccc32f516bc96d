// The warning and blocking policy: which ratings warn or block under which settings, the
// internal loading and blocked pages, and the way back to the site.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "tests/browser/BarFixture.h"

namespace zuvtest {
namespace {

using Settings = std::vector<std::pair<const wchar_t*, uint32_t>>;

// Records are built directly and fed to GetWarningType, IsDangerous and Redirect, or stored in the
// shared cache for the band to find while browsing.
class BarWarningTest : public BarTest {
 protected:
  // A record with the ratings of the service and the user's own, per application.
  static CZUVCache::CacheNode Ratings(std::vector<std::pair<int, std::array<int32_t, 3>>> byApplication,
                                      uint32_t status = CZUVCache::StatusQuery) {
    // Every application starts unrated (reputation -1, confidence 0, no testimony); each listed
    // triple then sets reputation, confidence and testimony, so {0, {39, 10, -1}} rates only
    // application 0, at 39 with confidence 10.
    CZUVCache::CacheNode record;
    record.Reset();
    record.status = status;
    for (int a = 0; a < ZUVApplicationCount; ++a) {
      record.reputation[a] = -1;
      record.confidence[a] = 0;
      record.testimony[a] = -1;
    }
    for (const auto& [application, rct] : byApplication) {
      record.reputation[application] = rct[0];
      record.confidence[application] = rct[1];
      record.testimony[application] = rct[2];
    }
    return record;
  }
  // Stores `record` for `target` as the service and the user would have.
  static void Store(const std::wstring& target, const CZUVCache::CacheNode& record) {
    int32_t zero[ZUVApplicationCount] = {};
    // The entry is created first so that SetData has a record to write into.
    Cache().Create(target);
    ASSERT_TRUE(Cache().SetData(target, record.reputation, record.confidence, record.testimony, zero, zero,
                                record.status));
  }
  static void Apply(const Settings& settings) {
    for (const auto& [name, value] : settings) CZUVPrefs(ZUV_KEY_MAIN).SetInt(name, value);
    SettleSettings();
  }
  static void Forget(const Settings& settings) {
    // Clearing the same names returns every setting to its default before the next case.
    for (const auto& [name, value] : settings) CZUVPrefs(ZUV_KEY_MAIN).Clear(name);
    SettleSettings();
  }
  const FakeBrowser::Navigation& LastNavigation() { return browser_->navigations.back(); }
};

TEST_F(BarWarningTest, WarningTypeFollowsRatingsAndSettings) {
  struct Case {
    const char* name;
    CZUVCache::CacheNode record;
    int application;
    Settings settings;
    int type;    // by-whom switch 0
    int byWhom;  // by-whom switch 1
  };
  // With no settings, application 0 warns below 40 at confidence 10 or more: 39/10 warns, 40/10
  // and 39/9 do not. byWhom is 1 when the service's rating decides, 2 when the user's own does, 0
  // without a warning. Blocks use warning_confidence_block, warnings their own default: confidence
  // 19 blocks nothing at 20 yet still warns.
  const Case cases[] = {
      {"trustworthiness 39, confidence 10", Ratings({{0, {39, 10, -1}}}), 0, {}, WarningShow, 1},
      {"trustworthiness 40", Ratings({{0, {40, 10, -1}}}), 0, {}, WarningNone, 0},
      {"confidence 9", Ratings({{0, {39, 9, -1}}}), 0, {}, WarningNone, 0},
      {"no rating", Ratings({}), 0, {}, WarningNone, 0},
      {"no rating, unknown warns", Ratings({}), 0, {{L"warning_unknown_0", 1}}, WarningShow, 1},
      {"own rating at the level", Ratings({{1, {90, 50, 39}}}), 1, {}, WarningShow, 2},
      {"own rating lifts a poor one", Ratings({{0, {10, 50, 60}}}), 0, {}, WarningNone, 0},
      {"own rating warns on an unrated site", Ratings({{2, {-1, 0, 5}}}), 2, {}, WarningShow, 2},
      {"child safety is off by default", Ratings({{4, {5, 90, -1}}}), 4, {}, WarningNone, 0},
      {"child safety blocking", Ratings({{4, {5, 90, -1}}}), 4,
       {{L"warning_type_4", 2}, {L"warning_level_4", 39}}, WarningBlock, 1},
      {"never judged", Ratings({{3, {5, 90, -1}}}), 3, {{L"warning_type_3", 1}, {L"warning_level_3", 39}},
       WarningNone, 0},
      {"hidden application", Ratings({{1, {5, 90, -1}}}), 1, {{L"show_application_1", 0}}, WarningNone, 0},
      {"link ratings count", Ratings({{0, {5, 90, -1}}}, CZUVCache::StatusLink), 0, {}, WarningShow, 1},
      {"a failed query does not", Ratings({{0, {5, 90, -1}}}, CZUVCache::StatusSent), 0, {}, WarningNone, 0},
      {"block below its own confidence", Ratings({{0, {5, 19, -1}}}), 0,
       {{L"warning_type_0", 2}, {L"warning_confidence_block", 20}}, WarningNone, 0},
      {"block at its confidence", Ratings({{0, {5, 20, -1}}}), 0,
       {{L"warning_type_0", 2}, {L"warning_confidence_block", 20}}, WarningBlock, 1},
      {"warning keeps its own confidence", Ratings({{0, {5, 19, -1}}}), 0, {{L"warning_confidence_block", 20}},
       WarningShow, 1},
  };
  ASSERT_TRUE(SiteBand());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Apply(c.settings);
    // The third argument chooses what GetWarningType returns: 0 the warning type, 1 whose rating
    // caused it.
    EXPECT_EQ(bar_->GetWarningType(c.record, c.application, 0), c.type);
    EXPECT_EQ(bar_->GetWarningType(c.record, c.application, 1), c.byWhom);
    Forget(c.settings);
  }
  CZUVCache::CacheNode changed = Ratings({{0, {5, 90, -1}}});
  // A record with a pending change by the user never warns, though the same ratings warn
  // otherwise.
  changed.changed = 1;
  EXPECT_EQ(bar_->GetWarningType(changed, 0, 0), WarningNone);
}

TEST_F(BarWarningTest, WarningsAreCountedAndStopAfterAHundredButBlocksGoOn) {
  ASSERT_TRUE(SiteBand());
  CZUVCache::CacheNode record = Ratings({{0, {10, 50, -1}}});
  Store(L"malware.example", record);
  ASSERT_TRUE(Cache().Get(L"malware.example", record));
  // With false IsDangerous only judges; with true it also counts the warning on the passed record
  // and in the cache.
  EXPECT_EQ(bar_->IsDangerous(L"malware.example", record, false), WarningShow);
  EXPECT_EQ(Record(L"malware.example").warned, 0u);
  EXPECT_EQ(bar_->IsDangerous(L"malware.example", record, true), WarningShow);
  EXPECT_EQ(record.warned, 1u);
  EXPECT_EQ(Record(L"malware.example").warned, 1u);

  // At 100 counted warnings plain warnings stop, but a block set for application 1 still returns
  // WarningBlock and leaves the count at 100.
  record.warned = 100;
  EXPECT_EQ(bar_->IsDangerous(L"malware.example", record, true), WarningNone);
  Apply({{L"warning_type_1", 2}});
  record.reputation[1] = 5;
  record.confidence[1] = 50;
  EXPECT_EQ(bar_->IsDangerous(L"malware.example", record, true), WarningBlock);
  EXPECT_EQ(record.warned, 100u);
  // While an answer is in progress the record neither warns nor blocks.
  record.inprogress = 1;
  EXPECT_EQ(bar_->IsDangerous(L"malware.example", record, true), WarningNone);
}

TEST_F(BarWarningTest, BlockedPageNamesEachBlockingApplicationAndItsCause) {
  ASSERT_TRUE(SiteBand());
  // Blocking both application 0 and application 4 (level 39) makes each appear in the blocked
  // page's query with its cause.
  Apply({{L"warning_type_0", 2}, {L"warning_type_4", 2}, {L"warning_level_4", 39}});
  Store(L"example.net", Ratings({{0, {25, 50, -1}}, {4, {70, 50, 10}}}));
  std::wstring location = L"http://example.net/a%20b?q=1#top";
  EXPECT_TRUE(bar_->Redirect(CZUVBar::kBlockedPage, location, -1, L"example.net"));
  // The blocked page carries the target and one pair per blocking application in its query, and
  // the original address after the hash with each % escaped as %25, so a%20b becomes a%2520b while
  // the trailing #top stays as it was.
  EXPECT_EQ(location, L"zuv:blocked?target=example.net&0=2&4=y1#http://example.net/a%2520b?q=1#top");
  EXPECT_EQ(LastNavigation().url, location);
  EXPECT_EQ(LastNavigation().flags, 0);
  // Before redirecting the band stops the current navigation once; the first redirect from a web
  // page keeps a history entry (flags 0).
  EXPECT_EQ(browser_->stops, 1);
  EXPECT_TRUE(bar_->onRedirectPage());

  // Once on an internal page, "choose" means no history entry.
  Store(L"h.example", Ratings({{0, {80, 50, 25}}}));
  // The user's own testimony of 25 blocks h.example even though the service rates it 80.
  location = L"http://h.example/";
  EXPECT_TRUE(bar_->Redirect(CZUVBar::kBlockedPage, location, -1, L"h.example"));
  EXPECT_EQ(location, L"zuv:blocked?target=h.example&0=y2#http://h.example/");
  EXPECT_EQ(LastNavigation().flags, navNoHistory);

  location = L"http://unknown.example/";
  // The loading page takes only the address, after the hash, with no query.
  EXPECT_TRUE(bar_->Redirect(CZUVBar::kLoadingPage, location, 0, L""));
  EXPECT_EQ(location, L"zuv:loading#http://unknown.example/");
}

TEST_F(BarWarningTest, CheckForRedirectFindsTheTargetBehindTheFirstHash) {
  struct Case {
    const wchar_t* location;
    bool result;
    const wchar_t* target;
    bool onRedirectPage;
    bool onBlockedPage;
  };
  // The address behind the first hash is the target, later hashes included, and %25 is decoded
  // once (%2520 gives %20). Without the hash, or with zuv: only inside the fragment, it is no
  // redirect page. A lone trailing % fails the decoding, yet the location is still cut and the
  // redirect flag set.
  const Case cases[] = {
      {L"zuv:loading#http://a.example/x#y", true, L"http://a.example/x#y", true, false},
      {L"zuv:blocked?target=a.example&0=1#http://a.example/%2520", true, L"http://a.example/%20", true, true},
      {L"zuv:loading", false, L"zuv:loading", false, false},
      {L"http://a.example/#zuv:loading", false, L"http://a.example/#zuv:loading", false, false},
      {L"zuv:loading#http://a.example/%", false, L"http://a.example/%", true, false},
  };
  ASSERT_TRUE(SiteBand());
  for (const Case& c : cases) {
    SCOPED_TRACE(zuv::platform::WideToUtf8(c.location));
    ASSERT_TRUE(bar_->UpdateStatus(ReasonRefresh));  // clears the redirect flag
    std::wstring location = c.location;
    // Set only for the blocked page, never for the loading page.
    bool blocked = false;
    EXPECT_EQ(bar_->CheckForRedirect(location, blocked), c.result);
    EXPECT_EQ(location, c.target);
    EXPECT_EQ(bar_->onRedirectPage(), c.onRedirectPage);
    EXPECT_EQ(blocked, c.onBlockedPage);
  }
}

TEST_F(BarWarningTest, OnlyWebAndInternalAddressesAreNavigated) {
  struct Case {
    const wchar_t* url;
    bool navigated;
  };
  // Navigation accepts http, https, ftp and the band's own zuv: addresses with the scheme in lower
  // case; script, file and unparsable addresses are refused without touching the browser.
  const Case cases[] = {
      {L"http://a.example/", true},     {L"https://a.example/", true},  {L"ftp://a.example/", true},
      {L"zuv:settings", true},          {L"ZUV:settings", false},       {L"javascript:alert(1)", false},
      {L"file:///etc/passwd", false},   {L"not an address", false},     {L"http://[broken/", false},
  };
  ASSERT_TRUE(SiteBand());
  for (const Case& c : cases) {
    SCOPED_TRACE(zuv::platform::WideToUtf8(c.url));
    size_t before = browser_->navigations.size();
    EXPECT_EQ(bar_->Navigate(c.url, 0), c.navigated);
    EXPECT_EQ(browser_->navigations.size() - before, c.navigated ? 1u : 0u);
  }
  // A browser without tabs opens the page in the window itself.
  browser_->refuseTabs = true;
  // The new-tab flag is dropped when the browser refuses tabs, while navNoHistory is kept.
  EXPECT_TRUE(bar_->Navigate(L"http://a.example/", navOpenInNewTab | navNoHistory));
  EXPECT_EQ(LastNavigation().flags, navNoHistory);
}

// A warning waits for the service's answer: none right after the visit, one once WaitIdle has
// delivered the poor rating, and the record counts it.
TEST_F(BarWarningTest, APoorlyRatedSiteWarnsOnceItsRatingsArrive) {
  ASSERT_TRUE(SiteBand());
  ASSERT_TRUE(Visit(L"http://malware.example/"));
  EXPECT_EQ(log_.warningsShown, 0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(log_.warningsShown, 1);
  EXPECT_EQ(Record(L"malware.example").warned, 1u);
  BandStatusSnapshot snapshot;
  // The snapshot carries the warning and the very-poor icon for whatever renders the band.
  ASSERT_EQ(bar_->GetStatusSnapshot(snapshot), S_OK);
  EXPECT_EQ(snapshot.warning, BandWarning::Warn);
  EXPECT_EQ(snapshot.icon, L"24_24_NEW_DANGER");
  EXPECT_TRUE(browser_->navigations.empty());  // warnings never move the window

  // Leaving the page takes the warning away.
  ASSERT_TRUE(Visit(L"http://example.com/"));
  ASSERT_EQ(bar_->GetStatusSnapshot(snapshot), S_OK);
  EXPECT_EQ(snapshot.warning, BandWarning::None);
}

// Every case here runs with blocking on for application 0, set before the band is sited.
class BarBlockingTest : public BarWarningTest {
 protected:
  void SetUp() override {
    BarWarningTest::SetUp();
    // Stops before siting the band when the base setup has already failed.
    if (HasFatalFailure()) return;
    Apply({{L"warning_type_0", 2}});
    ASSERT_TRUE(SiteBand());
  }
  // The browser follows the band's last navigation and reports it.
  bool Follow() {
    // The URL is copied first because Visit may record new navigations, and a reference into the
    // vector would not survive its growth.
    std::wstring url = LastNavigation().url;
    return Visit(url);
  }
};

TEST_F(BarBlockingTest, AnUnratedSiteWaitsOnTheLoadingPageAndGoesOnWhenItIsFine) {
  // The unrated site is held: Visit reports it did not go through, and the band sends the window
  // to the loading page with % escaped as %25 (a%26b becomes a%2526b).
  EXPECT_FALSE(Visit(L"http://example.net/page?q=a%26b"));
  EXPECT_EQ(LastNavigation().url, L"zuv:loading#http://example.net/page?q=a%2526b");
  EXPECT_EQ(LastNavigation().flags, 0);
  ASSERT_TRUE(Follow());
  EXPECT_EQ(bar_->host(), L"example.net");
  EXPECT_EQ(bar_->status() & BarLoading, BarLoading);
  // While the answer is awaited the loading page stays; nothing else has navigated.
  EXPECT_EQ(browser_->navigations.size(), 1u);
  ASSERT_TRUE(WaitIdle());
  // The fine answer returns the window to the original, unescaped address without a history entry,
  // and the rating then shows as good.
  EXPECT_EQ(LastNavigation().url, L"http://example.net/page?q=a%26b");
  EXPECT_EQ(LastNavigation().flags, navNoHistory);
  ASSERT_TRUE(Follow());
  EXPECT_EQ(bar_->status() & BarRepGood, BarRepGood);
  EXPECT_EQ(browser_->navigations.size(), 2u);
}

TEST_F(BarBlockingTest, ADangerousSiteEndsOnTheBlockedPageAndStaysThere) {
  // The dangerous site also passes through the loading page, but its answer lands on the blocked
  // page instead.
  EXPECT_FALSE(Visit(L"http://malware.example/"));
  ASSERT_TRUE(Follow());  // the loading page
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(LastNavigation().url, L"zuv:blocked?target=malware.example&0=1#http://malware.example/");
  EXPECT_EQ(LastNavigation().flags, navNoHistory);
  ASSERT_TRUE(Follow());
  size_t navigations = browser_->navigations.size();
  // A navigate-complete on the blocked page must not send the window anywhere.
  bar_->UpdateBar(ReasonNavigateComplete);
  EXPECT_EQ(browser_->navigations.size(), navigations);
  BandStatusSnapshot snapshot;
  ASSERT_EQ(bar_->GetStatusSnapshot(snapshot), S_OK);
  EXPECT_EQ(snapshot.warning, BandWarning::Block);
  EXPECT_TRUE(snapshot.onBlockedPage);
  EXPECT_EQ(snapshot.target, L"malware.example");
  // Blocking replaces the warning: no warning window is shown for the blocked site.
  EXPECT_EQ(log_.warningsShown, 0);

  // A known dangerous site is blocked before the browser leaves the page.
  EXPECT_FALSE(Visit(L"http://malware.example/other"));
  // With the record now cached, another page of the site is blocked directly, without the loading
  // page.
  EXPECT_EQ(LastNavigation().url, L"zuv:blocked?target=malware.example&0=1#http://malware.example/other");
  EXPECT_EQ(LastNavigation().flags, navNoHistory);  // the window already stood on an internal page
  // And a known good one passes.
  Store(L"example.com", Ratings({{0, {93, 67, -1}}}));
  EXPECT_TRUE(Visit(L"http://example.com/"));
}

TEST_F(BarBlockingTest, ABlockedPageThatNoLongerAppliesLeadsBackToTheSite) {
  // The stored rating of 80 no longer blocks, yet a refresh leaves the window on the blocked page;
  // only a query answer sends it back to the site, without a history entry.
  Store(L"example.org", Ratings({{0, {80, 40, -1}}}));
  browser_->location = L"zuv:blocked?target=example.org&0=1#http://example.org/";
  bar_->UpdateBar(ReasonRefresh);
  EXPECT_TRUE(browser_->navigations.empty());  // only navigations and answers move it
  bar_->UpdateBar(ReasonQueryAnswered);
  ASSERT_EQ(browser_->navigations.size(), 1u);
  EXPECT_EQ(LastNavigation().url, L"http://example.org/");
  EXPECT_EQ(LastNavigation().flags, navNoHistory);
}

TEST_F(BarBlockingTest, NavigationsWithHeadersAndSubFramesAreNotHeld) {
  // The by-reference cancel flag is what the band would set to true to hold the navigation.
  ComPtr<IVariantRef> cancel = zuv::ie::CreateVariantRef(VARIANT(false));
  IDispatch* top = static_cast<IWebBrowser2*>(browser_.get());
  // A top-level navigation carrying extra headers is let through: cancel stays false and no
  // redirect is made.
  browser_->Fire(DISPID_BEFORENAVIGATE2, {VARIANT(top), VARIANT(L"http://example.net/"), VARIANT(0), VARIANT(L""),
                                          VARIANT(), VARIANT(L"Referer: x\r\n"),
                                          VARIANT(static_cast<IUnknown*>(cancel.get()))});
  VARIANT value;
  cancel->get(value);
  EXPECT_FALSE(value.GetBool());
  EXPECT_TRUE(browser_->navigations.empty());

  int hidden = log_.warningsHidden;
  // A sub-frame's navigation, even to the dangerous site, is neither held nor allowed to hide the
  // warning window.
  ComPtr<FakeBrowser> frame(new FakeBrowser());
  EXPECT_TRUE(BeforeNavigate(static_cast<IWebBrowser2*>(frame.get()), L"http://malware.example/"));
  EXPECT_TRUE(browser_->navigations.empty());
  EXPECT_EQ(log_.warningsHidden, hidden);
}

// The user excluded the host from ratings: it is neither asked about nor held back.
TEST_F(BarBlockingTest, AnExcludedHostIsReachedWithoutAQuery) {
  // An excluded host skips the hold: Visit goes through, no redirect is made, the status is
  // no-target, and no cache record exists even once the service is idle.
  SetStr(L"norepsfor", L"example.net");
  EXPECT_TRUE(Visit(L"http://example.net/"));
  EXPECT_TRUE(browser_->navigations.empty());
  EXPECT_EQ(bar_->status() & BarNoTarget, BarNoTarget);
  ASSERT_TRUE(WaitIdle());
  CZUVCache::CacheNode record;
  EXPECT_FALSE(Cache().Get(L"example.net", record));
}

TEST_F(BarBlockingTest, AnExcludedHostOnTheLoadingPageIsSentToTheBlockedPage) {
  // On the loading page an excluded host cannot be rated, so the band forwards to the blocked page
  // with no target or causes in its query.
  SetStr(L"norepsfor", L"example.net");
  ASSERT_TRUE(Visit(L"zuv:loading#http://example.net/"));
  EXPECT_EQ(LastNavigation().url, L"zuv:blocked#http://example.net/");
  EXPECT_EQ(bar_->status() & BarNoTarget, BarNoTarget);
}

}  // namespace
}  // namespace zuvtest
