// The band's tests' fixture: the reference service in-process, a browser double the band is
// sited in, and parts that record what the band asked of them. Everything runs on the test's
// thread, which is the band's window thread.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "browser/ZUVBar.h"
#include "host/BrowserSite.h"
#include "host/EventPoint.h"
#include "tests/service/ServiceFixture.h"

namespace zuvtest {

using Calls = std::vector<std::wstring>;

// What the band did to its parts.
struct PartsLog {
  int warningsShown = 0;
  int warningsHidden = 0;
  int timersStarted = 0;
  int documentsSearched = 0;
  int settingsTriggers = 0;
  std::vector<std::wstring> myTriggers;
  std::set<std::wstring> missing;  // what the next ProcessSearch reports as missing
  // Every call, in order: the part's operation, with its argument after a blank where it
  // matters ("TriggerMy example.com", "ShowButton 0").
  Calls calls;

  // The calls after the first `mark` ones.
  Calls Since(size_t mark) const { return Calls(calls.begin() + static_cast<std::ptrdiff_t>(mark), calls.end()); }
  // The calls among `of` that the band made after the first `mark` ones, in order.
  Calls Among(const Calls& of, size_t mark = 0) const;
};

class RecordingParts : public IZUVBarParts {
 public:
  explicit RecordingParts(PartsLog& log) : log_(log) {}
  bool CreateButton(HWND, HWND& button) override {
    Log(L"CreateButton");
    button = reinterpret_cast<HWND>(0x4242);
    return true;
  }
  void ReparentButton(HWND, HWND) override { Log(L"ReparentButton"); }
  void ShowButton(HWND, bool show) override { Log(show ? L"ShowButton 1" : L"ShowButton 0"); }
  void DestroyButton(HWND) override { Log(L"DestroyButton"); }
  void InvalidateButton(HWND) override { Log(L"InvalidateButton"); }
  void StartButtonTimers(HWND) override {
    Log(L"StartButtonTimers");
    ++log_.timersStarted;
  }
  void ShowWarning() override {
    Log(L"ShowWarning");
    ++log_.warningsShown;
  }
  void HideWarning() override {
    Log(L"HideWarning");
    ++log_.warningsHidden;
  }
  void DestroyWarning() override { Log(L"DestroyWarning"); }
  bool CreateRatingWindow(HWND) override {
    Log(L"CreateRatingWindow");
    return true;
  }
  void ToggleRatingWindow() override { Log(L"ToggleRatingWindow"); }
  void RefreshRatingWindow() override { Log(L"RefreshRatingWindow"); }
  void DestroyRatingWindow() override { Log(L"DestroyRatingWindow"); }
  void HideSearchPopup() override { Log(L"HideSearchPopup"); }
  bool InitializeMy() override {
    Log(L"InitializeMy");
    return true;
  }
  bool TriggerMy(const std::wstring& host) override {
    Log(L"TriggerMy " + host);
    log_.myTriggers.push_back(host);
    return true;
  }
  bool UpdateMy(bool force) override {
    Log(force ? L"UpdateMy 1" : L"UpdateMy 0");
    return true;
  }
  bool TriggerSettings(const std::wstring&, IDispatch*) override {
    Log(L"TriggerSettings");
    ++log_.settingsTriggers;
    return true;
  }
  bool ProcessSearch(IDispatch*, uint32_t, std::set<std::wstring>& missing, std::set<std::wstring>& matched) override {
    Log(L"ProcessSearch");
    ++log_.documentsSearched;
    matched = log_.missing;
    missing = std::exchange(log_.missing, {});  // asked for once, as a page's links would be
    return true;
  }

 private:
  void Log(std::wstring call) { log_.calls.push_back(std::move(call)); }

