// The status word: what the band shows for a page, from the shared cache's record, the
// switches and the notices, with the clock stopped and moved instead of waiting.
#include <gtest/gtest.h>

#include "foundation/ZUVFoundation.h"
#include "platform/ie/ViewWindow.h"
#include "platform/kernel/Clock.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "tests/browser/BarFixture.h"

namespace zuvtest {
namespace {

// Masking the status with these rating bits leaves only the level the band shows, so flags such as
// BarAccessible or BarNotice never disturb a comparison.
constexpr uint32_t kLevels = BarRepUnknown | BarRepVeryPoor | BarRepPoor | BarRepUnsatisfactory | BarRepGood |
                             BarRepExcellent;
// The expectations compare `status() & kShown` with a single flag, so each one also checks that no
// other level, loading, failure or no-target bit is set at that moment.
constexpr uint32_t kShown = kLevels | BarLoading | BarFailed | BarNoTarget;

// Each case drives the band through UpdateBar against the fake browser and the fixture's local
// service, then reads the result back from status(), the icon name and the description.
class BarStatusTest : public BarTest {
 protected:
  // The band shows `url` (the browser already stands there) after a refresh.
  void Show(const std::wstring& url) {
    // No navigation event is fired; only the location changes, so the refresh path alone decides
    // what the band shows.
    browser_->location = url;
    bar_->UpdateBar(ReasonRefresh);
  }
};

TEST_F(BarStatusTest, ServedRatingsReachTheStatusOnceTheAnswerArrives) {
  ASSERT_TRUE(SiteBand());
  ASSERT_TRUE(Visit(L"http://www.example.com/index.html"));
  EXPECT_EQ(bar_->status() & kShown, BarLoading);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_GETTING_INFO");
  EXPECT_EQ(bar_->GetDescription(), L"Loading ratings\u2026");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(bar_->host(), L"example.com");
  EXPECT_EQ(bar_->status() & kShown, BarRepExcellent);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_NEW_TRUSTED");
  EXPECT_EQ(bar_->GetDescription(), L"Excellent");
}

// The age rules of a cached record, on the boundaries.
TEST_F(BarStatusTest, RecordAgeDecidesBetweenRatingsWaitingAndANewQuery) {
  // One row per boundary of the record-age rules, with the status the band must show and whether a
  // query goes out.
  struct Case {
    const char* name;
    uint32_t status;
    int64_t ageMs;  // negative: updated in the future
    bool inprogress;
    bool changed;
    uint32_t shown;
    bool queries;
  };
  // Rows come in pairs on each side of a limit: with the clock frozen, 1800000 ms (30 minutes)
  // still counts as fresh and 1800001 ms sends a new query; a failed query holds for 300000 ms (5
  // minutes); an awaited answer becomes overdue after 15000 ms.
  const Case cases[] = {
      {"fresh ratings", CZUVCache::StatusQuery, 0, false, false, BarRepExcellent, false},
      {"ratings at the expiry", CZUVCache::StatusQuery, 1800000, false, false, BarRepExcellent, false},
      {"ratings past the expiry", CZUVCache::StatusQuery, 1800001, false, false, BarLoading, true},
      {"a pending change keeps them", CZUVCache::StatusQuery, 1800001, false, true, BarRepExcellent, false},
      {"ratings from the future", CZUVCache::StatusQuery, -1000, false, false, BarLoading, true},
      {"link ratings are asked again", CZUVCache::StatusLink, 0, false, false, BarLoading, true},
      {"invalid ratings are asked again", CZUVCache::StatusInvalid, 0, false, false, BarLoading, true},
      {"failed query within 5 minutes", CZUVCache::StatusSent, 300000, false, false, BarFailed, false},
      {"failed query after 5 minutes", CZUVCache::StatusSent, 300001, false, false, BarLoading, true},
      {"answer awaited", CZUVCache::StatusQuery, 15000, true, false, BarLoading, false},
      {"answer overdue", CZUVCache::StatusQuery, 15001, true, false, BarFailed, false},
  };
  ASSERT_TRUE(SiteBand());
  // Freezing the clock makes the ages written by PutRecord exact, so the one-millisecond
  // boundaries above cannot drift while a case runs.
  zuv::platform::FreezeClock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the same host's record; the negative age goes through the unsigned cast
    // unchanged in bits, and its row expects such a record to count as stale.
    PutRecord(L"example.org", c.status, 80, 40, static_cast<uint64_t>(c.ageMs));
    // Marking the record as awaiting an answer is what turns the 15 s rows into "awaited" or
    // "overdue".
    if (c.inprogress) Cache().SetInprogress(L"example.org", 1);
    // The user's testimony gives the record the pending change that, in its row, keeps expired
    // ratings on show without a query.
    if (c.changed) Cache().SetTestimony(L"example.org", 70, 0);
    Show(L"http://example.org/");
    EXPECT_EQ(bar_->status() & kShown, c.shown);
    // Checked before WaitIdle, so this sees only whether the refresh itself started a request.
    EXPECT_EQ(bar_->api()->OutstandingRequests() > 0, c.queries);
    // When the band gives up on an overdue answer it also clears the record's in-progress mark.
    if (c.inprogress && c.shown == BarFailed) {
      EXPECT_EQ(Record(L"example.org").inprogress, 0u);
    }
    // Draining the service here keeps one case's query from being counted as outstanding in the
    // next.
    ASSERT_TRUE(WaitIdle());
    Cache().SetPending(L"example.org");
  }
}

// The query fault makes the first answer fail and leaves the record in StatusSent; the later retry
// succeeds and brings excellent ratings.
TEST_F(BarStatusTest, AnAnswerThatNeverComesFailsAndIsRetriedFiveMinutesLater) {
  ASSERT_TRUE(SiteBand());
  Fault("query", zuvserver::Fault{.status = 500});
  zuv::platform::FreezeClock();
  Show(L"http://example.org/");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(bar_->status() & kShown, BarFailed);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_PROBLEM_WITH_SERVICE");
  EXPECT_EQ(Record(L"example.org").status, static_cast<uint32_t>(CZUVCache::StatusSent));
  // Exactly five minutes on, the failure still holds and nothing is asked, since the limit is
  // inclusive.
  zuv::platform::SetClockOffsetMs(zuv::platform::ClockOffsetMs() + 300000);
  bar_->UpdateBar(ReasonRefresh);
  EXPECT_EQ(bar_->status() & kShown, BarFailed);
  EXPECT_EQ(bar_->api()->OutstandingRequests(), 0u);
  // One millisecond later the record is past the limit, so the refresh sends the query again and
  // shows loading.
  zuv::platform::SetClockOffsetMs(zuv::platform::ClockOffsetMs() + 1);
  bar_->UpdateBar(ReasonRefresh);
  EXPECT_EQ(bar_->status() & kShown, BarLoading);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(bar_->status() & kShown, BarRepExcellent);
}

// With registration failing throughout, the band never gets an identity; every update reason shows
// activation and the page is never looked at.
TEST_F(BarStatusTest, WithoutAnIdentityTheBandShowsActivationAndIgnoresThePage) {
  Fault("register", zuvserver::Fault{.status = 500, .count = -1});
  bar_ = ComPtr<CZUVBar>(new CZUVBar(std::make_unique<RecordingParts>(log_)));
  ASSERT_EQ(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())), S_OK);
  ASSERT_TRUE(WaitIdle());
  browser_->location = L"http://example.com/";
  // Refresh, navigate-complete and document-complete all take the not-ready path; none of them may
  // start work for the page.
  for (uint32_t reason : {ReasonRefresh, ReasonNavigateComplete, ReasonDocumentComplete}) {
    bar_->UpdateBar(reason);
    EXPECT_EQ(bar_->status() & (BarNotReady | kShown), BarNotReady);
    EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_GETTING_INFO");
    EXPECT_EQ(bar_->GetDescription(), L"Activating the add-on\u2026");
    ASSERT_TRUE(WaitIdle());
  }
  // A band without an identity never asks the browser where it stands, so the read count stays at
  // zero.
  EXPECT_EQ(browser_->locationReads, 0);
}

