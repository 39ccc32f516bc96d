// CZUVBHO: construction and the one thing it does when sited.
#include "browser/ZUVBHO.h"

#include "browser/ZUVBar.h"
#include "foundation/ZUVFoundation.h"
#include "foundation/ZUVTypeLib.h"
#include "prefs/ZUVPrefs.h"

CZUVBHO::CZUVBHO() { ZUV_TRACE(L"CZUVBHO::CZUVBHO()\n"); }

CZUVBHO::~CZUVBHO() {
  // The framework's order: FinalRelease first, then the destructor proper.
  FinalRelease();
  ZUV_TRACE(L"CZUVBHO::~CZUVBHO()\n");
}

HRESULT CZUVBHO::FinalConstruct() {
  ZUV_TRACE(L"CZUVBHO::FinalConstruct()\n");
  return S_OK;
}

void CZUVBHO::FinalRelease() { ZUV_TRACE(L"CZUVBHO::FinalRelease()\n"); }

// Every failure after the null check leaves *object null, because it is cleared first. An
// aggregating caller gets CLASS_E_NOAGGREGATION. If FinalConstruct fails, `made` releases the new
// object as it goes out of scope, and the object's own HRESULT is returned.
HRESULT CZUVBHO::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  try {
    ComPtr<IZUVBHO> made(new CZUVBHO());
    // `made` holds the IZUVBHO interface, so it is cast back to the class to reach FinalConstruct,
    // which is not on that interface.
    HRESULT hr = static_cast<CZUVBHO*>(made.get())->FinalConstruct();
    if (FAILED(hr)) return hr;
    return made->QueryInterface(iid, object);
  }
  ZUV_CATCH_ALL(L"CZUVBHO::CreateInstance", E_FAIL)
}

HRESULT CZUVBHO::SetSite(IUnknown* site) {
  try {
    ZUV_TRACE(L"CZUVBHO::SetSite(0x%p)\n", static_cast<void*>(site));
    if (!site) return S_OK;
    // The browser is queried again only when the site pointer differs from the one already held.
    // If that query fails, browser_ is left empty and the check below answers E_FAIL.
    if (static_cast<IUnknown*>(browser_.get()) != site) {
      ComPtr<IWebBrowser2> browser;
      site->QueryInterface(IWebBrowser2::kIID, reinterpret_cast<void**>(browser.Receive()));
      browser_ = std::move(browser);
    }
    if (!browser_) {
      ZUV_TRACE(L"CZUVBHO::SetSite: Failed to query IWebBrowser2\n");
      return E_FAIL;
    }
    bool createButton = true;
    // A setting that cannot be read counts as true, so the band is shown.
    if (!CZUVPrefs(ZUV_KEY_MAIN).GetBool(L"create_button", createButton)) createButton = true;
    if (!createButton) {
      uint32_t shownOnce = 0;
      // With create_button off, the band is still shown until shownonce has been set to a non-zero
      // value.
      if (CZUVPrefs(ZUV_KEY_HELPER).GetInt(L"shownonce", shownOnce) && shownOnce != 0) return S_OK;
    }
    HRESULT hr = browser_->ShowBrowserBar(VARIANT(GuidToString(CZUVBar::kCLSID)), VARIANT(true), VARIANT());
    if (FAILED(hr)) {
      ZUV_TRACE(L"CZUVBHO::SetSite: ShowBrowserBar failed\n");
      return E_FAIL;
    }
    // shownonce is written after every successful show, whatever create_button says. Later windows
    // with create_button off therefore skip the band. A failed write is only traced.
    if (!CZUVPrefs(ZUV_KEY_HELPER).SetInt(L"shownonce", 1)) ZUV_TRACE(L"CZUVBHO::SetSite: SetInt failed\n");
    return S_OK;
  }
  ZUV_CATCH_ALL(L"CZUVBHO::SetSite", E_FAIL)
}

HRESULT CZUVBHO::GetSite(REFIID, void** site) {
  if (!site) return E_POINTER;
  *site = nullptr;
  // The site is not kept, so no site can be answered; the out pointer is still cleared.
  return E_FAIL;
}

HRESULT CZUVBHO::GetTypeInfoCount(uint32_t& count) { return ZUVDispatchTypeInfoCount(count); }

HRESULT CZUVBHO::GetTypeInfo(uint32_t index, ITypeInfo** info) {
  return ZUVDispatchTypeInfo(IZUVBHO::kIID, index, info);
}

HRESULT CZUVBHO::GetClassInfo(ITypeInfo** info) { return ZUVGetTypeInfo(kCLSID, info); }

HRESULT CZUVBHO::GetIDsOfNames(const std::wstring& name, DISPID& id) {
  return ZUVDispatchIDsOfNames(IZUVBHO::kIID, name, id);
}

// The interface has no members, so every DISPID is unknown.
HRESULT CZUVBHO::Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }
