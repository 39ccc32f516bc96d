// The stand-in browser in-process: event order, cancellation, new tabs, the offline switch,
// the "zuv:" scheme, routes, and add-ons loaded from the registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>

#include "host/AddOns.h"
#include "host/Host.h"
#include "host/ScriptRunner.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/kernel/Text.h"
#include "platform/mshtml/MshtmlInterfaces.h"
#include "platform/registry/Registry.h"
#include "tests/host/HostTestModule.h"
#include "tests/host/ScriptOutput.h"
#include "tests/host/SiteServer.h"
#include "tests/platform/LocalHttpServer.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;
using zuv::host::BrowserWindow;
using zuv::host::Host;
using zuv::host::HostOptions;

// Records the events it receives as "Name" or "Name(top|frame URL)"; cancels the navigations
// whose address contains `cancelWhen`. Called on the window's thread, read by the test.
class RecordingSink final : public zuv::com::Object<IDispatch> {
 public:
  // Drives the in-process browser host through its public calls. A RecordingSink advised on a
  // window's DWebBrowserEvents2 point logs event names and can cancel navigations. The HostTest
  // fixture builds a Host that prints its lines to a temporary file, runs browser calls on the
  // window's thread through Call and Post, and waits with WaitIdle before reading results.
  // AddOnHostTest loads a test module whose add-ons log what happens to them, and the tests count
  // and order those entries. A local site server supplies the pages and counts the requests for
  // each path.
  RecordingSink(IWebBrowser2* top, std::wstring cancelWhen) : top_(top), cancelWhen_(std::move(cancelWhen)) {}

  // Events arrive by DISPID only, so names are never looked up.
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, uint16_t, const DISPPARAMS& params, VARIANT*) override {
    // Unknown ids are kept as "Other" plus the number, so unexpected events still show up against
    // the expected lists.
    std::string name = id == DISPID_BEFORENAVIGATE2     ? "BeforeNavigate2"
                       : id == DISPID_NAVIGATECOMPLETE2 ? "NavigateComplete2"
                       : id == DISPID_DOCUMENTCOMPLETE  ? "DocumentComplete"
                       : id == DISPID_DOWNLOADBEGIN     ? "DownloadBegin"
                       : id == DISPID_DOWNLOADCOMPLETE  ? "DownloadComplete"
                       : id == DISPID_ONQUIT            ? "OnQuit"
                                                        : "Other" + std::to_string(id);
    // A dispatch object in the first argument is the browser the event concerns. The top browser
    // is recognised by pointer identity with top_, and any other by its location URL, which is
    // read through IWebBrowser2.
    if (!params.args.empty() && params.args[0].GetDispatch()) {
      IDispatch* which = params.args[0].GetDispatch();
      std::wstring url;
      ComPtr<IWebBrowser2> browser;
      if (SUCCEEDED(which->QueryInterface(IWebBrowser2::kIID, reinterpret_cast<void**>(browser.Receive())))) {
        browser->get_LocationURL(url);
      }
      name += which == static_cast<IDispatch*>(top_) ? "(top)" : "(frame " + zp::WideToUtf8(url) + ")";
    }
    // BeforeNavigate2 must carry seven arguments: the second is the URL, and the seventh is a
    // reference through which the sink sets the cancel flag to true when the URL contains
    // cancelWhen_.
    if (id == DISPID_BEFORENAVIGATE2) {
      EXPECT_EQ(params.args.size(), 7u);
      std::wstring url = params.args.size() > 1 ? params.args[1].GetBSTR() : L"";
      ComPtr<IVariantRef> cancel;
      if (!cancelWhen_.empty() && url.find(cancelWhen_) != std::wstring::npos && params.args.size() == 7 &&
          SUCCEEDED(params.args[6].GetUnknown()->QueryInterface(IVariantRef::kIID,
                                                                 reinterpret_cast<void**>(cancel.Receive())))) {
        cancel->put(VARIANT(true));
      }
    }
    // The name is recorded after any cancel has been set, and under the lock because Events() is
    // read from the test's thread.
    std::lock_guard lock(mutex_);
    events_.push_back(name);
    return S_OK;
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Compared by address only; the sink only stores the pointer it was given.
  IWebBrowser2* top_;
  std::wstring cancelWhen_;
  std::mutex mutex_;  // guards events_
  std::vector<std::string> events_;
};

class HostTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    // The host's printed lines go to an anonymous temporary file that Lines() reads back.
    out_ = std::tmpfile();
    ASSERT_TRUE(out_);
    HostOptions options;
    options.out = out_;
    // routes_ is copied here, so a subclass must fill it before calling this SetUp.
    options.fetch.routes = routes_;
    host_ = std::make_unique<Host>(options);
  }
  void TearDown() override {
    // The host is destroyed before its output file is closed, since the host may write to that
    // file until then.
    host_.reset();
    std::fclose(out_);
  }

  BrowserWindow* OpenWindow() {
    BrowserWindow* window = host_->OpenWindow(L"");
    EXPECT_NE(window, nullptr);
    return window;
  }
  ComPtr<RecordingSink> Advise(BrowserWindow* window, std::wstring cancelWhen = L"") {
    ComPtr<RecordingSink> sink;
    // The lambda's results are used right after Call, so Call must finish it on the window's
    // thread before returning; an ASSERT inside only leaves the lambda. The cookie is not kept, so
    // the sink is never unadvised.
    window->Call([&] {
      sink = ComPtr<RecordingSink>(new RecordingSink(window->browser(), cancelWhen));
      ComPtr<IConnectionPoint> point;
      ASSERT_EQ(window->browser()->FindConnectionPoint(DIID_DWebBrowserEvents2, point), S_OK);
      uint32_t cookie = 0;
      ASSERT_EQ(point->Advise(static_cast<IDispatch*>(sink.get()), cookie), S_OK);
    });
    return sink;
  }
  void Navigate(BrowserWindow* window, const std::wstring& url, int32_t flags = 0) {
    // Post queues the navigation on the window's thread, and WaitIdle then waits until the host
    // has nothing left to do, failing the test when the 10000 limit passes.
    window->Post([window, url, flags] { window->browser()->Navigate(url, VARIANT(flags), {}, {}, {}); });
    ASSERT_TRUE(host_->WaitIdle(10000));
  }
  std::wstring Location(BrowserWindow* window) {
    std::wstring url;
    window->Call([&] { window->browser()->get_LocationURL(url); });
    return url;
  }
  // The text of the element `id` in the window's document; empty when it is not there.
  std::wstring ElementText(BrowserWindow* window, const std::wstring& id) {
    // A missing document or interface also yields empty text rather than a failure.
    std::wstring text;
    window->Call([&] {
      ComPtr<IDispatch> document;
      ComPtr<IHTMLDocument3> document3;
      ComPtr<IHTMLElement> element;
      window->browser()->get_Document(document.Receive());
      if (document && SUCCEEDED(document.As(document3)) &&
          SUCCEEDED(document3->getElementById(id, element.Receive())) && element) {
        element->get_innerHTML(text);
      }
    });
    return text;
  }
  std::vector<std::string> Lines() { return zuvtest::PrintedLines(out_); }

  zuvtest::SiteServer site_;
  std::vector<std::string> routes_;
  std::FILE* out_ = nullptr;
  std::unique_ptr<Host> host_;
};

