// A module for the browser tests: a helper object, a toolbar band that answers the status
// snapshot, and a handler of the "zuv:" scheme, registered by its own DllRegisterServer the
// way the add-on's module registers itself. What the browser did to them is counted and read
// by the tests through ZuvHostTestCount, and in order through ZuvHostTestLog;
// ZuvHostTestHelperShowsBand tells the helper object to show the band through the browser's
// ShowBrowserBar when it is sited.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com/ConnectionPoints.h"
#include "platform/ie/BandStatus.h"
#include "platform/ie/ViewWindow.h"
#include "platform/ie/WebBrowser.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"
#include "platform/urlmon/Urlmon.h"

namespace {

namespace zp = zuv::platform;

// DllGetClassObject, DllRegisterServer and DllUnregisterServer pick the three classes by these
// ids.
constexpr CLSID kHelperClass = ParseGuidConstant("3B0C6E1A-2F47-4C8D-9E15-7A6B5C4D3E21");
constexpr CLSID kBandClass = ParseGuidConstant("3B0C6E1A-2F47-4C8D-9E15-7A6B5C4D3E22");
constexpr CLSID kProtocolClass = ParseGuidConstant("3B0C6E1A-2F47-4C8D-9E15-7A6B5C4D3E23");
constexpr char kZuvPage[] = "<html><body><p id=\"zuvpage\">served by the handler</p></body></html>";
// "zuv:icons": a link with a picture after it, then pictures that cannot be had ("zuv:other.png"
// is served the page above); "zuv:icon.png": 16 x 16, its top half blue, its bottom half clear.
constexpr char kIconsPage[] =
    "<html><head><title>Icons</title></head><body>"
    "<div><a href=\"http://a.test/\">linked</a><div style=\"background: url(zuv:icon.png) no-repeat; "
    "display: inline-block; width: 16px; height: 16px; margin-left: 4px\"></div> after</div>"
    "<div><a href=\"http://b.test/\">missing</a><div style=\"background: url(zuv:other.png) no-repeat; "
    "display: inline-block; width: 16px; height: 16px; margin-left: 4px\"></div>"
    "<img src=\"http://c.test/net.png\" width=\"16\" height=\"16\">end</div></body></html>";
// The bytes contain zeros, so users take sizeof minus the literal's terminating null instead of
// strlen.
constexpr char kIconPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08"
    "\x06\x00\x00\x00\x1f\xf3\xff\x61\x00\x00\x00\x18\x49\x44\x41\x54\x78\xda\x63\x60\x60\xf8\xff\x9f\x32"
    "\x3c\x6a\xc0\xf0\x30\x60\x14\x8c\x02\x06\x00\x26\x88\xff\x01\x93\xc4\xd1\x18\x00\x00\x00\x00\x49\x45"
    "\x4e\x44\xae\x42\x60\x82";

// Module-wide, because the plain exports below read what every object of the module counted.
std::mutex countsMutex;  // guards counts and log
std::map<std::string, int> counts;
std::string log;  // what was counted, in order, separated by spaces
std::atomic<bool> helperShowsBand{false};

// Counting "helper-sited" and then "helper-browser" leaves log as "helper-sited helper-browser".
void Count(const std::string& what) {
  std::lock_guard lock(countsMutex);
  ++counts[what];
  log += (log.empty() ? "" : " ") + what;
}

// The browser reached through the site the way the band reaches it.
HRESULT BrowserFromSite(IUnknown* site, ComPtr<IWebBrowser2>& browser) {
  // Three hops: the site's service provider, the top-level browser, then the browser object; the
  // first failing step's HRESULT is returned.
  ComPtr<IServiceProvider> provider, top;
  HRESULT hr = site->QueryInterface(IServiceProvider::kIID, reinterpret_cast<void**>(provider.Receive()));
  if (FAILED(hr)) return hr;
  hr = provider->QueryService(SID_STopLevelBrowser, IServiceProvider::kIID, reinterpret_cast<void**>(top.Receive()));
  if (FAILED(hr)) return hr;
  return top->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIID, reinterpret_cast<void**>(browser.Receive()));
}

