// The band in its browser: siting, the browser's events in their order and frames, and the
// band operations the browser calls.
#include <gtest/gtest.h>

#include "platform/ie/ViewWindow.h"
#include "platform/kernel/Clock.h"
#include "service/ZUVAPI.h"
#include "tests/browser/BarFixture.h"
#include "tests/service/QueryFixture.h"

namespace zuvtest {
namespace {

// Adds a second FakeBrowser that stands in as a sub-frame; Top and Frame cast through IWebBrowser2
// first, the same cast the fixture's AsDispatch uses, so the IDispatch pointers passed as event
// arguments match the ones the band is given for the top browser.
class BarEventsTest : public BarTest {
 protected:
  IDispatch* Top() { return static_cast<IWebBrowser2*>(browser_.get()); }
  IDispatch* Frame() { return static_cast<IWebBrowser2*>(frame_.get()); }
  // Never sited or connected; it only serves as the first argument of sub-frame events.
  ComPtr<FakeBrowser> frame_{new FakeBrowser()};
};

// Sites that fall short of what the band needs, one step at a time.
class PartialSite final : public zuv::com::Object<IServiceProvider, IOleWindow> {
 public:
  // NoTopBrowser fails every QueryService, NoBrowser answers the top-level-browser service with
  // itself but returns S_OK and a null pointer for any other service, and NoWindow forwards other
  // services to the real browser and fails only GetWindow.
  enum Lack { NoTopBrowser, NoBrowser, NoWindow };
  PartialSite(Lack lack, IServiceProvider* browser) : lack_(lack), browser_(browser) {}
  HRESULT QueryService(REFIID service, REFIID iid, void** object) override {
    *object = nullptr;
    if (lack_ == NoTopBrowser) return E_NOINTERFACE;
    // Asking for the top-level browser returns this same object, so the band's later service
    // queries come back through this method.
    if (service == SID_STopLevelBrowser) return QueryInterface(iid, object);
    if (lack_ == NoBrowser) return S_OK;  // succeeds, and gives nothing
    return browser_->QueryService(service, iid, object);
  }
  HRESULT GetWindow(HWND& window) override {
    window = nullptr;
    return lack_ == NoWindow ? E_FAIL : S_OK;
  }
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }

