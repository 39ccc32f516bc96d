// CZUVBHO: the browser helper object. The browser makes one per window before its toolbars;
// its only work is to show the band in the new window (every time, or once, by setting).
//
// Threads: used on its browser window's thread only.
#pragma once

#include "foundation/ZUVModuleCount.h"
#include "platform/com/TypeInfo.h"
#include "platform/ie/WebBrowser.h"

// The helper object's dispatch interface: no members of its own.
struct IZUVBHO : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("6D3F8A2B-9E41-4C7D-B2A5-0F1E8C6D3B98");
  using Base = IDispatch;
};

class CZUVBHO final : public zuv::com::Object<IObjectWithSite, IZUVBHO, IDispatchTypeInfo, IProvideClassInfo> {
 public:
  static constexpr CLSID kCLSID = ParseGuidConstant("6D3F8A2B-9E41-4C7D-B2A5-0F1E8C6D3B97");

  // The class object's creator: constructs, runs FinalConstruct and answers `iid`.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object);

  CZUVBHO();
  CZUVBHO(const CZUVBHO&) = delete;
  CZUVBHO& operator=(const CZUVBHO&) = delete;

  HRESULT FinalConstruct();
  void FinalRelease();

  // --- IObjectWithSite ---
  // Shows the band in the browser of `site` unless the settings say it was shown once and
  // need not be forced again. A null site does nothing.
  HRESULT SetSite(IUnknown* site) override;
  // The site is never kept (only the browser is): E_FAIL.
  HRESULT GetSite(REFIID iid, void** site) override;

  // --- IZUVBHO, its type information and the class's: from the type library ---
  HRESULT GetTypeInfoCount(uint32_t& count) override;
  HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override;
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) override;
  HRESULT Invoke(DISPID id, uint16_t flags, const DISPPARAMS& params, VARIANT* result) override;

 private:
  ~CZUVBHO() override;

  CZUVModuleRef moduleRef_;
  ComPtr<IWebBrowser2> browser_;  // the browser it was sited in; empty at first
};