// The site's window is the band's place in the toolbar strip of the browser's own frame.
bool SiteWindowIsInToolbarStrip(IUnknown* site, IWebBrowser2* browser) {
  ComPtr<IOleWindow> window;
  HWND hwnd = nullptr, frame = nullptr;
  std::wstring className, stripClass;
  // The && chain stops at the first failed step; it holds only when the site window has the
  // band-site class, its parent the toolbar-strip class, and its root window is the browser's
  // frame.
  return SUCCEEDED(site->QueryInterface(IOleWindow::kIID, reinterpret_cast<void**>(window.Receive()))) &&
         SUCCEEDED(window->GetWindow(hwnd)) && zuv::ie::GetBrowserWindowClass(hwnd, className) &&
         className == zuv::ie::kBandSiteClass &&
         zuv::ie::GetBrowserWindowClass(zuv::ie::GetBrowserWindowParent(hwnd), stripClass) &&
         stripClass == zuv::ie::kToolbarStripClass && SUCCEEDED(browser->get_HWND(frame)) &&
         GetAncestor(hwnd, GA_ROOT) == frame;
}

// Tells whether the site itself answers IWebBrowser2, as opposed to the browser reached through
// services.
bool SiteIsBrowser(IUnknown* site) {
  ComPtr<IWebBrowser2> browser;
  return SUCCEEDED(site->QueryInterface(IWebBrowser2::kIID, reinterpret_cast<void**>(browser.Receive())));
}

class Helper final : public zuv::com::Object<IObjectWithSite> {
 public:
  HRESULT SetSite(IUnknown* site) override {
    // A null site means detaching; it is counted and accepted.
    if (!site) {
      Count("helper-unsited");
      return S_OK;
    }
    Count("helper-sited");
    ComPtr<IWebBrowser2> browser;
    // Counted only when the lookup succeeded and actually gave a browser.
    if (SUCCEEDED(BrowserFromSite(site, browser)) && browser) Count("helper-browser");
    if (SiteIsBrowser(site)) Count("helper-site-is-browser");
    // Shows the band only when a test asked through ZuvHostTestHelperShowsBand and a browser was
    // found; the band is named by its class id as a string.
    if (helperShowsBand && browser &&
        SUCCEEDED(browser->ShowBrowserBar(VARIANT(GuidToString(kBandClass)), VARIANT(true), VARIANT()))) {
      Count("helper-showed-band");
    }
    return S_OK;
  }
  HRESULT GetSite(REFIID, void**) override { return E_NOTIMPL; }
};

class Band final : public zuv::com::Object<IObjectWithSite, IDeskBand, IZUVBandStatus, IDispatch> {
 public:
  HRESULT SetSite(IUnknown* site) override {
    if (!site) {
      Count("band-unsited");
      return S_OK;
    }
    // Without a browser the band refuses the site; browser_ is kept for the snapshot and for
    // unsubscribing on quit.
    if (FAILED(BrowserFromSite(site, browser_))) return E_FAIL;
    // Counted before the subscription, so "band-strip" can appear even when the band then fails to
    // site.
    if (SiteWindowIsInToolbarStrip(site, browser_.get())) Count("band-strip");
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    // Subscribes its own IDispatch to the browser's events; cookie_ is kept for Unadvise in
    // Invoke, and "band-sited" is counted only when all three steps succeed.
    if (FAILED(browser_.As(container)) || FAILED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point)) ||
        FAILED(point->Advise(static_cast<IDispatch*>(this), cookie_))) {
      return E_FAIL;
    }
    Count("band-sited");
    return S_OK;
  }
  HRESULT GetSite(REFIID, void**) override { return E_NOTIMPL; }
  // The band has no window of its own.
  HRESULT GetWindow(HWND& window) override {
    window = nullptr;
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }
  HRESULT ShowDW(bool show) override {
    // Only showing is counted; a hide leaves no trace.
    if (show) Count("band-shown");
    return S_OK;
  }
  HRESULT CloseDW(uint32_t) override {
    Count("band-closed");
    return S_OK;
  }
  HRESULT ResizeBorderDW(const RECT*, IUnknown*, bool) override { return E_NOTIMPL; }
  // Accepts any non-null info without filling it.
  HRESULT GetBandInfo(uint32_t, uint32_t, DESKBANDINFO* info) override { return info ? S_OK : E_INVALIDARG; }

  // Every field is fixed except target, which is empty while the browser gives no location,
  // including after the band released it on quit.
  HRESULT GetStatusSnapshot(BandStatusSnapshot& snapshot) override {
    snapshot = BandStatusSnapshot{};
    std::wstring location;
    if (browser_) browser_->get_LocationURL(location);
    snapshot.target = location.empty() ? L"" : L"example.test";
    snapshot.status = 0x100 | 0x400;
    snapshot.icon = L"24_24_GETTING_INFO";
    snapshot.tooltip = L"Loading ratings";
    snapshot.warning = BandWarning::Warn;
    snapshot.onLoadingPage = true;
    return S_OK;
  }

  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  // Acts on DISPID_ONQUIT only while a browser is held, so a second quit does nothing; other
  // events are accepted and ignored.
  HRESULT Invoke(DISPID id, uint16_t, const DISPPARAMS&, VARIANT*) override {
    if (id == DISPID_ONQUIT && browser_) {
      Count("band-quit");
      ComPtr<IConnectionPointContainer> container;
      ComPtr<IConnectionPoint> point;
      if (SUCCEEDED(browser_.As(container)) &&
          SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point))) {
        point->Unadvise(cookie_);
      }
      // Releasing after Unadvise leaves browser_ null, which also blocks a second unsubscribe.
      browser_.Reset();
    }
    return S_OK;
  }

 private:
  ComPtr<IWebBrowser2> browser_;
  uint32_t cookie_ = 0;
};