 private:
  Lack lack_;
  ComPtr<IServiceProvider> browser_;
};

// Each incomplete site must make SetSite return E_FAIL without leaving a sink on the browser; the
// sink count is checked after every attempt, so a later failure cannot hide an earlier leak.
// Unsiting with null still succeeds after all of them.
TEST_F(BarEventsTest, SitingFailsWithoutBrowserOrWindowAndConnectsNothing) {
  // Built directly rather than through SiteBand, which would site it on the complete site_.
  bar_ = ComPtr<CZUVBar>(new CZUVBar(std::make_unique<RecordingParts>(log_)));
  ComPtr<IUnknown> sites[] = {
      ComPtr<IUnknown>(static_cast<IOleWindow*>(new NoServices())),
      ComPtr<IUnknown>(static_cast<IServiceProvider*>(new PartialSite(PartialSite::NoTopBrowser, browser_.get()))),
      ComPtr<IUnknown>(static_cast<IServiceProvider*>(new PartialSite(PartialSite::NoBrowser, browser_.get()))),
      ComPtr<IUnknown>(static_cast<IServiceProvider*>(new PartialSite(PartialSite::NoWindow, browser_.get()))),
  };
  for (const ComPtr<IUnknown>& site : sites) {
    EXPECT_EQ(bar_->SetSite(site.get()), E_FAIL);
    EXPECT_EQ(browser_->Sinks(), 0u);
  }
  EXPECT_EQ(bar_->SetSite(nullptr), S_OK);
}

TEST_F(BarEventsTest, SitingConnectsTheEventsAndQuitDisconnectsThem) {
  ASSERT_TRUE(SiteBand());
  EXPECT_EQ(browser_->Sinks(), 1u);
  HWND button = nullptr;
  EXPECT_EQ(bar_->GetWindow(button), S_OK);
  EXPECT_NE(button, nullptr);
  // After the quit event the connection is gone, Navigate returns false, CloseDW still succeeds,
  // and GetWindow still returns S_OK but with a null window.
  browser_->Fire(DISPID_ONQUIT, {});
  EXPECT_EQ(browser_->Sinks(), 0u);
  // Without a browser the band cannot move the window.
  EXPECT_FALSE(bar_->Navigate(L"http://example.com/", 0));
  EXPECT_EQ(bar_->CloseDW(0), S_OK);
  EXPECT_EQ(bar_->GetWindow(button), S_OK);
  EXPECT_EQ(button, nullptr);
}

// A second siting while connected (the browser re-sites a band it moves): one connection, to
// the browser of the latest site, so each event arrives once.
TEST_F(BarEventsTest, SitingAgainKeepsOneConnectionToTheLatestBrowser) {
  ASSERT_TRUE(SiteBand());
  // The call-log mark and the report count taken here isolate what the second SetSite alone does.
  size_t mark = log_.calls.size();
  int reports = reports_;
  ASSERT_EQ(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())), S_OK);
  EXPECT_EQ(reports_, reports + 1) << "a connection that already exists is still reported";
  // The existing button is reparented rather than a second one being created.
  EXPECT_EQ(log_.Among({L"CreateButton", L"ReparentButton"}, mark), Calls{L"ReparentButton"});
  EXPECT_EQ(browser_->Sinks(), 1u);
  // A frame document starting the timers exactly once shows that only one sink receives the event.
  browser_->Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(Frame()), VARIANT(L"http://ad.example/")});
  EXPECT_EQ(log_.timersStarted, 1);

  ComPtr<FakeBrowser> other(new FakeBrowser());
  ComPtr<zuv::host::BrowserSite> site(
      new zuv::host::BrowserSite(other.get(), zuv::ie::CreateBrowserWindow(zuv::ie::kContentViewClass, nullptr)));
  // Siting on a site with a different FakeBrowser moves the single connection: the old browser
  // drops to zero sinks and the new one has one.
  ASSERT_EQ(bar_->SetSite(static_cast<IServiceProvider*>(site.get())), S_OK);
  EXPECT_EQ(browser_->Sinks(), 0u);
  EXPECT_EQ(other->Sinks(), 1u);
  other->Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(Frame()), VARIANT(L"http://ad.example/")});
  EXPECT_EQ(log_.timersStarted, 2);
  // The quit event from the new browser ends the connection, so TearDown finds no sinks left to
  // quit.
  other->Fire(DISPID_ONQUIT, {});
  EXPECT_EQ(other->Sinks(), 0u);
  ASSERT_TRUE(WaitIdle());
}

TEST_F(BarEventsTest, TopNavigationsHideThePopupAndOverlaySubFramesNeither) {
  ASSERT_TRUE(SiteBand());
  browser_->location = L"http://example.org/";
  size_t mark = log_.calls.size();
  ASSERT_TRUE(BeforeNavigate(Top(), L"http://example.org/"));
  // A top BeforeNavigate2 runs InitializeMy and then hides the popup and the warning, in that
  // order.
  EXPECT_EQ(log_.Since(mark), (Calls{L"InitializeMy", L"HideSearchPopup", L"HideWarning"}));

  mark = log_.calls.size();
  // Called through Invoke with a plain false as the cancel argument rather than a by-reference
  // VARIANT; a sub-frame navigation only runs InitializeMy.
  EXPECT_EQ(bar_->Invoke(DISPID_BEFORENAVIGATE2, DISPATCH_METHOD,
                         DISPPARAMS{{VARIANT(Frame()), VARIANT(L"http://ad.example/"), VARIANT(0), VARIANT(L""), VARIANT(),
                                     VARIANT(), VARIANT(false)}},
                         nullptr),
            S_OK);
  EXPECT_EQ(log_.Since(mark), Calls{L"InitializeMy"});
  browser_->Fire(DISPID_NAVIGATECOMPLETE2, {VARIANT(Frame()), VARIANT(L"http://ad.example/")});
  // The frame's NavigateComplete2 leaves the host taken from browser_->location, set above, not
  // from the frame's URL.
  EXPECT_EQ(bar_->host(), L"example.org");  // the top's location, read again
  EXPECT_EQ(bar_->status() & BarLoading, BarLoading);
  ASSERT_TRUE(WaitIdle());
}

