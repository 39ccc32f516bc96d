// A module for the class-creation tests: one class, made through the module's exported
// class-object entry point as the platform loads it from the registry.
#include "platform/com/Com.h"

namespace {

constexpr CLSID kClass = ParseGuidConstant("0D7C3E52-91A4-4B6F-8E21-5A3C7F9B0D14");

class Answer : public zuv::com::Object<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT* result) override {
    if (result) *result = VARIANT(int32_t{42});
    return S_OK;
  }
};

class Factory : public zuv::com::Object<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<IDispatch> answer(new Answer);
    return answer->QueryInterface(iid, object);
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(clsid == kClass)) return CLASS_E_CLASSNOTAVAILABLE;
  ComPtr<IClassFactory> factory(new Factory);
  return factory->QueryInterface(iid, object);
}
