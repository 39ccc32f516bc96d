// CZUVEvent: creation, binding, reference counting and invocation.
#include "page/ZUVEvent.h"

#include "foundation/ZUVFoundation.h"
#include "foundation/ZUVTypeLib.h"

// Nothing is set up here; the three values are bound later by SetHandler.
CZUVEvent::CZUVEvent() { ZUV_TRACE(L"CZUVEvent::CZUVEvent()\n"); }

CZUVEvent::~CZUVEvent() { ZUV_TRACE(L"CZUVEvent::~CZUVEvent()\n"); }

// Always S_OK, so the failure branch in CreateInstance is never taken for this class.
HRESULT CZUVEvent::FinalConstruct() {
  ZUV_TRACE(L"CZUVEvent::FinalConstruct()\n");
  return S_OK;
}

void CZUVEvent::FinalRelease() { ZUV_TRACE(L"CZUVEvent::FinalRelease()\n"); }

HRESULT CZUVEvent::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Aggregation is refused because QueryInterface answers for this object only and has no outer
  // object to forward to.
  if (outer) return CLASS_E_NOAGGREGATION;
  // refs_ starts at 0, so `made` holds the only reference until QueryInterface adds the caller's.
  // When a failed FinalConstruct or an unknown iid returns early, dropping `made` deletes the
  // object.
  ComPtr<IZUVEvent> made(new CZUVEvent());
  HRESULT hr = static_cast<CZUVEvent*>(made.get())->FinalConstruct();
  if (FAILED(hr)) return hr;
  return made->QueryInterface(iid, object);
}

bool CZUVEvent::CreateHandler(Handler handler, void* context, IDispatch* element, ComPtr<IDispatch>& dispatch) {
  try {
    ComPtr<IDispatch> made;
    // IDispatch is requested, and only the Implements<IZUVEvent> branch of QueryInterface can
    // answer it. The `!made` test also catches a success code that leaves the pointer null.
    if (FAILED(CreateInstance(nullptr, IDispatch::kIID, reinterpret_cast<void**>(made.Receive()))) || !made) {
      return false;
    }
    // The object is bound after creation because CreateInstance, the class object's path too,
    // makes an unbound object. Invoke does nothing until this call has run.
    static_cast<CZUVEvent*>(made.get())->SetHandler(handler, context, element);
    dispatch = std::move(made);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVEvent::CreateHandler", false)
}

void CZUVEvent::SetHandler(Handler handler, void* context, IDispatch* element) {
  ZUV_TRACE(L"CZUVEvent::SetHandler()\n");
  handler_ = handler;
  context_ = context;
  element_ = ComPtr<IDispatch>(element);
}

HRESULT CZUVEvent::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (zuv::com::Implements<IZUVEvent>(iid)) {
    *object = static_cast<IZUVEvent*>(this);
  } else if (iid == IDispatchTypeInfo::kIID) {
    *object = static_cast<IDispatchTypeInfo*>(this);
  } else if (iid == IProvideClassInfo::kIID) {
    *object = static_cast<IProvideClassInfo*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// A relaxed increment is enough because the caller already holds a reference, so the object cannot
// vanish during the call.
uint32_t CZUVEvent::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CZUVEvent::Release() {
  // acq_rel makes the release that reaches 0 see every earlier write from other threads before
  // FinalRelease and delete.
  uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    FinalRelease();
    delete this;
  }
  return left;
}

HRESULT CZUVEvent::GetTypeInfoCount(uint32_t& count) { return ZUVDispatchTypeInfoCount(count); }

HRESULT CZUVEvent::GetTypeInfo(uint32_t index, ITypeInfo** info) {
  return ZUVDispatchTypeInfo(IZUVEvent::kIID, index, info);
}

HRESULT CZUVEvent::GetClassInfo(ITypeInfo** info) { return ZUVGetTypeInfo(kCLSID, info); }

HRESULT CZUVEvent::GetIDsOfNames(const std::wstring& name, DISPID& id) {
  return ZUVDispatchIDsOfNames(IZUVEvent::kIID, name, id);
}

HRESULT CZUVEvent::Invoke(DISPID id, uint16_t, const DISPPARAMS&, VARIANT* result) {
  try {
    ZUV_TRACE(L"CZUVEvent::Invoke(%u)\n", static_cast<uint32_t>(id));
    ZUV_ASSERT(handler_, L"CZUVEvent::Invoke");
    // An unbound object, or any DISPID other than 0, answers S_OK without calling anything, and
    // `result` stays as the caller passed it.
    if (!handler_ || id != DISPID_VALUE) return S_OK;
    // The handler may drop the page's last reference to this object.
    ComPtr<IZUVEvent> keep(this);
    handler_(result, context_, element_.get());
    return S_OK;
  }
  ZUV_CATCH_ALL(L"CZUVEvent::Invoke", E_FAIL)
}