TEST_F(BarEventsTest, DownloadsAfterTheTopDocumentRunThePagePassesAgain) {
  ASSERT_TRUE(SiteBand());
  browser_->document = ComPtr<IDispatch>(new FakeDocument());
  browser_->location = L"http://example.org/";
  // A DownloadComplete before any top document has completed triggers nothing.
  browser_->Fire(DISPID_DOWNLOADCOMPLETE, {});
  EXPECT_EQ(log_.settingsTriggers, 0);
  browser_->Fire(DISPID_NAVIGATECOMPLETE2, {VARIANT(Top()), VARIANT(browser_->location)});
  browser_->Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(Top()), VARIANT(browser_->location)});
  EXPECT_EQ(log_.settingsTriggers, 1);
  EXPECT_EQ(log_.documentsSearched, 1);
  browser_->Fire(DISPID_DOWNLOADCOMPLETE, {});
  browser_->Fire(DISPID_DOWNLOADCOMPLETE, {});
  // After the top DocumentComplete, each later DownloadComplete adds one settings trigger and one
  // document search: 1 + 2 = 3 of each.
  EXPECT_EQ(log_.settingsTriggers, 3);
  EXPECT_EQ(log_.documentsSearched, 3);
  // A new navigation forgets the completed document.
  ASSERT_TRUE(BeforeNavigate(Top(), L"http://example.com/"));
  // After the new BeforeNavigate, DownloadComplete no longer runs the passes, so the settings
  // count stays at 3.
  browser_->Fire(DISPID_DOWNLOADCOMPLETE, {});
  EXPECT_EQ(log_.settingsTriggers, 3);
  ASSERT_TRUE(WaitIdle());
}

// Offline or switched off, the top document still binds the settings page; the annotation
// waits.
TEST_F(BarEventsTest, OfflineOrDisabledTheTopDocumentBindsTheSettingsButAnnotatesNothing) {
  ASSERT_TRUE(SiteBand());
  browser_->document = ComPtr<IDispatch>(new FakeDocument());
  browser_->offline = true;
  ASSERT_TRUE(Visit(L"http://example.org/"));
  // Offline, the settings page is bound once but no document search runs; disabled, the second
  // visit raises settings to 2 and searches stay at 0.
  EXPECT_EQ(log_.settingsTriggers, 1);
  EXPECT_EQ(log_.documentsSearched, 0);
  browser_->offline = false;
  ASSERT_TRUE(bar_->SetEnabled(false));
  ASSERT_TRUE(Visit(L"http://example.org/"));
  EXPECT_EQ(log_.settingsTriggers, 2);
  EXPECT_EQ(log_.documentsSearched, 0);
  ASSERT_TRUE(WaitIdle());
}