TEST_F(HostTest, EventsOfAPageWithAFrameComeInTheBrowsersOrder) {
  BrowserWindow* window = OpenWindow();
  ComPtr<RecordingSink> sink = Advise(window);
  Navigate(window, site_.WideUrl("/index.html"));
  std::string frame = site_.Url("/frame.html");
  // The frame's whole navigation nests between the top's NavigateComplete2 and DocumentComplete,
  // and the download events bracket the frame's events.
  EXPECT_EQ(sink->Events(), (std::vector<std::string>{
                                "BeforeNavigate2(top)", "DownloadBegin", "NavigateComplete2(top)",
                                "BeforeNavigate2(frame " + frame + ")", "NavigateComplete2(frame " + frame + ")",
                                "DocumentComplete(frame " + frame + ")", "DownloadComplete", "DocumentComplete(top)"}));
  EXPECT_EQ(Location(window), site_.WideUrl("/index.html"));
  EXPECT_EQ(ElementText(window, L"next"), L"next");
  EXPECT_EQ(site_.Requests("/frame.html"), 1);

  host_->CloseAll();
  // Closing all windows fires OnQuit as the last event.
  EXPECT_EQ(sink->Events().back(), "OnQuit");
}

TEST_F(HostTest, CancelInBeforeNavigateStopsTheNavigation) {
  BrowserWindow* window = OpenWindow();
  ComPtr<RecordingSink> sink = Advise(window, L"other.html");
  Navigate(window, site_.WideUrl("/index.html"));
  // The sink cancels this navigation because its URL contains other.html.
  Navigate(window, site_.WideUrl("/other.html"));

  EXPECT_EQ(Location(window), site_.WideUrl("/index.html"));
  EXPECT_EQ(site_.Requests("/other.html"), 0);
  EXPECT_EQ(sink->Events().back(), "BeforeNavigate2(top)");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // One line is printed per navigation; the cancel report starts with the window number and the
  // location the window kept, followed by further fields.
  EXPECT_EQ(lines[1].rfind("cancel window=1 location=" + site_.Url("/index.html") + " ", 0), 0u) << lines[1];
}

TEST_F(HostTest, CancellingAFrameLeavesItBlankAndTheTopCompletes) {
  BrowserWindow* window = OpenWindow();
  ComPtr<RecordingSink> sink = Advise(window, L"frame.html");
  Navigate(window, site_.WideUrl("/index.html"));
  // The cancelled frame is never requested, yet the top document still completes.
  EXPECT_EQ(site_.Requests("/frame.html"), 0);
  EXPECT_EQ(sink->Events().back(), "DocumentComplete(top)");
}

TEST_F(HostTest, NewTabFlagsOpenAWindowThatIsCurrentUnlessInTheBackground) {
  BrowserWindow* first = OpenWindow();
  Navigate(first, site_.WideUrl("/index.html"));
  // A background tab opens as window 2 with the page, while the first window keeps its page and
  // stays current.
  Navigate(first, site_.WideUrl("/other.html"), navOpenInBackgroundTab);

  ASSERT_EQ(host_->OpenWindowCount(), 2u);
  EXPECT_EQ(Location(first), site_.WideUrl("/index.html"));
  BrowserWindow* background = host_->Window(2);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(Location(background), site_.WideUrl("/other.html"));
  EXPECT_EQ(host_->Current(), first) << "a background tab does not take the user away";

  // A plain new tab opens as window 3 and becomes current.
  Navigate(first, site_.WideUrl("/frame.html"), navOpenInNewTab);
  ASSERT_EQ(host_->OpenWindowCount(), 3u);
  BrowserWindow* third = host_->Window(3);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Location(third), site_.WideUrl("/frame.html"));
  EXPECT_EQ(host_->Current(), third);
}

TEST_F(HostTest, GoBackReturnsToThePreviousPageAndNoHistoryFlagSkipsIt) {
  BrowserWindow* window = OpenWindow();
  Navigate(window, site_.WideUrl("/index.html"));
  Navigate(window, site_.WideUrl("/frame.html"));
  // After other.html is loaded with navNoHistory, one step back lands on index.html rather than
  // frame.html.
  Navigate(window, site_.WideUrl("/other.html"), navNoHistory);
  window->Post([window] { window->browser()->GoBack(); });
  ASSERT_TRUE(host_->WaitIdle(10000));
  EXPECT_EQ(Location(window), site_.WideUrl("/index.html"));
}

