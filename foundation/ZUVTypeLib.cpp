/*
 * Loads the module's type library once from its "TYPELIB" resource and answers dispatch queries
 * from it: type information by GUID, the one type information a dispatch object exposes, and names
 * to DISPIDs. Every query goes through ZUVGetTypeLib, so a failed load fails them all.
 */
#include "foundation/ZUVTypeLib.h"

#include <string_view>

#include "foundation/ZUVFoundation.h"
#include "resources/ZUVResource.h"

bool ZUVGetTypeLib(ComPtr<ITypeLib>& lib) {
  // A function-local static: the lambda runs once, and a failed load stays null, so later calls
  // return false without retrying.
  static const ComPtr<ITypeLib> loaded = [] {
    ComPtr<ITypeLib> made;
    const uint8_t* data = nullptr;
    size_t size = 0;
    HRESULT hr = TYPE_E_CANTLOADLIBRARY;
    if (zuv::platform::FindFileResource(ZUVModuleResources(), L"TYPELIB", data, size)) {
      hr = zuv::com::LoadTypeLibFromText(std::string_view(reinterpret_cast<const char*>(data), size), made);
    }
    ZUV_ASSERT(SUCCEEDED(hr), L"ZUVGetTypeLib");
    return made;
  }();
  lib = loaded;
  return static_cast<bool>(lib);
}

HRESULT ZUVGetTypeInfo(REFGUID guid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ComPtr<ITypeLib> lib;
  if (!ZUVGetTypeLib(lib)) return TYPE_E_CANTLOADLIBRARY;
  return lib->GetTypeInfoOfGuid(guid, info);
}

HRESULT ZUVDispatchTypeInfoCount(uint32_t& count) {
  count = 1;
  return S_OK;
}

HRESULT ZUVDispatchTypeInfo(REFIID iid, uint32_t index, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // The count is 1, so 0 is the only index.
  if (index != 0) return DISP_E_BADINDEX;
  return ZUVGetTypeInfo(iid, info);
}

HRESULT ZUVDispatchIDsOfNames(REFIID iid, const std::wstring& name, DISPID& id) {
  id = DISPID_UNKNOWN;
  ComPtr<ITypeInfo> info;
  HRESULT hr = ZUVGetTypeInfo(iid, reinterpret_cast<ITypeInfo**>(info.Receive()));
  if (FAILED(hr)) return hr;
  return info->GetIDsOfNames(name, id);
}