// The top document: the popup goes first, then the status with the my-site trigger before the
// page passes; a frame's document only starts the button's timers.
TEST_F(BarEventsTest, TheTopDocumentHidesThePopupThenRunsThePagePasses) {
  ASSERT_TRUE(SiteBand());
  browser_->document = ComPtr<IDispatch>(new FakeDocument());
  browser_->location = L"http://www.example.org/";
  size_t mark = log_.calls.size();
  // On the top's NavigateComplete2 only the my-site trigger, with the host given without its www
  // prefix, and the rating refresh run among the passes.
  browser_->Fire(DISPID_NAVIGATECOMPLETE2, {VARIANT(Top()), VARIANT(browser_->location)});
  // Used as a filter with Among, so unrelated calls in between neither break nor satisfy the order
  // checks.
  const Calls passes = {L"HideSearchPopup", L"TriggerMy example.org", L"TriggerSettings", L"ProcessSearch",
                        L"RefreshRatingWindow"};
  EXPECT_EQ(log_.Among(passes, mark), (Calls{L"TriggerMy example.org", L"RefreshRatingWindow"}));

  mark = log_.calls.size();
  browser_->Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(Frame()), VARIANT(L"http://ad.example/")});
  EXPECT_EQ(log_.Since(mark), Calls{L"StartButtonTimers"});

  mark = log_.calls.size();
  browser_->Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(Top()), VARIANT(browser_->location)});
  // The top DocumentComplete runs all five passes in the listed order, and hiding the popup is the
  // very first logged call.
  EXPECT_EQ(log_.Among(passes, mark), passes);
  ASSERT_FALSE(log_.Since(mark).empty());
  EXPECT_EQ(log_.Since(mark).front(), L"HideSearchPopup");
  ASSERT_TRUE(WaitIdle());
}

TEST_F(BarEventsTest, AReloadForcesTheMySiteUpdateAndRefreshesTheStatus) {
  ASSERT_TRUE(SiteBand());
  browser_->location = L"http://www.example.org/";
  size_t mark = log_.calls.size();
  EXPECT_TRUE(bar_->UpdateMy());
  // The forced update is logged with argument 1 and never 0, followed by the trigger and the
  // status refresh.
  EXPECT_EQ(log_.Among({L"UpdateMy 1", L"UpdateMy 0", L"TriggerMy example.org", L"RefreshRatingWindow"}, mark),
            (Calls{L"UpdateMy 1", L"TriggerMy example.org", L"RefreshRatingWindow"}));
  ASSERT_TRUE(WaitIdle());
}

TEST_F(BarEventsTest, LinksWithoutRatingsAreAskedForInOneBatch) {
  ASSERT_TRUE(SiteBand());
  browser_->document = ComPtr<IDispatch>(new FakeDocument());
  // Both hosts have no rating; the test expects them to be asked for in a single link request, and
  // example.net to end up cached with StatusLink.
  log_.missing = {L"example.com", L"example.net"};
  ASSERT_TRUE(Visit(L"http://example.org/search?q=x"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Requests("link"), 1u);
  EXPECT_EQ(Record(L"example.net").status, static_cast<uint32_t>(CZUVCache::StatusLink));
  // The answer runs the annotation again.
  EXPECT_GE(log_.documentsSearched, 2);
}

TEST_F(BarEventsTest, FrameDocumentsStartTheButtonTimersOnlyWhileEnabled) {
  ASSERT_TRUE(SiteBand());
  browser_->Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(Frame()), VARIANT(L"http://ad.example/")});
  // The first frame document starts the timers; once disabled, a second one leaves the count at 1.
  EXPECT_EQ(log_.timersStarted, 1);
  ASSERT_TRUE(bar_->SetEnabled(false));
  browser_->Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(Frame()), VARIANT(L"http://ad.example/")});
  EXPECT_EQ(log_.timersStarted, 1);
}