TEST_F(HostTest, OfflineSwitchKeepsPagesFromTheNetworkAndIsWrittenToTheRegistry) {
  BrowserWindow* window = OpenWindow();
  // SetOffline also writes GlobalUserOffline = 1 under the user's Internet Settings key, and the
  // browser's Offline property reflects it.
  ASSERT_TRUE(host_->SetOffline(true));
  zp::RegKey key;
  uint32_t value = 0;
  ASSERT_EQ(key.Open(zp::Hive::CurrentUser, zuv::ie::kInternetSettingsKey), zp::ERROR_SUCCESS);
  ASSERT_EQ(key.QueryDWORD(L"GlobalUserOffline", value), zp::ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  bool offline = false;
  window->Call([&] { window->browser()->get_Offline(offline); });
  EXPECT_TRUE(offline);

  // While offline, the navigation makes no request yet still changes the location.
  Navigate(window, site_.WideUrl("/other.html"));
  EXPECT_EQ(site_.Requests("/other.html"), 0);
  EXPECT_EQ(Location(window), site_.WideUrl("/other.html"));

  ASSERT_TRUE(host_->SetOffline(false));
  Navigate(window, site_.WideUrl("/other.html"));
  // Back online, the same address is fetched and its content is shown.
  EXPECT_EQ(site_.Requests("/other.html"), 1);
  EXPECT_EQ(ElementText(window, L"other"), L"other");
}

TEST_F(HostTest, ZuvAddressWithoutAHandlerGivesABlankDocument) {
  BrowserWindow* window = OpenWindow();
  ComPtr<RecordingSink> sink = Advise(window);
  Navigate(window, L"zuv:settings");
  EXPECT_EQ(Location(window), L"zuv:settings");
  EXPECT_EQ(sink->Events().back(), "DocumentComplete(top)");
  // Seeded with "?" so that the check proves the body was read and found empty.
  std::wstring body = L"?";
  window->Call([&] {
    ComPtr<IDispatch> document;
    ComPtr<IHTMLDocument2> document2;
    ComPtr<IHTMLElement> element;
    window->browser()->get_Document(document.Receive());
    ASSERT_TRUE(document && SUCCEEDED(document.As(document2)));
    if (SUCCEEDED(document2->get_body(element.Receive())) && element) element->get_innerHTML(body);
  });
  EXPECT_EQ(body, L"");
}

class RoutedHostTest : public HostTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    // The route sends the parameter host, either the exact name or "*" for any host, to the site
    // server's local port; it must be set before HostTest::SetUp copies routes_.
    routes_ = {GetParam() + "=127.0.0.1:" + std::to_string(site_.port())};
    HostTest::SetUp();
  }
};

TEST_P(RoutedHostTest, RoutedHostNeedsNoNameService) {
  BrowserWindow* window = OpenWindow();
  // A .invalid name never resolves through the name service, so this page can load only through
  // the route.
  Navigate(window, L"http://demo.zuv.invalid/other.html");
  EXPECT_EQ(site_.Requests("/other.html"), 1);
  EXPECT_EQ(ElementText(window, L"other"), L"other");
  // A redirect is followed, through the same route.
  Navigate(window, L"http://demo.zuv.invalid/moved.html");
  // moved.html redirects: the request count for other.html rises to 2, while Location still
  // reports moved.html.
  EXPECT_EQ(site_.Requests("/other.html"), 2);
  EXPECT_EQ(Location(window), L"http://demo.zuv.invalid/moved.html");
}

INSTANTIATE_TEST_SUITE_P(Routes, RoutedHostTest, ::testing::Values("demo.zuv.invalid", "*"));

