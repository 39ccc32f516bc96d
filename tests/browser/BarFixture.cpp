/*
 * Implements the shared band-test fixtures: a fake browser that records Navigate2 calls and fires
 * DWebBrowserEvents2 through its connection point, a call-log filter, and BarTest helpers that
 * site a CZUVBar on a BrowserSite, seed and read cache records, drive navigations event by event
 * and pump messages until the band's API is idle. SetUp moves the test clock an hour per test and
 * drops the cache before building the browser and site; TearDown closes, disconnects and unsites
 * the band before releasing the site, the browser and the cache. StripBarTest swaps the site's
 * window for a shown popup window of its own class.
 */
#include "tests/browser/BarFixture.h"

#include <algorithm>

#include "platform/ie/ViewWindow.h"
#include "platform/kernel/Clock.h"
#include "platform/mshtml/Mshtml.h"
#include "platform/user32/Input.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"

namespace zuvtest {

namespace {

constexpr int64_t kHour = 3600000;

IDispatch* AsDispatch(FakeBrowser* browser) { return static_cast<IWebBrowser2*>(browser); }

}  // namespace

// Keeps, in log order and with duplicates, the calls since mark that appear in of, so tests can
// check the order of chosen calls while ignoring everything else.
Calls PartsLog::Among(const Calls& of, size_t mark) const {
  Calls found;
  for (const std::wstring& call : Since(mark)) {
    if (std::find(of.begin(), of.end(), call) != of.end()) found.push_back(call);
  }
  return found;
}

HRESULT FakeBrowser::get_Document(IDispatch** out) {
  if (!out) return E_POINTER;
  *out = document.get();
  // AddRef because the caller owns the returned reference; with no document set it returns S_OK
  // and null.
  if (*out) (*out)->AddRef();
  return S_OK;
}

HRESULT FakeBrowser::Navigate2(const VARIANT& url, const VARIANT& flags, const VARIANT&, const VARIANT&,
                               const VARIANT&) {
  int32_t value = 0;
  // The conversion result is ignored, so flags that do not convert count as 0.
  flags.ToInt(value);
  // With refuseTabs set, any request carrying either tab flag fails and is not recorded.
  if (refuseTabs && (value & (navOpenInNewTab | navOpenInBackgroundTab))) return E_FAIL;
  std::wstring text;
  url.ToText(text);
  navigations.push_back({text, value});
  return S_OK;
}

HRESULT FakeBrowser::FindConnectionPoint(REFIID iid, ComPtr<IConnectionPoint>& point) {
  // noEvents lets a test make connecting to the browser's events fail.
  if (iid != DIID_DWebBrowserEvents2 || noEvents) return E_NOINTERFACE;
  point = ComPtr<IConnectionPoint>(events_.get());
  return S_OK;
}

HRESULT FakeBrowser::QueryService(REFIID service, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only SID_SWebBrowserApp is served, by handing out this browser's own interfaces.
  if (service != SID_SWebBrowserApp) return E_NOINTERFACE;
  return QueryInterface(iid, object);
}

void FakeBrowser::Fire(DISPID id, std::vector<VARIANT> args) { events_->Fire(id, DISPPARAMS{std::move(args)}); }

void BarTest::SetUp() {
  // Each test runs hours after the last, so no cached setting of another test is fresh.
  static int64_t hours = 0;
  // The static counter puts test n at n hours of clock offset, e.g. the third test at 3 × 3600000
  // ms.
  zuv::platform::SetClockOffsetMs(++hours * kHour);
  ServiceTest::SetUp();
  CZUVCache::Destroy();  // the next GetInstance maps this profile's block
  browser_ = ComPtr<FakeBrowser>(new FakeBrowser());
  site_ = ComPtr<zuv::host::BrowserSite>(
      new zuv::host::BrowserSite(browser_.get(), zuv::ie::CreateBrowserWindow(zuv::ie::kContentViewClass, nullptr)));
}

void BarTest::TearDown() {
  if (bar_) {
    bar_->CloseDW(0);
    // Quit is fired only while a sink is still connected, so the band disconnects before it is
    // unsited.
    if (browser_->Sinks() > 0) browser_->Fire(DISPID_ONQUIT, {});
    bar_->SetSite(nullptr);
    bar_.Reset();
  }
  // The site and browser are released only after the band has let go of them.
  site_.Reset();
  browser_.Reset();
  CZUVCache::Destroy();
  ServiceTest::TearDown();
}

void BarTest::SettleSettings() {
  // Moves the test clock 3001 ms forward; each pref setter below calls it after its write.
  zuv::platform::SetClockOffsetMs(zuv::platform::ClockOffsetMs() + 3001);
}

void BarTest::SetInt(const wchar_t* name, uint32_t value) {
  CZUVPrefs(ZUV_KEY_MAIN).SetInt(name, value);
  SettleSettings();
}

void BarTest::SetStr(const wchar_t* name, const std::wstring& value) {
  CZUVPrefs(ZUV_KEY_MAIN).SetStr(name, value);
  SettleSettings();
}

void BarTest::SetBool(const wchar_t* name, bool value) {
  CZUVPrefs(ZUV_KEY_MAIN).SetBool(name, value);
  SettleSettings();
}

bool BarTest::SiteBand(std::unique_ptr<IZUVBarParts> parts) {
  // Without explicit parts the band records into log_.
  bar_ = ComPtr<CZUVBar>(new CZUVBar(parts ? std::move(parts) : std::make_unique<RecordingParts>(log_)));
  if (FAILED(bar_->SetSite(static_cast<IServiceProvider*>(site_.get())))) return false;
  // Siting counts as done only once the band's API is ready and has no outstanding requests.
  return Pump([&] { return bar_->api()->IsReady() && bar_->api()->OutstandingRequests() == 0; });
}

void BarTest::PutRecord(const std::wstring& target, uint32_t status, int32_t reputation0, int32_t confidence0,
                        uint64_t ageMs) {
  // Only the first application slot gets the given values; the others get reputation -1 and
  // confidence 0.
  int32_t reputation[ZUVApplicationCount] = {reputation0, -1, -1, -1, -1, -1};
  int32_t confidence[ZUVApplicationCount] = {confidence0, 0, 0, 0, 0, 0};
  int32_t none[ZUVApplicationCount] = {-1, -1, -1, -1, -1, -1};
  int32_t zero[ZUVApplicationCount] = {};
  Cache().Create(target);
  Cache().SetData(target, reputation, confidence, none, zero, zero, status);
  // Backdates the record, e.g. ageMs = kHour marks it updated an hour before now.
  Cache().SetUpdated(target, ZUVGetTime() - ageMs);
}

CZUVCache::CacheNode BarTest::Record(const std::wstring& target) {
  CZUVCache::CacheNode record;
  record.Reset();
  // An absent record reports status 0xFFFFFFFF so tests can tell it apart from any stored status.
  if (!Cache().Get(target, record)) record.status = static_cast<uint32_t>(-1);
  return record;
}

bool BarTest::BeforeNavigate(IDispatch* frame, const std::wstring& url) {
  // The cancel argument is passed by reference so the band can set it; the helper returns false
  // only when it reads back VT_BOOL true.
  ComPtr<IVariantRef> cancel = zuv::ie::CreateVariantRef(VARIANT(false));
  browser_->Fire(DISPID_BEFORENAVIGATE2, {VARIANT(frame), VARIANT(url), VARIANT(0), VARIANT(L""), VARIANT(),
                                          VARIANT(), VARIANT(static_cast<IUnknown*>(cancel.get()))});
  VARIANT value;
  cancel->get(value);
  return !(value.vt() == VT_BOOL && value.GetBool());
}

bool BarTest::Visit(const std::wstring& url) {
  IDispatch* top = AsDispatch(browser_.get());
  if (!BeforeNavigate(top, url)) return false;
  // The location is set before the completion events because the band reads the top's location on
  // them.
  browser_->location = url;
  browser_->Fire(DISPID_NAVIGATECOMPLETE2, {VARIANT(top), VARIANT(url)});
  browser_->Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(top), VARIANT(url)});
  return true;
}

