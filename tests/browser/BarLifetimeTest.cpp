// The band's life: what it is built from and in which order, what its constructor finds out
// about the browser, each way siting can fail, and the teardown in reverse.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/ZUVFoundation.h"
#include "page/ZUVSearch.h"
#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "tests/browser/BarFixture.h"
#include "tests/service/QueryFixture.h"

namespace zuvtest {
namespace {

// A site that fails the band at one step of siting; past that step it answers as the browser's
// own site does.
class FailingSite final : public zuv::com::Object<IServiceProvider, IOleWindow> {
 public:
  // Each step names the point of siting where the band is let down; the steps before it answer as
  // a working site would.
  enum Step { TopFails, TopEmpty, BrowserFails, BrowserEmpty, NoWindow };
  FailingSite(Step step, IServiceProvider* site) : step_(step), site_(site) {}
  // The out-pointer is cleared first, so an "empty" step hands back S_OK with a null object rather
  // than whatever the caller left there.
  HRESULT QueryService(REFIID service, REFIID iid, void** object) override {
    *object = nullptr;
    if (service == SID_STopLevelBrowser) {
      if (step_ == TopFails) return E_FAIL;
      if (step_ == TopEmpty) return S_OK;
      // Answers with itself, so the band's following queries for the browser come back through
      // this site and meet the later steps.
      return QueryInterface(iid, object);
    }
    if (service == SID_SWebBrowserApp) {
      if (step_ == BrowserFails) return E_FAIL;
      if (step_ == BrowserEmpty) return S_OK;
    }
    // SID_SWebBrowserApp on a step past BrowserEmpty, and every other service, goes to the real
    // site, so the band gets the fake browser.
    return site_->QueryService(service, iid, object);
  }
  // Fails for every step, but the earlier steps have already stopped siting by then, so only
  // NoWindow is traced here.
  HRESULT GetWindow(HWND& window) override {
    window = nullptr;
    return E_FAIL;
  }
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }

 private:
  Step step_;
  ComPtr<IServiceProvider> site_;
};

// A button window that cannot be made, without even a log entry; it drives the "Create failed"
// case.
class NoButtonParts final : public RecordingParts {
 public:
  using RecordingParts::RecordingParts;
  bool CreateButton(HWND, HWND&) override { return false; }
};

// Parts whose synchroniser, settings binding and annotator each fail.
class FailingParts final : public RecordingParts {
 public:
  using RecordingParts::RecordingParts;
  // Failing here is traced as "Initialize failed" at the first BeforeNavigate2.
  bool InitializeMy() override { return false; }
  bool UpdateMy(bool) override { return false; }
  // The base call still runs, so log_.settingsTriggers counts each attempt although every one of
  // them fails.
  bool TriggerSettings(const std::wstring& location, IDispatch* document) override {
    RecordingParts::TriggerSettings(location, document);
    return false;
  }
  // Returns false without touching the sets, so the band sees "Process failed" and no links.
  bool ProcessSearch(IDispatch*, uint32_t, std::set<std::wstring>&, std::set<std::wstring>&) override {
    return false;
  }
};

// Parts that throw where the band's events and page passes reach them.
class ThrowingParts final : public RecordingParts {
 public:
  using RecordingParts::RecordingParts;
  // Reached from DISPID_WINDOWSTATECHANGED in the test below.
  void HideSearchPopup() override { throw std::runtime_error("popup"); }
  // Reached from UpdateSearch, directly or from a page's download.
  bool ProcessSearch(IDispatch*, uint32_t, std::set<std::wstring>&, std::set<std::wstring>&) override {
    throw std::runtime_error("search");
  }
};

class BarLifetimeTest : public BarTest {
 protected:
  // Points the trace at a file in the test's profile, then resets tracing so the new path is
  // picked up at once.
  void StartTracing() {
    CZUVPrefs(ZUV_KEY_MAIN).SetStr(L"trace", zuv::platform::Utf8ToWide(profile_.dir() + "/trace"));
    ZUVResetTraceForTesting();
  }
  // The trace so far, its file closed.
  std::string StopTracing() {
    // The empty path turns tracing off, and the reset closes the file so it can be read whole.
    CZUVPrefs(ZUV_KEY_MAIN).SetStr(L"trace", L"");
    ZUVResetTraceForTesting();
    std::string trace;
    // Gathers every file whose name begins with "trace.", in directory order (rfind at 0 is a
    // prefix test).
    for (const auto& entry : std::filesystem::directory_iterator(profile_.dir())) {
      if (entry.path().filename().string().rfind("trace.", 0) == 0) trace += ReadFile(entry.path().string());
    }
    return trace;
  }
  // The first of `lines` missing from `trace` in that order; empty when all are there.
  static std::string FirstOutOfOrder(const std::string& trace, const std::vector<std::string>& lines) {
    // Each line is searched from just past where the previous one started, so a line listed twice
    // needs two separate occurrences. For example, {"A\n", "A\n"} against "x: A\n" fails on the
    // second "A\n". A line without "\n" matches any trace line that begins with it.
    size_t at = 0;
    for (const std::string& line : lines) {
      at = trace.find(": " + line, at);
      if (at == std::string::npos) return line;
      at += line.size();
    }
    return {};
  }
};

TEST_F(BarLifetimeTest, MembersAreBuiltInOrderAndTornDownInReverse) {
  StartTracing();
  {
    // The block's end drops the only reference, so FinalRelease and every destructor are traced
    // before StopTracing.
    ComPtr<CZUVBar> bar(new CZUVBar(std::make_unique<RecordingParts>(log_)));
  }
  const std::string trace = StopTracing();
  const std::vector<std::string> order = {
      "CZUVAPI::CZUVAPI(",
      "CZUVMy::CZUVMy()\n",
      "CZUVImage::CZUVImage()\n",
      "CZUVSearch::CZUVSearch()\n",
      "CZUVSettings::CZUVSettings()\n",
      "CZUVWarning::CZUVWarning()\n",
      "CZUVWindow::CZUVWindow()\n",
      "CZUVBar::CZUVBar()\n",
      "CZUVBar::FinalRelease()\n",
      "CZUVBar::~CZUVBar()\n",
      "CZUVWindow::~CZUVWindow()\n",
      "CZUVWarning::~CZUVWarning()\n",
      "CZUVSettings::~CZUVSettings()\n",
      "CZUVSearch::~CZUVSearch()\n",
      "CZUVImage::~CZUVImage()\n",
      "CZUVMy::~CZUVMy()\n",
      "CZUVAPI::~CZUVAPI()\n",
  };
  // On failure, the whole trace is printed with the line that broke the order.
  EXPECT_EQ(FirstOutOfOrder(trace, order), "") << trace;
}

TEST_F(BarLifetimeTest, TheConstructorFindsATabbedBrowserAndNoThemePainter) {
  StartTracing();
  ComPtr<CZUVBar> bar(new CZUVBar(std::make_unique<RecordingParts>(log_)));
  const std::string trace = StopTracing();
  EXPECT_EQ(FirstOutOfOrder(trace, {"CZUVBar::CZUVBar()\n", "CZUVBar::CZUVBar: Found CoInternetIsFeatureEnabled\n",
                                    "CZUVBar::CZUVBar: Detected IE >= 7\n"}),
            "")
      << trace;
  // No themed-background function is found in this environment.
  EXPECT_EQ(trace.find("Found DrawThemeParentBackground"), std::string::npos) << trace;
  EXPECT_EQ(bar->search()->imageType(), L".png");
}

// Each failure leaves its trace line, is reported once (a button window that cannot be made
// is reported where it failed), and leaves the band without events.
TEST_F(BarLifetimeTest, EachSitingFailureIsTracedAndReported) {
  // The fixture's working site: the fallback for FailingSite, and the site itself in the last two
  // cases.
  IServiceProvider* good = site_.get();
  // line is the expected tail of the SetSite trace line; noButton swaps in NoButtonParts; noEvents
  // takes the browser's connection point away; reports is how many reports siting adds.
  struct Case {
    const char* line;
    ComPtr<IUnknown> site;
    bool noButton;
    bool noEvents;
    int reports;
  };
  // The cases follow siting's order. NoServices offers only IOleWindow, so the band cannot get a
  // service provider from it at all.
  const Case cases[] = {
      {"Failed to query IServiceProvider from site\n", ComPtr<IUnknown>(static_cast<IOleWindow*>(new NoServices())),
       false, false, 1},
      {"QueryService failed for SID_STopLevelBrowser\n",
       ComPtr<IUnknown>(static_cast<IServiceProvider*>(new FailingSite(FailingSite::TopFails, good))), false, false, 1},
      {"Failed to query IServiceProvider from SID_STopLevelBrowser\n",
       ComPtr<IUnknown>(static_cast<IServiceProvider*>(new FailingSite(FailingSite::TopEmpty, good))), false, false, 1},
      {"QueryService failed for SID_SWebBrowserApp\n",
       ComPtr<IUnknown>(static_cast<IServiceProvider*>(new FailingSite(FailingSite::BrowserFails, good))), false,
       false, 1},
      {"Failed to query IWebBrowser2 from SID_SWebBrowserApp\n",
       ComPtr<IUnknown>(static_cast<IServiceProvider*>(new FailingSite(FailingSite::BrowserEmpty, good))), false,
       false, 1},
      {"Failed to get parent window\n",
       ComPtr<IUnknown>(static_cast<IServiceProvider*>(new FailingSite(FailingSite::NoWindow, good))), false, false, 1},
      {"Create failed\n", ComPtr<IUnknown>(static_cast<IServiceProvider*>(good)), true, false, 1},
      {"AtlAdvise failed\n", ComPtr<IUnknown>(static_cast<IServiceProvider*>(good)), false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Set on every pass, so a case never inherits the previous case's value.
    browser_->noEvents = c.noEvents;
    std::unique_ptr<IZUVBarParts> parts =
        c.noButton ? std::make_unique<NoButtonParts>(log_) : std::make_unique<RecordingParts>(log_);
    ComPtr<CZUVBar> bar(new CZUVBar(std::move(parts)));
    // Started after construction, so only SetSite's own lines are read.
    StartTracing();
    int reports = reports_;
    EXPECT_EQ(bar->SetSite(c.site.get()), E_FAIL);
    EXPECT_EQ(reports_ - reports, c.reports);
    const std::string trace = StopTracing();
    EXPECT_NE(trace.find(": CZUVBar::SetSite: " + std::string(c.line)), std::string::npos) << trace;
    // The band never got as far as updating its status.
    EXPECT_EQ(trace.find("CZUVBar::UpdateStatus("), std::string::npos) << trace;
    // No sink is left behind, even in the "AtlAdvise failed" case.
    EXPECT_EQ(browser_->Sinks(), 0u);
    // Closing and unsiting a band whose siting failed must still succeed, leaving the shared
    // browser clean for the next case.
    bar->CloseDW(0);
    EXPECT_EQ(bar->SetSite(nullptr), S_OK);
  }
}

// The band goes on past a failing member, leaving the member's trace line; a missing
// document, or a browser gone with OnQuit, leaves the page passes out.
TEST_F(BarLifetimeTest, EachFailingPagePassLeavesItsTraceLine) {
  ASSERT_TRUE(SiteBand(std::make_unique<FailingParts>(log_)));
  StartTracing();
  // Siting and the visit run before the document exists, so BeforeNavigate2 fails to initialise
  // and DocumentComplete finds no document.
  ASSERT_TRUE(Visit(L"http://example.org/"));
  // With a document in place, the download's pass reaches TriggerSettings and then UpdateSearch,
  // and both fail.
  browser_->document = ComPtr<IDispatch>(new FakeDocument());
  browser_->Fire(DISPID_DOWNLOADCOMPLETE, {});
  int reports = reports_;
  // UpdateMy still answers true; its failure shows only as one report and a trace line.
  EXPECT_TRUE(bar_->UpdateMy());
  EXPECT_EQ(reports_, reports + 1);
  // OnQuit disconnects the band, so a later DownloadComplete again finds no document.
  browser_->Fire(DISPID_ONQUIT, {});
  EXPECT_EQ(bar_->Invoke(DISPID_DOWNLOADCOMPLETE, DISPATCH_METHOD, DISPPARAMS{}, nullptr), S_OK);
  // A second quit has no connection left to undo, so AtlUnadvise fails and is reported.
  EXPECT_EQ(bar_->Invoke(DISPID_ONQUIT, DISPATCH_METHOD, DISPPARAMS{}, nullptr), S_OK);
  EXPECT_EQ(reports_, reports + 2) << "a quit without a connection is reported";
  ASSERT_TRUE(WaitIdle());
  const std::string trace = StopTracing();
  EXPECT_EQ(FirstOutOfOrder(trace, {"CZUVBar::Invoke: DISPID_BEFORENAVIGATE2\n", "CZUVBar::Invoke: Initialize failed\n",
                                    "CZUVBar::Invoke: DISPID_DOCUMENTCOMPLETE (final)\n",
                                    "CZUVBar::UpdateDocument: get_Document failed\n",
                                    "CZUVBar::Invoke: DISPID_DOWNLOADCOMPLETE\n",
                                    "CZUVBar::UpdateDocument: Trigger failed\n", "CZUVBar::UpdateSearch()\n",
                                    "CZUVBar::UpdateSearch: Process failed\n", "CZUVBar::UpdateMy()\n",
                                    "CZUVBar::UpdateMy: Update failed\n", "CZUVBar::Invoke: DISPID_ONQUIT\n",
                                    "CZUVBar::Invoke: DISPID_DOWNLOADCOMPLETE\n",
                                    "CZUVBar::UpdateDocument: get_Document failed\n",
                                    "CZUVBar::Invoke: DISPID_ONQUIT\n", "CZUVBar::Invoke: AtlUnadvise failed\n"}),
            "")
      << trace;
  // Only the single DownloadComplete that had a document reached the settings binding.
  EXPECT_EQ(log_.settingsTriggers, 1);
}

TEST_F(BarLifetimeTest, AnExceptionIsReportedAndFailsOnlyTheCallItHappenedIn) {
  ASSERT_TRUE(SiteBand(std::make_unique<ThrowingParts>(log_)));
  int reports = reports_;
  // The throw inside HideSearchPopup fails this Invoke with E_FAIL and is reported once.
  EXPECT_EQ(bar_->Invoke(DISPID_WINDOWSTATECHANGED, DISPATCH_METHOD, DISPPARAMS{{VARIANT(3), VARIANT(3)}}, nullptr),
            E_FAIL);
  EXPECT_EQ(reports_, reports + 1);
  ComPtr<IDispatch> document(new FakeDocument());
  // A throwing ProcessSearch makes UpdateSearch answer false and adds a second report.
  EXPECT_FALSE(bar_->UpdateSearch(document.get(), 0));
  EXPECT_EQ(reports_, reports + 2);
  // After both exceptions, the band still handles a navigation normally.
  EXPECT_EQ(bar_->Invoke(DISPID_NAVIGATECOMPLETE2, DISPATCH_METHOD,
                         DISPPARAMS{{VARIANT(static_cast<IDispatch*>(browser_.get())), VARIANT(L"http://example.org/")}},
                         nullptr),
            S_OK);
  // Lets the navigation's requests finish before the fixture tears down.
  ASSERT_TRUE(WaitIdle());
}

}  // namespace
}  // namespace zuvtest