TEST(RouteTest, OnlyHostEqualsAddressPortIsARoute) {
  struct Case {
    const char* route;
    bool ok;
  } cases[] = {{"a.test=127.0.0.1:80", true}, {"*=10.0.0.1:8080", true}, {"a.test=127.0.0.1", false},
               {"=127.0.0.1:80", false},      {"a.test=127.0.0.1:8x", false}, {"a:b=1.2.3.4:5", false},
               {"a.test=1.2.3.4:5,b::6", false}};
  // A route needs a non-empty host without a colon, then "=", an address, ":" and a numeric port,
  // with nothing after them.
  for (const Case& c : cases) {
    std::string host, target;
    EXPECT_EQ(zuv::host::ParseRoute(c.route, host, target), c.ok) << c.route;
  }
}

// Add-ons registered by a module's own DllRegisterServer.
class AddOnHostTest : public HostTest {
 protected:
  void SetUp() override {
    std::string why;
    // The module is loaded before HostTest::SetUp builds the host.
    ASSERT_TRUE(module_.Load(why)) << why;
    helperShowsBand_ = module_.Function<void (*)(bool)>("ZuvHostTestHelperShowsBand");
    ASSERT_NE(helperShowsBand_, nullptr);
    // Reset so that the helper does not show the band unless a test asks it to.
    helperShowsBand_(false);
    log_ = module_.Function<size_t (*)(char*, size_t)>("ZuvHostTestLog");
    ASSERT_NE(log_, nullptr);
    HostTest::SetUp();
  }
  bool HasToolbar(BrowserWindow* window) {
    bool found = false;
    window->Call([&] {
      for (const zuv::host::AddOn& addOn : window->addOns()) found = found || addOn.toolbar;
    });
    return found;
  }
  // The user's recorded choice for the band: 0 hidden, 1 shown, -1 none.
  static int BandChoice() {
    zp::RegKey key;
    uint32_t value = 0;
    if (key.Open(zp::Hive::CurrentUser, zuv::host::kUserToolbarsKey) != zp::ERROR_SUCCESS ||
        key.QueryDWORD(GuidToString(kBandClass), value) != zp::ERROR_SUCCESS) {
      // A missing key or a missing value both count as no recorded choice.
      return -1;
    }
    return static_cast<int>(value);
  }
  static constexpr CLSID kBandClass = ParseGuidConstant("3B0C6E1A-2F47-4C8D-9E15-7A6B5C4D3E22");

  // What the module logged, in order, keeping only the entries named in `kept`.
  std::vector<std::string> Log(const std::set<std::string>& kept) {
    // The first call, made with no buffer, returns the log's length; the one extra byte leaves
    // room for the terminator.
    std::string text(log_(nullptr, 0) + 1, '\0');
    log_(text.data(), text.size());
    // c_str() stops the stream at the first NUL, so any padding past the text is ignored; words
    // are split on whitespace.
    std::istringstream words(text.c_str());
    std::vector<std::string> entries;
    for (std::string word; words >> word;) {
      if (kept.count(word)) entries.push_back(word);
    }
    return entries;
  }

  zuvtest::HostTestModule module_;
  size_t (*log_)(char*, size_t) = nullptr;
  void (*helperShowsBand_)(bool) = nullptr;
};

TEST_F(AddOnHostTest, HelperObjectAndToolbarAreCreatedAndSitedInEveryWindow) {
  OpenWindow();
  EXPECT_EQ(module_.Count("helper-sited"), 1);
  EXPECT_EQ(module_.Count("helper-browser"), 1) << "the site leads to the IWebBrowser2";
  EXPECT_EQ(module_.Count("helper-site-is-browser"), 1) << "a helper object is sited in the browser itself";
  EXPECT_EQ(module_.Count("band-sited"), 1);
  EXPECT_EQ(module_.Count("band-strip"), 1) << "the band site's window is in the frame's toolbar strip";
  EXPECT_EQ(module_.Count("band-shown"), 1);
  OpenWindow();
  // Counts are cumulative over the module's log, so a second window raises helper-sited to 2.
  EXPECT_EQ(module_.Count("helper-sited"), 2);

  host_->CloseAll();
  // Closing both windows quits, closes and unsites each band and unsites each helper.
  EXPECT_EQ(module_.Count("band-quit"), 2);
  EXPECT_EQ(module_.Count("band-closed"), 2);
  EXPECT_EQ(module_.Count("helper-unsited"), 2);
}

