// The band's tests' fixture: the reference service in-process, a browser double the band is
// sited in, and parts that record what the band asked of them. Everything runs on the test's
// thread, which is the band's window thread.
#pragma once

#include <gtest/gtest.h>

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

// What the band did to its parts.
struct PartsLog {
  int warningsShown = 0;
  int warningsHidden = 0;
  int popupsHidden = 0;
  int timersStarted = 0;
  int documentsSearched = 0;
  int settingsTriggers = 0;
  std::vector<std::wstring> myTriggers;
  std::set<std::wstring> missing;  // what the next ProcessSearch reports as missing
};

class RecordingParts final : public IZUVBarParts {
 public:
  explicit RecordingParts(PartsLog& log) : log_(log) {}
  bool CreateButton(HWND, HWND& button) override {
    button = reinterpret_cast<HWND>(0x4242);
    return true;
  }
  void ReparentButton(HWND, HWND) override {}
  void ShowButton(HWND, bool) override {}
  void DestroyButton(HWND) override {}
  void InvalidateButton(HWND) override {}
  void StartButtonTimers(HWND) override { ++log_.timersStarted; }
  void ShowWarning() override { ++log_.warningsShown; }
  void HideWarning() override { ++log_.warningsHidden; }
  void DestroyWarning() override {}
  void RefreshRatingWindow() override {}
  void DestroyRatingWindow() override {}
  void HideSearchPopup() override { ++log_.popupsHidden; }
  bool InitializeMy() override { return true; }
  bool TriggerMy(const std::wstring& host) override {
    log_.myTriggers.push_back(host);
    return true;
  }
  bool UpdateMy(bool) override { return true; }
  bool TriggerSettings(const std::wstring&, IDispatch*) override {
    ++log_.settingsTriggers;
    return true;
  }
  bool ProcessSearch(IDispatch*, uint32_t, std::set<std::wstring>& missing, std::set<std::wstring>& matched) override {
    ++log_.documentsSearched;
    matched = log_.missing;
    missing = std::exchange(log_.missing, {});  // asked for once, as a page's links would be
    return true;
  }

 private:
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
    window = nullptr;
    return E_FAIL;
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
  bool offline = false;
  int stops = 0;
  int locationReads = 0;
  bool refuseTabs = false;  // Navigate2 fails when a tab flag is given
  HRESULT barAnswer = S_OK;  // what ShowBrowserBar answers
  int barCalls = 0;
  VARIANT barClsid, barShow, barSize;  // the last ShowBrowserBar's arguments
  std::vector<Navigation> navigations;
  ComPtr<IDispatch> document;

 private:
  ComPtr<zuv::host::EventPoint> events_;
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

  // Makes a band sited in browser_ and waits for its registration; false on failure.
  bool SiteBand();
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

}  // namespace zuvtest