// Registration that cannot even start (the client gives up after its sixteenth attempt):
// the service problem, not the activation in progress.
TEST_F(BarStatusTest, ARegistrationThatCannotStartShowsTheServiceProblem) {
  Fault("register", zuvserver::Fault{.status = 500, .count = -1});
  bar_ = ComPtr<CZUVBar>(new CZUVBar(std::make_unique<RecordingParts>(log_)));
  ASSERT_EQ(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())), S_OK);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(bar_->status() & (BarNotReady | kShown), BarNotReady);
  // The update count is capped at 20 so the loop ends even if BarFailed never appears; the failure
  // is expected before that, once the client's attempts run out.
  for (int update = 0; update < 20 && !(bar_->status() & BarFailed); ++update) bar_->UpdateBar(ReasonRefresh);
  // The failure is added to BarNotReady rather than replacing it: the band is still not ready
  // while it reports the service problem.
  EXPECT_EQ(bar_->status() & (BarNotReady | kShown), BarNotReady | BarFailed);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_PROBLEM_WITH_SERVICE");
  EXPECT_EQ(bar_->GetDescription(), L"Failed to activate the add-on; retrying shortly.");
  // Turning on the accessible images changes only the icon name, which gains the ACC_ prefix on
  // the next update.
  SetBool(L"accessible", true);
  bar_->UpdateBar(ReasonRefresh);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"ACC_24_24_PROBLEM_WITH_SERVICE");
}