class Protocol final : public zuv::com::Object<IInternetProtocol> {
 public:
  HRESULT Start(const std::wstring& url, IInternetProtocolSink* sink, IInternetBindInfo*, uint32_t,
                uintptr_t) override {
    // Every start is counted, and URLs ending in .png are counted again as pictures.
    Count("protocol-start");
    if (url.ends_with(L".png")) Count("picture-start");
    // A zuv:missing prefix fails before any sink call, so open_ stays false and Read answers
    // E_FAIL.
    if (url.rfind(L"zuv:missing", 0) == 0) return INET_E_CANNOT_CONNECT;
    if (url == L"zuv:icons") body_ = std::string_view(kIconsPage, sizeof kIconsPage - 1);
    if (url == L"zuv:icon.png") body_ = std::string_view(kIconPng, sizeof kIconPng - 1);
    // Announces the whole body at once and finishes the result before Read is called; open_ is set
    // only afterwards.
    sink->ReportProgress(BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, L"text/html");
    sink->ReportData(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE, 0,
                     static_cast<uint32_t>(body_.size()));
    sink->ReportResult(S_OK, 0, L"");
    open_ = true;
    return S_OK;
  }
  HRESULT Continue(void*) override { return S_OK; }
  HRESULT Abort(HRESULT, uint32_t) override { return S_OK; }
  HRESULT Terminate(uint32_t) override { return S_OK; }
  HRESULT Suspend() override { return E_NOTIMPL; }
  HRESULT Resume() override { return E_NOTIMPL; }
  // Small reads, so the browser has to loop.
  HRESULT Read(void* buffer, uint32_t count, uint32_t& read) override {
    read = 0;
    if (!open_) return E_FAIL;
    size_t size = body_.size();
    // At most 7 bytes a call: a 20-byte body under a 4096-byte request reads 7, 7 and 6, and only
    // the third call answers S_FALSE.
    size_t n = std::min<size_t>({count, 7, size - position_});
    std::memcpy(buffer, body_.data() + position_, n);
    position_ += n;
    read = static_cast<uint32_t>(n);
    return position_ == size ? S_FALSE : S_OK;
  }
  HRESULT Seek(int64_t, uint32_t, uint64_t&) override { return E_NOTIMPL; }
  HRESULT LockRequest(uint32_t) override { return S_OK; }
  HRESULT UnlockRequest() override { return S_OK; }

 private:
  bool open_ = false;
  size_t position_ = 0;
  std::string_view body_{kZuvPage, sizeof kZuvPage - 1};
};

template <typename T>
class Factory final : public zuv::com::Object<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    // Aggregation is refused; the new object is handed out only through QueryInterface, so an
    // interface T lacks fails the call.
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<T> instance(new T);
    return instance->QueryInterface(iid, object);
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

std::wstring ModulePath() {
  Dl_info info{};
  // Asks the loader which file holds this very function, giving the module's own path; an unknown
  // name yields an empty path.
  dladdr(reinterpret_cast<void*>(&ModulePath), &info);
  return zp::Utf8ToWide(info.dli_fname ? info.dli_fname : "");
}

// The class's key under the current user's Classes\CLSID.
std::wstring ClassKey(const CLSID& clsid) { return L"Software\\Classes\\CLSID\\" + GuidToString(clsid); }

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  // With a null out pointer nothing is created; an unknown class leaves *object null.
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  if (clsid == kHelperClass) factory = ComPtr<IClassFactory>(new Factory<Helper>);
  if (clsid == kBandClass) factory = ComPtr<IClassFactory>(new Factory<Band>);
  if (clsid == kProtocolClass) factory = ComPtr<IClassFactory>(new Factory<Protocol>);
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  return factory->QueryInterface(iid, object);
}

