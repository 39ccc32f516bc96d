// Navigation as the browser runs it: only BeforeNavigate2 inside the caller, the rest later
// from the window's message loop, pages fetched without blocking the window. An add-on stops
// or redirects from inside BeforeNavigate2 and from inside the completion of its own request,
// as the band does to block a site; a new navigation supersedes the one under way.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "host/Host.h"
#include "platform/com/ComClasses.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/kernel/Text.h"
#include "platform/msxml/XmlHttp.h"
#include "tests/host/ScriptOutput.h"
#include "tests/host/SiteServer.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;
using zuv::host::BrowserWindow;
using zuv::host::Host;
using zuv::host::HostOptions;

// Where the add-on acts: in the BeforeNavigate2 of the trigger page, or in the completion of
// a request it sends from there.
enum class Where { BeforeNavigate, RequestCompletion };
// What it does: Stop; Navigate2 to the target; or Stop, Navigate2 and (in BeforeNavigate2)
// Cancel, the band's redirect.
enum class What { Stop, Navigate, Redirect };

// The add-on's event sink, on the window's thread. It records top-level events as
// "Event /path" and its own steps ("completion", "Stop returned", "Navigate2 returned").
class ActingAddOn final : public zuv::com::Object<IDispatch> {
 public:
  ActingAddOn(IWebBrowser2* browser, Where where, What what, std::wstring trigger, std::wstring target)
      : browser_(browser), where_(where), what_(what), trigger_(std::move(trigger)), target_(std::move(target)) {}

  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, uint16_t, const DISPPARAMS& params, VARIANT*) override {
    const char* name = id == DISPID_BEFORENAVIGATE2     ? "BeforeNavigate2"
                       : id == DISPID_NAVIGATECOMPLETE2 ? "NavigateComplete2"
                       : id == DISPID_DOCUMENTCOMPLETE  ? "DocumentComplete"
                                                        : nullptr;
    if (!name || params.args.size() < 2) return S_OK;
    std::wstring url = params.args[1].GetBSTR();
    Record(std::string(name) + " " + Path(url));
    if (id != DISPID_BEFORENAVIGATE2 || acted_ || url.find(trigger_) == std::wstring::npos) return S_OK;
    acted_ = true;
    if (where_ == Where::RequestCompletion) {
      SendRequest();
      return S_OK;
    }
    ComPtr<IVariantRef> cancel;
    params.args[6].GetUnknown()->QueryInterface(IVariantRef::kIID, reinterpret_cast<void**>(cancel.Receive()));
    Act();
    if (what_ == What::Redirect && cancel) cancel->put(VARIANT(true));
    return S_OK;
  }

  // The request's ready-state handler calls this.
  void RequestChanged() {
    int32_t state = 0;
    if (!request_ || FAILED(request_->get_readyState(state)) || state != 4) return;
    request_->put_onreadystatechange(nullptr);
    Record("completion");
    Act();
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  class Handler final : public zuv::com::Object<IDispatch> {
   public:
    explicit Handler(ActingAddOn* addOn) : addOn_(addOn) {}
    HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override {
      addOn_->RequestChanged();
      return S_OK;
    }

   private:
    ActingAddOn* addOn_;
  };

  static std::string Path(const std::wstring& url) {
    size_t slash = url.find(L'/', url.find(L"//") + 2);
    return zp::WideToUtf8(slash == std::wstring::npos ? url : url.substr(slash));
  }
  void Record(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  void Act() {
    if (what_ != What::Navigate) {
      browser_->Stop();
      Record("Stop returned");
    }
    if (what_ != What::Stop) {
      browser_->Navigate2(VARIANT(target_), VARIANT(0), VARIANT(), VARIANT(), VARIANT());
      Record("Navigate2 returned");
    }
  }
  // A quick request to the same site, sent while the trigger page is still being fetched.
  void SendRequest() {
    std::wstring url = target_;
    if (FAILED(zuv::com::CreateInstance(kXmlHttpProgId, request_)) ||
        FAILED(request_->open(L"GET", url, VARIANT(true), VARIANT(), VARIANT())) ||
        FAILED(request_->put_onreadystatechange(ComPtr<IDispatch>(new Handler(this)).get())) ||
        FAILED(request_->send(VARIANT()))) {
      Record("request failed");
    }
  }

  IWebBrowser2* browser_;
  const Where where_;
  const What what_;
  const std::wstring trigger_, target_;
  bool acted_ = false;
  ComPtr<IXMLHTTPRequest> request_;
  std::mutex mutex_;  // guards events_
  std::vector<std::string> events_;
};

// Redirects from every top-level BeforeNavigate2 to a new address, and counts how often the
// browser accepted that.
class EndlessRedirect final : public zuv::com::Object<IDispatch> {
 public:
  EndlessRedirect(IWebBrowser2* browser, std::wstring base) : browser_(browser), base_(std::move(base)) {}
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, uint16_t, const DISPPARAMS&, VARIANT*) override {
    if (id != DISPID_BEFORENAVIGATE2) return S_OK;
    std::wstring url = base_ + L"?n=" + std::to_wstring(++asked_);
    if (SUCCEEDED(browser_->Navigate2(VARIANT(url), VARIANT(0), VARIANT(), VARIANT(), VARIANT()))) ++accepted_;
    return S_OK;
  }
  int accepted() const { return accepted_; }

 private:
  IWebBrowser2* browser_;
  std::wstring base_;
  int asked_ = 0, accepted_ = 0;  // window's thread; read after it went idle
};

class NavigationTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override { Close(); }

  // A fresh browser with one window, on the start page.
  void Open() {
    out_ = std::tmpfile();
    ASSERT_TRUE(out_);
    HostOptions options;
    options.out = out_;
    host_ = std::make_unique<Host>(options);
    window_ = host_->OpenWindow(L"");
    ASSERT_NE(window_, nullptr);
    // A page without frames to start from.
    Navigate(L"/frame.html");
    ASSERT_TRUE(host_->WaitIdle(10000));
  }
  void Close() {
    host_.reset();
    if (out_) std::fclose(out_);
    out_ = nullptr;
  }

  ComPtr<ActingAddOn> Advise(Where where, What what, const std::wstring& trigger) {
    ComPtr<ActingAddOn> addOn;
    window_->Call([&] {
      addOn = ComPtr<ActingAddOn>(new ActingAddOn(window_->browser(), where, what, trigger, site_.WideUrl("/other.html")));
      ComPtr<IConnectionPoint> point;
      uint32_t cookie = 0;
      ASSERT_EQ(window_->browser()->FindConnectionPoint(DIID_DWebBrowserEvents2, point), S_OK);
      ASSERT_EQ(point->Advise(static_cast<IDispatch*>(addOn.get()), cookie), S_OK);
    });
    return addOn;
  }
  // Asks for a navigation as the user does, without waiting for it.
  void Navigate(const std::wstring& path) {
    std::wstring url = site_.WideUrl(zp::WideToUtf8(path));
    window_->Post([this, url] { window_->browser()->Navigate(url, VARIANT(0), {}, {}, {}); });
  }
  std::string Location() {
    std::wstring url;
    window_->Call([&] { window_->browser()->get_LocationURL(url); });
    return zp::WideToUtf8(url);
  }
  // The first word and the location of every status line printed after the start page's.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const std::string& line : zuvtest::PrintedLines(out_)) {
      size_t end = line.find(' ', line.find("location="));
      lines.push_back(line.substr(0, line.find(' ')) + " " + line.substr(line.find("location="), end - line.find("location=")));
    }
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  zuvtest::SiteServer site_;
  std::FILE* out_ = nullptr;
  std::unique_ptr<Host> host_;
  BrowserWindow* window_ = nullptr;
};

