// Creating objects by class: class ids and ProgIDs resolved the way the original system does,
// through the registry, and the platform's own classes.
//
// Resolution order for a class id: the platform's own classes (registered in-process by the
// platform at start-up, e.g. "Msxml2.XMLHTTP.3.0"), then HKCU and HKLM
// `Software\Classes\CLSID\{...}\InprocServer32`, whose default value names a module file.
// The module is loaded once through zuv::com::LoadModule (which runs its DllMain), stays
// loaded for the process's life, and is asked for its class object through its exported
//   extern "C" HRESULT DllGetClassObject(const CLSID&, const IID&, void**);
// ProgIDs: the platform's own, then `Software\Classes\<ProgID>\CLSID` (HKCU, then HKLM).
#pragma once

#include <string>

#include "platform/com/Com.h"

inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;

HRESULT CLSIDFromProgID(const std::wstring& progId, CLSID& clsid);
HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** object);

// The signature of a module's class-object entry point.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

namespace zuv::com {

// Creates an object of a class with a ProgID or a braced class id text, asking for `T`.
template <typename T>
HRESULT CreateInstance(const std::wstring& progIdOrClsid, ComPtr<T>& object) {
  CLSID clsid;
  if (!GuidFromString(progIdOrClsid, clsid)) {
    HRESULT hr = CLSIDFromProgID(progIdOrClsid, clsid);
    if (FAILED(hr)) return hr;
  }
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, T::kIID,
                          reinterpret_cast<void**>(object.Receive()));
}

// A class of the platform itself: `create` makes a new object and answers `iid` on it.
using Creator = HRESULT (*)(REFIID iid, void** object);
void RegisterPlatformClass(const CLSID& clsid, const wchar_t* progId, Creator create);

}  // namespace zuv::com