TEST_F(BarEventsTest, SwitchingTabsHidesTheWarningAndComingBackShowsAndCountsIt) {
  ASSERT_TRUE(SiteBand());
  ASSERT_TRUE(Visit(L"http://malware.example/"));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(log_.warningsShown, 1);
  int hidden = log_.warningsHidden;
  constexpr int32_t kBoth = OLECMDIDF_WINDOWSTATE_USERVISIBLE | OLECMDIDF_WINDOWSTATE_ENABLED;
  // Flags 0 with both bits valid means the tab left view: the warning is hidden and the snapshot
  // reports none.
  browser_->Fire(DISPID_WINDOWSTATECHANGED, {VARIANT(0), VARIANT(kBoth)});
  EXPECT_EQ(log_.warningsHidden, hidden + 1);
  BandStatusSnapshot snapshot;
  ASSERT_EQ(bar_->GetStatusSnapshot(snapshot), S_OK);
  EXPECT_EQ(snapshot.warning, BandWarning::None);
  // Coming back with both bits set shows the warning again and raises the cached warned count for
  // the host to 2.
  browser_->Fire(DISPID_WINDOWSTATECHANGED, {VARIANT(kBoth), VARIANT(kBoth)});
  EXPECT_EQ(log_.warningsShown, 2);
  EXPECT_EQ(Record(L"malware.example").warned, 2u);
  // A good site is not warned about on return.
  ASSERT_TRUE(Visit(L"http://example.com/"));
  ASSERT_TRUE(WaitIdle());
  // After visiting a good site, coming back shows nothing, so the shown count stays at 2.
  browser_->Fire(DISPID_WINDOWSTATECHANGED, {VARIANT(kBoth), VARIANT(kBoth)});
  EXPECT_EQ(log_.warningsShown, 2);
}

// Which bits the browser marks valid decides: a bit outside the mask says nothing, whatever
// its value in the flags.
TEST_F(BarEventsTest, WindowStateHidesTheWarningOnlyForAValidBitThatIsClear) {
  constexpr int32_t kVisible = OLECMDIDF_WINDOWSTATE_USERVISIBLE;
  constexpr int32_t kEnabled = OLECMDIDF_WINDOWSTATE_ENABLED;
  constexpr int32_t kBoth = kVisible | kEnabled;
  // hides selects the expected log: HideWarning when true, ShowWarning when false.
  struct Case {
    int32_t flags;
    int32_t mask;
    bool hides;
  };
  // For example {kEnabled, kVisible, true}: the visible bit is valid and clear, so the warning
  // hides; {kVisible, kVisible, false}: valid and set, so it shows; {0, 0x4, false}: the only
  // valid bit is neither of the two, so it shows.
  const Case cases[] = {
      {0, 0, false},               {0, kVisible, true},         {0, kEnabled, true},
      {kEnabled, kVisible, true},  {kVisible, kEnabled, true},  {kVisible, kVisible, false},
      {kEnabled, kEnabled, false}, {kVisible, kBoth, true},     {kEnabled, kBoth, true},
      {kBoth, kBoth, false},       {0, 0x4, false},
  };
  ASSERT_TRUE(SiteBand());
  ASSERT_TRUE(Visit(L"http://malware.example/"));
  ASSERT_TRUE(WaitIdle());
  // The warning must be up before the loop so that every event yields either a hide or a show.
  ASSERT_EQ(log_.warningsShown, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", mask " << c.mask);
    size_t mark = log_.calls.size();
    browser_->Fire(DISPID_WINDOWSTATECHANGED, {VARIANT(c.flags), VARIANT(c.mask)});
    // Every window-state event, whether it hides or shows, is followed by hiding the search popup.
    Calls expected = {c.hides ? L"HideWarning" : L"ShowWarning", L"HideSearchPopup"};
    EXPECT_EQ(log_.Since(mark), expected);
  }
}