bool BarTest::WaitIdle() {
  return Pump([&] { return bar_->api()->OutstandingRequests() == 0; });
}

void StripBarTest::SetUp() {
  BarTest::SetUp();
  WNDCLASSW known, cls;
  // Registers the class only when it is not already registered, so later tests reuse it.
  if (!GetClassInfo(nullptr, className_, &known)) {
    cls.lpfnWndProc = DefWindowProc;
    cls.lpszClassName = className_;
    ASSERT_NE(RegisterClass(&cls), 0);
  }
  strip_ = CreateWindowEx(0, className_, nullptr, WS_POPUP, rect_.left, rect_.top, rect_.right - rect_.left,
                          rect_.bottom - rect_.top, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(strip_, nullptr);
  ShowWindow(strip_, SW_SHOWNOACTIVATE);
  // Replaces the site built in BarTest::SetUp, so the band is sited in strip_.
  site_ = ComPtr<zuv::host::BrowserSite>(new zuv::host::BrowserSite(browser_.get(), strip_));
}

void StripBarTest::TearDown() {
  BarTest::TearDown();
  // The strip window is destroyed only after BarTest::TearDown has closed and unsited the band.
  DestroyWindow(strip_);
  zuv::user32::ResetInputState();
}

}  // namespace zuvtest