TEST_F(AddOnHostTest, ClosingAWindowClosesTheBandThenQuitsThenTakesTheSitesAway) {
  BrowserWindow* window = OpenWindow();
  Navigate(window, site_.WideUrl("/other.html"));
  host_->CloseAll();
  // The log is filtered to these four words, so only their relative order is compared.
  EXPECT_EQ(Log({"band-closed", "band-quit", "band-unsited", "helper-unsited"}),
            (std::vector<std::string>{"band-closed", "band-quit", "band-unsited", "helper-unsited"}));
}

TEST_F(AddOnHostTest, ToolbarHiddenByTheUserStaysAwayUnlessAHelperObjectShowsIt) {
  // A recorded hidden choice keeps the band from being created in a new window, even though the
  // helper is still sited there.
  ASSERT_TRUE(zuv::host::RecordToolbarChoice(kBandClass, false));
  BrowserWindow* first = OpenWindow();
  EXPECT_EQ(module_.Count("helper-sited"), 1);
  EXPECT_EQ(module_.Count("band-sited"), 0);
  EXPECT_FALSE(HasToolbar(first));

  // Shown by the helper object while it is sited, before the browser creates its toolbars:
  // the band is made once in that window, and the choice is recorded.
  helperShowsBand_(true);
  BrowserWindow* second = OpenWindow();
  EXPECT_EQ(module_.Count("helper-showed-band"), 1);
  EXPECT_EQ(module_.Count("band-sited"), 1);
  EXPECT_EQ(module_.Count("band-shown"), 1);
  EXPECT_TRUE(HasToolbar(second));
  EXPECT_EQ(BandChoice(), 1);
  OpenWindow();
  EXPECT_EQ(module_.Count("helper-showed-band"), 2);
  EXPECT_EQ(module_.Count("band-sited"), 2) << "one band per window";
  // The first window gains no band from the later choices.
  EXPECT_FALSE(HasToolbar(first));
}

TEST_F(AddOnHostTest, ToolbarCommandsCloseAndShowTheBandAsTheUserDoes) {
  zuv::host::ScriptRunner runner(*host_, nullptr);
  bool quit = false;
  BrowserWindow* first = OpenWindow();
  ASSERT_EQ(module_.Count("band-sited"), 1);
  EXPECT_EQ(BandChoice(), -1) << "nothing recorded until the user chooses";

  // Each "toolbar" command acts on the current window and records the choice under the band's
  // class id.
  ASSERT_TRUE(runner.RunCommand("toolbar off", quit));
  EXPECT_EQ(module_.Count("band-closed"), 1);
  EXPECT_FALSE(HasToolbar(first));
  EXPECT_EQ(BandChoice(), 0);
  ASSERT_TRUE(runner.RunCommand("toolbar off", quit));
  EXPECT_EQ(module_.Count("band-closed"), 1) << "nothing left to close";
  std::string status;
  first->Call([&] { status = first->StatusLine("status"); });
  // With no band, every band field in the status line is "-".
  EXPECT_NE(status.find(" target=- status=- icon=- tooltip=- warning=- "), std::string::npos) << status;

  BrowserWindow* second = OpenWindow();
  EXPECT_EQ(module_.Count("band-sited"), 1) << "a new window keeps the user's choice";
  ASSERT_TRUE(runner.RunCommand("toolbar on", quit));
  EXPECT_EQ(module_.Count("band-sited"), 2);
  EXPECT_EQ(module_.Count("band-shown"), 2);
  EXPECT_TRUE(HasToolbar(second));
  EXPECT_FALSE(HasToolbar(first)) << "only the current window";
  EXPECT_EQ(BandChoice(), 1);
  ASSERT_TRUE(runner.RunCommand("toolbar on", quit));
  EXPECT_EQ(module_.Count("band-sited"), 2) << "already there";
  // A missing or unknown argument is rejected.
  EXPECT_FALSE(runner.RunCommand("toolbar", quit));
  EXPECT_FALSE(runner.RunCommand("toolbar maybe", quit));
}