// Disabling keeps the host reading but suppresses the query, the warning and every request to the
// service, even for malware.example.
TEST_F(BarStatusTest, ADisabledBandReadsTheHostButNeverQueriesOrWarns) {
  ASSERT_TRUE(SiteBand());
  ASSERT_TRUE(bar_->SetEnabled(false));
  ASSERT_TRUE(Visit(L"http://malware.example/"));
  EXPECT_EQ(bar_->host(), L"malware.example");
  EXPECT_EQ(bar_->status() & (BarDisabled | kShown), BarDisabled);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_SOFTWARE_NOT_IN_USE");
  EXPECT_EQ(bar_->api()->OutstandingRequests(), 0u);
  EXPECT_EQ(log_.warningsShown, 0);
  EXPECT_EQ(Requests("query"), 0u);

  // Enabling acts at once: the status moves to loading without another navigation, and the switch
  // is stored in the enabled preference.
  ASSERT_TRUE(bar_->SetEnabled(true));
  EXPECT_EQ(bar_->status() & (BarDisabled | kShown), BarLoading);
  bool enabled = false;
  EXPECT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).GetBool(L"enabled", enabled));
  EXPECT_TRUE(enabled);
}

// An offline browser overrides the page: the band shows BarOffline alone and makes no request.
TEST_F(BarStatusTest, AnOfflineBrowserShowsOfflineAndAsksNothing) {
  ASSERT_TRUE(SiteBand());
  browser_->offline = true;
  Show(L"http://example.com/");
  EXPECT_EQ(bar_->status() & (BarOffline | kShown), BarOffline);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_OFFLINE");
  EXPECT_EQ(bar_->GetDescription(), L"Disabled while the browser is offline.");
  EXPECT_EQ(bar_->api()->OutstandingRequests(), 0u);
}

TEST_F(BarStatusTest, ExcludedHostsFollowThePiecesOfNorepsfor) {
  struct Case {
    const wchar_t* list;
    const wchar_t* host;
    bool excluded;
  };
  const Case cases[] = {
      {L"localhost, .example.com,127.0.0.", L"localhost", true},
      {L"localhost, .example.com,127.0.0.", L"a.example.com", true},
      {L"localhost, .example.com,127.0.0.", L"127.0.0.1", true},
      {L"localhost, .example.com,127.0.0.", L"example.com", false},
      {L"localhost, .example.com,127.0.0.", L"localhost.net", false},
      {L",,  LocalHost ,,", L"localhost", true},
      {L"example.org", L"www2.example.org", false},
      {L"a.example, ,b.example", L"b.example", false},  // a blank piece ends the lookup
      {L"", L"localhost", false},
      {L".", L"a", false},
  };
  ASSERT_TRUE(SiteBand());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "list \"" << zuv::platform::WideToUtf8(c.list) << "\", host "
                                    << zuv::platform::WideToUtf8(c.host));
    SetStr(L"norepsfor", c.list);
    EXPECT_EQ(bar_->NoReputationsFor(c.host), c.excluded);
  }
  // An empty host is never excluded, whatever the list holds; here the last row left it as ".".
  EXPECT_FALSE(bar_->NoReputationsFor(L""));
}