EXPORT HRESULT DllRegisterServer() {
  std::wstring path = ModulePath();
  // Each class gets its InprocServer32 default value pointing at this module, under the current
  // user.
  for (const CLSID& clsid : {kHelperClass, kBandClass, kProtocolClass}) {
    zp::RegKey key;
    if (key.Create(zp::Hive::CurrentUser, ClassKey(clsid) + L"\\InprocServer32") != zp::ERROR_SUCCESS ||
        key.SetString(L"", path) != zp::ERROR_SUCCESS) {
      return E_FAIL;
    }
  }
  zp::RegKey toolbar, helper, protocol;
  // Registers the band as a toolbar and the helper with NoExplorer set, both under the local
  // machine, and the zuv scheme's handler under the current user; the first failure stops with
  // E_FAIL and earlier writes stay.
  if (toolbar.Create(zp::Hive::LocalMachine, zuv::ie::kToolbarKey) != zp::ERROR_SUCCESS ||
      toolbar.SetString(GuidToString(kBandClass), L"ZUV test band") != zp::ERROR_SUCCESS ||
      helper.Create(zp::Hive::LocalMachine, std::wstring(zuv::ie::kHelperObjectsKey) + L"\\" +
                                                GuidToString(kHelperClass)) != zp::ERROR_SUCCESS ||
      helper.SetDWORD(L"NoExplorer", 1) != zp::ERROR_SUCCESS ||
      protocol.Create(zp::Hive::CurrentUser, L"Software\\Classes\\PROTOCOLS\\Handler\\zuv") != zp::ERROR_SUCCESS ||
      protocol.SetString(L"CLSID", GuidToString(kProtocolClass)) != zp::ERROR_SUCCESS) {
    return E_FAIL;
  }
  return S_OK;
}

EXPORT HRESULT DllUnregisterServer() {
  zp::RegKey classes, toolbar, helpers, handlers;
  // Each part is removed only when its parent key opens; failed deletes are ignored and the call
  // always answers S_OK.
  if (classes.Open(zp::Hive::CurrentUser, L"Software\\Classes\\CLSID") == zp::ERROR_SUCCESS) {
    for (const CLSID& clsid : {kHelperClass, kBandClass, kProtocolClass}) classes.RecurseDeleteKey(GuidToString(clsid));
  }
  if (toolbar.Open(zp::Hive::LocalMachine, zuv::ie::kToolbarKey) == zp::ERROR_SUCCESS) {
    toolbar.DeleteValue(GuidToString(kBandClass));
  }
  if (helpers.Open(zp::Hive::LocalMachine, zuv::ie::kHelperObjectsKey) == zp::ERROR_SUCCESS) {
    helpers.RecurseDeleteKey(GuidToString(kHelperClass));
  }
  if (handlers.Open(zp::Hive::CurrentUser, L"Software\\Classes\\PROTOCOLS\\Handler") == zp::ERROR_SUCCESS) {
    handlers.RecurseDeleteKey(L"zuv");
  }
  return S_OK;
}

// Read by every later Helper::SetSite; it is not cleared by ZuvHostTestResetCounts.
EXPORT void ZuvHostTestHelperShowsBand(bool shows) { helperShowsBand = shows; }

EXPORT int ZuvHostTestCount(const char* what) {
  std::lock_guard lock(countsMutex);
  auto it = counts.find(what);
  // An unseen name reads as 0 without adding an entry.
  return it == counts.end() ? 0 : it->second;
}

// Copies the log (truncated to fit, always terminated); answers its whole length.
EXPORT size_t ZuvHostTestLog(char* buffer, size_t size) {
  std::lock_guard lock(countsMutex);
  if (size > 0) {
    // With log "a bb" and size 3, "a " plus a null is copied and 4 is answered; a result of size
    // or more tells the caller the copy was cut.
    size_t n = std::min(size - 1, log.size());
    std::memcpy(buffer, log.data(), n);
    buffer[n] = '\0';
  }
  return log.size();
}

// Each test starts from zero, whatever ran before it in the process.
EXPORT void ZuvHostTestResetCounts() {
  std::lock_guard lock(countsMutex);
  // helperShowsBand is left as it is, so a test that sets it must set it back.
  counts.clear();
  log.clear();
}