  PartsLog& log_;
};

// The browser the band is sited in: a location the test sets, and every navigation and stop
// the band asks for. Navigations change nothing by themselves; the test fires the events.
class FakeBrowser final
    : public zuv::com::Object<IWebBrowser2, IConnectionPointContainer, IServiceProvider> {
 public:
  struct Navigation {
    std::wstring url;
    int32_t flags;
  };

  FakeBrowser() : events_(new zuv::host::EventPoint()) {}

  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }
  HRESULT get_LocationURL(std::wstring& url) override {
    ++locationReads;
    url = location;
    return S_OK;
  }
  HRESULT get_Document(IDispatch** document) override;
  HRESULT get_HWND(HWND& window) override {
    window = hwnd;
    return hwnd ? S_OK : E_FAIL;
  }
  HRESULT get_Offline(bool& value) override {
    value = offline;
    return S_OK;
  }
  HRESULT put_Offline(bool value) override {
    offline = value;
    return S_OK;
  }
  HRESULT Stop() override {
    ++stops;
    return S_OK;
  }
  HRESULT GoBack() override { return E_FAIL; }
  HRESULT Quit() override { return S_OK; }
  HRESULT Navigate(const std::wstring&, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&) override {
    return E_NOTIMPL;
  }
  HRESULT Navigate2(const VARIANT& url, const VARIANT& flags, const VARIANT&, const VARIANT&,
                    const VARIANT&) override;
  HRESULT ShowBrowserBar(const VARIANT& clsid, const VARIANT& show, const VARIANT& size) override {
    ++barCalls;
    barClsid = clsid;
    barShow = show;
    barSize = size;
    return barAnswer;
  }
  HRESULT FindConnectionPoint(REFIID iid, ComPtr<IConnectionPoint>& point) override;
  HRESULT QueryService(REFIID service, REFIID iid, void** object) override;

  // Fires an event at the sinks, arguments in call order.
  void Fire(DISPID id, std::vector<VARIANT> args);
  size_t Sinks() const { return events_->SinkCount(); }

  std::wstring location;
  HWND hwnd = nullptr;  // the top-level window get_HWND answers; none fails the call
  bool offline = false;
  int stops = 0;
  int locationReads = 0;
  bool refuseTabs = false;  // Navigate2 fails when a tab flag is given
  bool noEvents = false;  // the browser has no DWebBrowserEvents2 connection point
  HRESULT barAnswer = S_OK;  // what ShowBrowserBar answers
  int barCalls = 0;
  VARIANT barClsid, barShow, barSize;  // the last ShowBrowserBar's arguments
  std::vector<Navigation> navigations;
  ComPtr<IDispatch> document;

 private:
  ComPtr<zuv::host::EventPoint> events_;
};

// A site that is a window of nothing and offers no services: siting a band in it fails.
class NoServices final : public zuv::com::Object<IOleWindow> {
 public:
  HRESULT GetWindow(HWND& window) override {
    window = nullptr;
    return E_FAIL;
  }
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }
};

class BarTest : public ServiceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Moves the clock past the cached settings' lifetime, so that what a test writes is read.
  static void SettleSettings();
  static void SetInt(const wchar_t* name, uint32_t value);
  static void SetStr(const wchar_t* name, const std::wstring& value);
  static void SetBool(const wchar_t* name, bool value);

  // Makes a band sited in browser_ and waits for its registration; false on failure. `parts`
  // null: parts that record into log_.
  bool SiteBand(std::unique_ptr<IZUVBarParts> parts = nullptr);
  // A record for `target` in the shared cache, stored as the service would.
  static void PutRecord(const std::wstring& target, uint32_t status, int32_t reputation0, int32_t confidence0,
                        uint64_t ageMs = 0);
  static CZUVCache::CacheNode Record(const std::wstring& target);
  static CZUVCache& Cache() { return *CZUVCache::GetInstance(); }

  // The browser shows `url` after a top-level navigation: BeforeNavigate2 (false when the band
  // cancelled it), then NavigateComplete2 and DocumentComplete.
  bool Visit(const std::wstring& url);
  bool BeforeNavigate(IDispatch* frame, const std::wstring& url);
  // Waits until the band's client has no request out.
  bool WaitIdle();

  PartsLog log_;
  ComPtr<FakeBrowser> browser_;
  ComPtr<zuv::host::BrowserSite> site_;
  ComPtr<CZUVBar> bar_;
};

// A band whose site is a toolbar strip of its own on the screen (a plain shown window of
// `className` at `rect`), with the pointer's state reset after each test.
class StripBarTest : public BarTest {
 protected:
  StripBarTest(const wchar_t* className, const RECT& rect) : className_(className), rect_(rect) {}
  void SetUp() override;
  void TearDown() override;

  HWND strip_ = nullptr;

 private:
  const wchar_t* className_;
  RECT rect_;
};

}  // namespace zuvtest