TEST_F(BarStatusTest, AnExcludedHostIsNotRatedAndNotAsked) {
  ASSERT_TRUE(SiteBand());
  SetStr(L"norepsfor", L"example.com");
  Show(L"http://www.example.com/");
  EXPECT_EQ(bar_->status() & kShown, BarNoTarget);
  EXPECT_EQ(bar_->host(), L"");
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_NO_REP_CALCULATED");
  EXPECT_EQ(bar_->GetDescription(), L"Ratings are not available.");
  EXPECT_EQ(bar_->api()->OutstandingRequests(), 0u);
}

// Addresses without a web host, including the band's own zuv: pages and an empty location, all
// show no-target and ask nothing.
TEST_F(BarStatusTest, PagesWithoutAHostHaveNothingToRate) {
  ASSERT_TRUE(SiteBand());
  for (const wchar_t* url : {L"about:blank", L"file:///etc/hosts", L"zuv:settings", L""}) {
    SCOPED_TRACE(zuv::platform::WideToUtf8(url));
    Show(url);
    EXPECT_EQ(bar_->status() & kShown, BarNoTarget);
    EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_NO_REP_CALCULATED");
    EXPECT_EQ(bar_->GetDescription(), L"Ratings are not available.");
    EXPECT_EQ(bar_->api()->OutstandingRequests(), 0u);
  }
}

// A new window stands nowhere yet: its band has nothing to rate, and nothing failed.
TEST_F(BarStatusTest, ANewWindowHasNothingToRate) {
  ASSERT_TRUE(SiteBand());  // the profile now has an identity
  // A second browser and site are built by hand so the band is sited in a window whose location
  // was never set.
  ComPtr<FakeBrowser> browser(new FakeBrowser());
  ComPtr<zuv::host::BrowserSite> site(
      new zuv::host::BrowserSite(browser.get(), zuv::ie::CreateBrowserWindow(zuv::ie::kContentViewClass, nullptr)));
  PartsLog log;
  ComPtr<CZUVBar> bar(new CZUVBar(std::make_unique<RecordingParts>(log)));
  ASSERT_EQ(bar->SetSite(static_cast<IServiceProvider*>(site.get())), S_OK);
  // Right after SetSite, with the identity already on the profile, the band is ready and shows
  // only no-target: neither loading nor failure.
  EXPECT_EQ(bar->status() & (BarNotReady | kShown), BarNoTarget);
  EXPECT_EQ(bar->GetIconFromStatus(), L"24_24_NO_REP_CALCULATED");
  EXPECT_EQ(bar->GetDescription(), L"Ratings are not available.");
  EXPECT_TRUE(log.myTriggers.empty()) << "no location, no host to hand on";
  // The extra band is shut down the way a window closes: CloseDW, then the quit event, then
  // unsiting.
  bar->CloseDW(0);
  browser->Fire(DISPID_ONQUIT, {});
  bar->SetSite(nullptr);
}