TEST_F(AddOnHostTest, ShowBrowserBarTakesARegisteredToolbarsClassIdText) {
  BrowserWindow* window = OpenWindow();
  const std::wstring band = GuidToString(kBandClass);
  struct Case {
    VARIANT clsid, show;
    HRESULT result;
  } cases[] = {
      {VARIANT(band), VARIANT(false), S_OK},
      {VARIANT(band), VARIANT(), S_OK},  // empty shows
      {VARIANT(band), VARIANT(int32_t{1}), E_INVALIDARG},
      {VARIANT(int32_t{1}), VARIANT(true), E_INVALIDARG},
      {VARIANT(L"not a class"), VARIANT(true), E_INVALIDARG},
      {VARIANT(L"{3B0C6E1A-2F47-4C8D-9E15-7A6B5C4D3E21}"), VARIANT(true), E_INVALIDARG},  // a helper, no toolbar
  };
  // The show value must be a boolean, or empty to mean show, and the class must be a registered
  // toolbar's id given as text.
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    window->Call([&] { hr = window->browser()->ShowBrowserBar(c.clsid, c.show, VARIANT()); });
    EXPECT_EQ(hr, c.result) << zp::WideToUtf8(c.clsid.vt() == VT_BSTR ? c.clsid.GetBSTR() : L"(number)");
  }
  // Across the rows the band was closed once, by the first row, and sited again by the second; the
  // failing rows changed nothing.
  EXPECT_EQ(module_.Count("band-closed"), 1);
  EXPECT_EQ(module_.Count("band-sited"), 2);
  EXPECT_TRUE(HasToolbar(window));

  // An add-on that keeps the browser past the window's end shows nothing.
  ComPtr<IWebBrowser2> kept;
  // Keeps a reference to the browser past CloseAll.
  window->Call([&] { kept = ComPtr<IWebBrowser2>(window->browser()); });
  host_->CloseAll();
  // Once its window is gone, the browser answers E_UNEXPECTED and sites no new band.
  EXPECT_EQ(kept->ShowBrowserBar(VARIANT(band), VARIANT(true), VARIANT()), E_UNEXPECTED);
  EXPECT_EQ(module_.Count("band-sited"), 2);
  EXPECT_EQ(kept->Navigate2(VARIANT(site_.WideUrl("/other.html")), VARIANT(0), VARIANT(), VARIANT(), VARIANT()),
            E_UNEXPECTED);
  EXPECT_EQ(kept->GoBack(), E_UNEXPECTED);
}

TEST_F(AddOnHostTest, StatusLineCarriesTheBandsSnapshot) {
  BrowserWindow* window = OpenWindow();
  Navigate(window, site_.WideUrl("/other.html"));
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // One line per navigation, carrying the window, the location and the fields taken from the
  // band's snapshot.
  EXPECT_EQ(lines[0], "navigate window=1 location=" + site_.Url("/other.html") +
                          " target=example.test status=BarLoading|BarOffline icon=24_24_GETTING_INFO"
                          " tooltip=\"Loading ratings\" warning=warn page=loading");
}

TEST_F(AddOnHostTest, ZuvAddressGoesToTheRegisteredHandler) {
  BrowserWindow* window = OpenWindow();
  Navigate(window, L"zuv:settings");
  // Each zuv: request starts the registered handler once, even for an address the handler cannot
  // serve.
  EXPECT_EQ(module_.Count("protocol-start"), 1);
  EXPECT_EQ(ElementText(window, L"zuvpage"), L"served by the handler");
  Navigate(window, L"zuv:missing");
  EXPECT_EQ(module_.Count("protocol-start"), 2);
  EXPECT_EQ(ElementText(window, L"zuvpage"), L"") << "a failed request shows an empty page";
}

