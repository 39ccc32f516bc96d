// CZUVEvent: the object the module stores in a page's event properties (onclick,
// onmouseover). The browser invokes it with DISPID 0; it calls a plain function of the module
// with a context pointer and the element it was attached to.
//
// Lifetime: the page's event property holds the object and the object holds the element, so
// the pair lives until the page drops the property (a new value, or the document torn down).
// The context is not owned and must outlive the page's handlers.
#pragma once

#include <atomic>

#include "foundation/ZUVModuleCount.h"
#include "platform/com/Com.h"
#include "platform/com/TypeInfo.h"

// The dual interface of the event object: nothing beyond IDispatch.
struct IZUVEvent : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("3180A456-28A9-47F5-ADE8-E493F157572E");
  using Base = IDispatch;
};

class CZUVEvent final : public IZUVEvent, public IDispatchTypeInfo, public IProvideClassInfo {
 public:
  // Registered with the module's other classes.
  static constexpr CLSID kCLSID = ParseGuidConstant("D7D6B153-A70E-4B08-A7BD-01092E462D21");
  static constexpr const wchar_t* kProgID = L"ZUV.ZUVEvent";
  static constexpr const wchar_t* kFriendlyName = L"CZUVEvent Object";
  using Handler = void (*)(VARIANT* result, void* context, IDispatch* element);

  // A new event object bound to (handler, context, element); `dispatch` receives its
  // IDispatch, which the caller owns.
  static bool CreateHandler(Handler handler, void* context, IDispatch* element, ComPtr<IDispatch>& dispatch);
  // What the class object calls: constructs, runs FinalConstruct and answers `iid`.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object);

  // Stores the three values; a new reference on `element` replaces any earlier one.
  void SetHandler(Handler handler, void* context, IDispatch* element);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // Type information, names and the class's information: from the type library.
  HRESULT GetTypeInfoCount(uint32_t& count) override;
  HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override;
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) override;
  // DISPID 0 calls the handler; every other identifier does nothing. S_OK either way;
  // E_FAIL when the handler throws.
  HRESULT Invoke(DISPID id, uint16_t flags, const DISPPARAMS& params, VARIANT* result) override;

  HRESULT FinalConstruct();
  void FinalRelease();

 private:
  CZUVEvent();
  ~CZUVEvent() override;

  // Fields below the count are touched on the page's thread only (the browser invokes
  // handlers there); the count is atomic as for every COM object of the module.
  std::atomic<uint32_t> refs_{0};
  CZUVModuleRef moduleRef_;  // keeps the module loaded while the page holds the object
  ComPtr<IDispatch> element_;  // the element or document handled, or null
  Handler handler_ = nullptr;
  void* context_ = nullptr;  // not owned
};