// The my-site synchroniser hears of the host of every page the window shows, but not of the
// internal pages that stand in for a site while it is held.
TEST_F(BarStatusTest, TheMySiteSynchroniserIsHandedTheHostOfEveryPageButTheInternalOnes) {
  struct Case {
    const wchar_t* location;
    bool blocking;
    Calls triggers;
  };
  const Case cases[] = {
      {L"http://www.example.com/", false, {L"TriggerMy example.com"}},
      {L"http://www.example.com/", true, {L"TriggerMy example.com"}},
      {L"", false, {}},
      {L"zuv:loading#http://example.net/", true, {}},
      {L"zuv:blocked?target=example.net&0=1#http://example.net/", true, {}},
  };
  ASSERT_TRUE(SiteBand());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << zuv::platform::WideToUtf8(c.location) << (c.blocking ? ", blocking" : ""));
    // Blocking for application 0 must not keep the host of a real site from the synchroniser.
    SetInt(L"warning_type_0", c.blocking ? WarningBlock : WarningNone);
    // Only calls logged after this mark belong to the current case.
    size_t mark = log_.calls.size();
    Show(c.location);
    Calls triggers;
    for (const std::wstring& call : log_.Since(mark)) {
      if (call.starts_with(L"TriggerMy")) triggers.push_back(call);
    }
    EXPECT_EQ(triggers, c.triggers);
    ASSERT_TRUE(WaitIdle());
  }
}

// An update repaints the button only when the status word changed, refreshes the rating
// window each time, and the my-site cookies when the accessible images come or go.
TEST_F(BarStatusTest, UpdatesRepaintOnAChangeAndRenewMySiteWhenTheImagesChange) {
  ASSERT_TRUE(SiteBand());
  zuv::platform::FreezeClock();
  PutRecord(L"example.org", CZUVCache::StatusQuery, 80, 40);
  Show(L"http://example.org/");
  // Among filters the log down to these three calls, so each step compares only them.
  const Calls watched = {L"UpdateMy 0", L"RefreshRatingWindow", L"InvalidateButton"};
  struct Step {
    const char* name;
    bool accessible;
    Calls calls;
  };
  // Each step sets the accessible images: a change calls UpdateMy 0 and repaints the button, an
  // unchanged setting only refreshes the rating window.
  const Step steps[] = {
      {"nothing changed", false, {L"RefreshRatingWindow"}},
      {"accessible images on", true, {L"UpdateMy 0", L"RefreshRatingWindow", L"InvalidateButton"}},
      {"still on", true, {L"RefreshRatingWindow"}},
      {"accessible images off", false, {L"UpdateMy 0", L"RefreshRatingWindow", L"InvalidateButton"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    SetBool(L"accessible", step.accessible);
    size_t mark = log_.calls.size();
    bar_->UpdateBar(ReasonRefresh);
    EXPECT_EQ(log_.Among(watched, mark), step.calls);
  }
  // Lowering the rating from 80 to 10 moves the level from excellent to very poor, a status change
  // that repaints the button without renewing the my-site data.
  PutRecord(L"example.org", CZUVCache::StatusQuery, 10, 40);
  size_t mark = log_.calls.size();
  bar_->UpdateBar(ReasonRefresh);
  EXPECT_EQ(log_.Among(watched, mark), (Calls{L"RefreshRatingWindow", L"InvalidateButton"}));
}

// Icons and texts: the level of trustworthiness alone, the user's own rating, a notice, and
// the accessible images.
TEST_F(BarStatusTest, IconFollowsTheTrustworthinessLevelTestimonyAndNotice) {
  struct Case {
    int32_t reputation;
    bool testified;
    bool accessible;
    const wchar_t* icon;
    const wchar_t* text;
  };
  // Level boundaries: 0 and 19 very poor, 20 and 39 poor, 40 unsatisfactory, 60 and 79 good, 80
  // excellent, -1 not enough ratings. Icons carry NEW_ unless the user testified, and ACC_ with
  // the accessible images.
  const Case cases[] = {
      {-1, false, false, L"24_24_NO_REP_AVAILABLE", L"Not enough ratings for this site."},
      {0, false, false, L"24_24_NEW_DANGER", L"Very poor"},
      {19, true, false, L"24_24_DANGER", L"Very poor"},
      {20, false, false, L"24_24_NEW_NOT_SAFE", L"Poor"},
      {39, true, false, L"24_24_NOT_SAFE", L"Poor"},
      {40, false, true, L"ACC_24_24_NEW_CAUTION", L"Unsatisfactory"},
      {60, true, true, L"ACC_24_24_ALRIGHT", L"Good"},
      {79, false, false, L"24_24_NEW_ALRIGHT", L"Good"},
      {80, false, false, L"24_24_NEW_TRUSTED", L"Excellent"},
  };
  ASSERT_TRUE(SiteBand());
  zuv::platform::FreezeClock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reputation);
    SetBool(L"accessible", c.accessible);
    PutRecord(L"example.org", CZUVCache::StatusQuery, c.reputation, 40);
    int32_t reputation[ZUVApplicationCount] = {c.reputation, 5, 5, -1, 5, -1};  // others lower
    int32_t confidence[ZUVApplicationCount] = {40, 40, 40, 0, 40, 0};
    // The testimony sits in application 4, not 0, yet it still drops NEW_ from the icon in the
    // testified rows.
    int32_t testimony[ZUVApplicationCount] = {-1, -1, -1, -1, c.testified ? 50 : -1, -1};
    int32_t zero[ZUVApplicationCount] = {};
    // SetData replaces the record PutRecord wrote with these per-application arrays, keeping the
    // query status.
    ASSERT_TRUE(Cache().SetData(L"example.org", reputation, confidence, testimony, zero, zero, CZUVCache::StatusQuery));
    Show(L"http://example.org/");
    EXPECT_EQ(bar_->GetIconFromStatus(), c.icon);
    EXPECT_EQ(bar_->GetDescription(), c.text);
    // BarAccessible follows the preference on every update.
    EXPECT_EQ((bar_->status() & BarAccessible) != 0, c.accessible);
  }
}