TEST_F(NavigationTest, AnAddOnStopsOrRedirectsFromBeforeNavigateAndFromARequestCompletion) {
  const std::string start = "location=" + site_.Url("/frame.html");
  const std::string other = "location=" + site_.Url("/other.html");
  struct Case {
    const char* name;
    Where where;
    What what;
    const wchar_t* page;  // navigated to; the add-on acts on its BeforeNavigate2
    std::vector<std::string> events;
    std::string location;
    std::vector<std::string> lines;
  } cases[] = {
      // Stopped in its BeforeNavigate2: the page is never fetched and nothing more happens.
      {"stop in before-navigate", Where::BeforeNavigate, What::Stop, L"/index.html",
       {"BeforeNavigate2 /index.html", "Stop returned"}, "/frame.html", {}},
      // Navigate2 fires the new BeforeNavigate2 within the call and returns before the new page
      // completes; the navigation it interrupted does not start.
      {"navigate in before-navigate", Where::BeforeNavigate, What::Navigate, L"/index.html",
       {"BeforeNavigate2 /index.html", "BeforeNavigate2 /other.html", "Navigate2 returned",
        "NavigateComplete2 /other.html", "DocumentComplete /other.html"},
       "/other.html", {"navigate " + other}},
      {"redirect in before-navigate", Where::BeforeNavigate, What::Redirect, L"/index.html",
       {"BeforeNavigate2 /index.html", "Stop returned", "BeforeNavigate2 /other.html", "Navigate2 returned",
        "NavigateComplete2 /other.html", "DocumentComplete /other.html"},
       "/other.html", {"cancel " + start, "navigate " + other}},
      // The request completes while the slow page is still being fetched: the window is not
      // blocked by the fetch, and Stop ends that navigation with no further event of it.
      {"stop in a request completion", Where::RequestCompletion, What::Stop, L"/slow.html",
       {"BeforeNavigate2 /slow.html", "completion", "Stop returned"}, "/frame.html", {}},
      {"navigate in a request completion", Where::RequestCompletion, What::Navigate, L"/slow.html",
       {"BeforeNavigate2 /slow.html", "completion", "BeforeNavigate2 /other.html", "Navigate2 returned",
        "NavigateComplete2 /other.html", "DocumentComplete /other.html"},
       "/other.html", {"navigate " + other}},
      {"redirect in a request completion", Where::RequestCompletion, What::Redirect, L"/slow.html",
       {"BeforeNavigate2 /slow.html", "completion", "Stop returned", "BeforeNavigate2 /other.html",
        "Navigate2 returned", "NavigateComplete2 /other.html", "DocumentComplete /other.html"},
       "/other.html", {"navigate " + other}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    Open();
    ComPtr<ActingAddOn> addOn = Advise(c.where, c.what, c.page);
    Navigate(c.page);
    ASSERT_TRUE(host_->WaitIdle(10000));
    EXPECT_EQ(addOn->Events(), c.events);
    EXPECT_EQ(Location(), site_.Url(c.location));
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(site_.Requests("/index.html"), 0) << "a page stopped in its BeforeNavigate2 is not fetched";
  }
}

TEST_F(NavigationTest, ANewNavigationSupersedesTheOneUnderWay) {
  ComPtr<ActingAddOn> addOn = Advise(Where::BeforeNavigate, What::Stop, L"never");
  Navigate(L"/slow.html");
  Navigate(L"/other.html");
  ASSERT_TRUE(host_->WaitIdle(10000));
  EXPECT_EQ(addOn->Events(), (std::vector<std::string>{"BeforeNavigate2 /slow.html", "BeforeNavigate2 /other.html",
                                                       "NavigateComplete2 /other.html",
                                                       "DocumentComplete /other.html"}));
  EXPECT_EQ(Location(), site_.Url("/other.html"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"navigate location=" + site_.Url("/other.html")}));
}

TEST_F(NavigationTest, AnAddOnThatRedirectsFromEveryBeforeNavigateIsStoppedAtADepth) {
  ComPtr<EndlessRedirect> addOn;
  window_->Call([&] {
    addOn = ComPtr<EndlessRedirect>(new EndlessRedirect(window_->browser(), site_.WideUrl("/other.html")));
    ComPtr<IConnectionPoint> point;
    uint32_t cookie = 0;
    window_->browser()->FindConnectionPoint(DIID_DWebBrowserEvents2, point);
    point->Advise(static_cast<IDispatch*>(addOn.get()), cookie);
  });
  Navigate(L"/index.html");
  ASSERT_TRUE(host_->WaitIdle(10000));
  // The user's navigation and the redirects make kMaxNestedNavigations nested events.
  const int redirects = zuv::host::kMaxNestedNavigations - 1;
  EXPECT_EQ(addOn->accepted(), redirects);
  // The innermost navigation asked for is the one that loads.
  EXPECT_EQ(Location(), site_.Url("/other.html?n=" + std::to_string(redirects)));
  EXPECT_EQ(site_.Requests("/index.html"), 0);
}

TEST_F(NavigationTest, TheWindowAnswersWhileAPageIsFetched) {
  ComPtr<ActingAddOn> addOn = Advise(Where::BeforeNavigate, What::Stop, L"never");
  Navigate(L"/slow.html");
  // Posted behind the navigation: it runs while the slow page is still on its way.
  bool busy = false;
  ASSERT_TRUE(window_->Call([&] { busy = window_->browser()->IsBusy(); }));
  EXPECT_TRUE(busy);
  EXPECT_EQ(Location(), site_.Url("/frame.html"));
  window_->Call([&] { window_->browser()->Stop(); });
  ASSERT_TRUE(host_->WaitIdle(10000));
  EXPECT_EQ(addOn->Events(), (std::vector<std::string>{"BeforeNavigate2 /slow.html"}));
  EXPECT_EQ(Location(), site_.Url("/frame.html"));
}

}  // namespace