TEST_F(BarEventsTest, ShowingAndClosingTheBandDriveTheButtonAndTheWindowsOverThePage) {
  ASSERT_TRUE(SiteBand());
  size_t mark = log_.calls.size();
  EXPECT_EQ(bar_->ShowDW(true), S_OK);
  EXPECT_EQ(bar_->ShowDW(false), S_OK);
  // ShowDW maps straight to ShowButton with 1 or 0.
  EXPECT_EQ(log_.Since(mark), (Calls{L"ShowButton 1", L"ShowButton 0"}));
  mark = log_.calls.size();
  EXPECT_EQ(bar_->CloseDW(0), S_OK);
  // Closing tears down the rating window and the warning, then hides the button before destroying
  // it.
  EXPECT_EQ(log_.Since(mark), (Calls{L"DestroyRatingWindow", L"DestroyWarning", L"ShowButton 0", L"DestroyButton"}));
  // Once closed there is no button left to show or close.
  mark = log_.calls.size();
  EXPECT_EQ(bar_->ShowDW(true), S_OK);
  EXPECT_EQ(bar_->CloseDW(0), S_OK);
  EXPECT_EQ(log_.Since(mark), Calls{});
}

TEST_F(BarEventsTest, BandIsThirtyByTwentyFourInEveryViewMode) {
  ASSERT_TRUE(SiteBand());
  // Each of these mode values must give the same fixed size.
  for (uint32_t mode : {0u, 1u, 2u, 4u}) {
    DESKBANDINFO info;
    // Every mask bit is requested, including DBIM_BKCOLOR, which the band clears; the title starts
    // as "old" so an empty result shows the band wrote it.
    info.dwMask = DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_ACTUAL | DBIM_TITLE | DBIM_MODEFLAGS | DBIM_BKCOLOR;
    info.wszTitle = L"old";
    ASSERT_EQ(bar_->GetBandInfo(7, mode, &info), S_OK);
    EXPECT_EQ(info.ptMinSize.x, 30);
    EXPECT_EQ(info.ptMinSize.y, 24);
    EXPECT_EQ(info.ptMaxSize.x, 30);
    EXPECT_EQ(info.ptMaxSize.y, 24);
    EXPECT_EQ(info.ptIntegral.x, 30);
    // The band asks for a 30-pixel horizontal step and a vertical step of 0.
    EXPECT_EQ(info.ptIntegral.y, 0);
    EXPECT_EQ(info.ptActual.x, 30);
    EXPECT_EQ(info.ptActual.y, 24);
    EXPECT_EQ(info.wszTitle, L"");
    EXPECT_EQ(info.dwMask & DBIM_BKCOLOR, 0u);
  }
  // A null info pointer is refused rather than written through.
  EXPECT_EQ(bar_->GetBandInfo(0, 0, nullptr), E_INVALIDARG);
  CLSID clsid{};
  EXPECT_EQ(bar_->GetClassID(clsid), S_OK);
  EXPECT_EQ(clsid, CZUVBar::kCLSID);
  // S_FALSE: the band reports nothing to save.
  EXPECT_EQ(bar_->IsDirty(), S_FALSE);
}

TEST_F(BarEventsTest, MalformedEventsAreRefusedAndUnknownOnesIgnored) {
  ASSERT_TRUE(SiteBand());
  // BeforeNavigate2 with one argument, DocumentComplete with none and WindowStateChanged with text
  // flags are all refused with E_INVALIDARG.
  EXPECT_EQ(bar_->Invoke(DISPID_BEFORENAVIGATE2, DISPATCH_METHOD, DISPPARAMS{{VARIANT(Top())}}, nullptr), E_INVALIDARG);
  EXPECT_EQ(bar_->Invoke(DISPID_DOCUMENTCOMPLETE, DISPATCH_METHOD, DISPPARAMS{}, nullptr), E_INVALIDARG);
  EXPECT_EQ(bar_->Invoke(DISPID_WINDOWSTATECHANGED, DISPATCH_METHOD, DISPPARAMS{{VARIANT(L"x"), VARIANT(1)}}, nullptr),
            E_INVALIDARG);
  // DownloadBegin, an event the band does not act on, is accepted with S_OK.
  EXPECT_EQ(bar_->Invoke(DISPID_DOWNLOADBEGIN, DISPATCH_METHOD, DISPPARAMS{}, nullptr), S_OK);
}

}  // namespace
}  // namespace zuvtest