TEST_F(BarStatusTest, NoticesMarkANewerVersionAndUnreadServerMessages) {
  ASSERT_TRUE(SiteBand());
  zuv::platform::FreezeClock();
  PutRecord(L"example.org", CZUVCache::StatusQuery, 39, 40);
  Show(L"http://example.org/");
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_NEW_NOT_SAFE");

  // Storing 20090131 swaps the NEW_ prefix for MESSAGE_; storing 20090130 afterwards gives no
  // notice for the rest of the case.
  SetInt(L"update_version", 20090131);
  Show(L"http://example.org/");
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_MESSAGE_NOT_SAFE");
  SetInt(L"update_version", 20090130);

  // This message has text but an empty fourth field, and raises no notice.
  bar_->SetServerMessage({L"Maintenance tonight", L"info", L"downtime", L""});
  Show(L"http://example.org/");
  EXPECT_EQ(bar_->status() & BarNotice, 0u);

  // The first message ever seen is unread; closing the rating window reads it.
  bar_->SetServerMessage({L"New features", L"info", L"m42", L"http://www.zuv.example/m42"});
  Show(L"http://example.org/");
  EXPECT_NE(bar_->status() & BarNotice, 0u);
  // Closing the rating window stores the message's id, m42, as last_message, after which the same
  // message no longer counts as unread.
  bar_->UpdateBar(ReasonWindowClosed);
  std::wstring last;
  EXPECT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).GetStr(L"last_message", last));
  EXPECT_EQ(last, L"m42");
  Show(L"http://example.org/");
  EXPECT_EQ(bar_->status() & BarNotice, 0u);

  bar_->SetServerMessage({L"", L"info", L"m43", L""});  // without a text there is no message
  Show(L"http://example.org/");
  EXPECT_EQ(bar_->status() & BarNotice, 0u);
}

// A failed record with a pending update notice shows both bits, and the icon joins MESSAGE_ to the
// no-ratings image rather than the service-problem one.
TEST_F(BarStatusTest, AFailureWithANoticeShowsTheMessageIcon) {
  ASSERT_TRUE(SiteBand());
  zuv::platform::FreezeClock();
  SetInt(L"update_version", 20100000);
  PutRecord(L"example.org", CZUVCache::StatusSent, -1, 0);
  Show(L"http://example.org/");
  EXPECT_EQ(bar_->status() & (kShown | BarNotice), BarFailed | BarNotice);
  EXPECT_EQ(bar_->GetIconFromStatus(), L"24_24_MESSAGE_NO_REP_AVAILABLE");
  EXPECT_EQ(bar_->GetDescription(), L"Failed to load ratings; retrying shortly.");
}

}  // namespace
}  // namespace zuvtest