TEST_F(AddOnHostTest, UnregisteredModuleIsNoLongerLoaded) {
  std::string message;
  // The second argument selects unregistering, so a window opened afterwards loads none of the
  // module's add-ons.
  ASSERT_TRUE(zuv::host::RegisterModule(ZUV_HOST_TEST_MODULE_PATH, true, message)) << message;
  OpenWindow();
  EXPECT_EQ(module_.Count("helper-sited"), 0);
  EXPECT_EQ(module_.Count("band-sited"), 0);
}

TEST(RegisterModuleTest, ModulesThatCannotRegisterReportWhy) {
  std::string message;
  EXPECT_FALSE(zuv::host::RegisterModule("/nonexistent/libzuv.so", false, message));
  EXPECT_NE(message.find("cannot load"), std::string::npos) << message;
  // A library without the entry points.
  EXPECT_FALSE(zuv::host::RegisterModule(ZUV_HOST_NO_ENTRY_MODULE_PATH, true, message));
  // A library lacking the entry points fails in unregister mode, and the message names the missing
  // DllUnregisterServer.
  EXPECT_NE(message.find("does not export DllUnregisterServer"), std::string::npos) << message;
}

}  // namespace

namespace {

TEST(SecureHostTest, PagesOverHttpsAreVerifiedAgainstTheCaFile) {
  zuvtest::ScopedProfile profile;
  // Serves HTTPS with a certificate whose CA file is written into the profile folder.
  zuvtest::LocalHttpServer server(true, profile.dir());
  ASSERT_TRUE(server.ok());
  for (bool withCa : {false, true}) {
    HostOptions options;
    options.out = nullptr;
    // Only the second pass gives the host the CA file; the first pass must refuse the page and
    // leave the body empty.
    if (withCa) options.fetch.caFile = server.caFile();
    Host host(options);
    BrowserWindow* window = host.OpenWindow(zp::Utf8ToWide(server.Url("/text")));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(host.WaitIdle(10000));
    std::wstring html;
    window->Call([&] {
      ComPtr<IDispatch> document;
      ComPtr<IHTMLDocument2> document2;
      ComPtr<IHTMLElement> body;
      window->browser()->get_Document(document.Receive());
      if (document && SUCCEEDED(document.As(document2)) && SUCCEEDED(document2->get_body(body.Receive())) && body) {
        body->get_innerHTML(html);
      }
    });
    EXPECT_EQ(html.empty(), !withCa) << "with CA file: " << withCa << " body: " << zp::WideToUtf8(html);
  }
}

}  // namespace

// The page as the add-ons left it: the stand-in lays out nothing, so scripts print it.
TEST_F(HostTest, HtmlPrintsTheDocumentOrOneOfItsFrames) {
  BrowserWindow* window = OpenWindow();
  Navigate(window, site_.WideUrl("/index.html"));
  zuv::host::ScriptRunner runner(*host_, nullptr);
  bool quit = false;
  // Lines printed by the earlier navigation are counted first, so only the output of the html
  // commands is checked.
  size_t before = Lines().size();
  ASSERT_TRUE(runner.RunCommand("html", quit));
  // An index selects one of the top document's frames, numbered from 0.
  ASSERT_TRUE(runner.RunCommand("html 0", quit));
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before],
            "<html><head></head><body><a id=\"next\" href=\"/other.html\">next</a>"
            "<iframe src=\"frame.html\"></iframe></body></html>");
  EXPECT_EQ(lines[before + 1], "<html><head></head><body><p id=\"inframe\">frame</p></body></html>");
  // Index 1 is past the only frame and "first" is not a number; both commands fail and print
  // nothing.
  EXPECT_FALSE(runner.RunCommand("html 1", quit));
  EXPECT_FALSE(runner.RunCommand("html first", quit));
  EXPECT_EQ(Lines().size(), before + 2);
}
