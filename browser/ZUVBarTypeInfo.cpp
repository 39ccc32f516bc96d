// CZUVBar: the type information of its dispatch interface and of its class.
#include "browser/ZUVBar.h"
#include "foundation/ZUVTypeLib.h"

HRESULT CZUVBar::GetTypeInfoCount(uint32_t& count) { return ZUVDispatchTypeInfoCount(count); }

HRESULT CZUVBar::GetTypeInfo(uint32_t index, ITypeInfo** info) {
  return ZUVDispatchTypeInfo(IZUVBar::kIID, index, info);
}

HRESULT CZUVBar::GetClassInfo(ITypeInfo** info) { return ZUVGetTypeInfo(kCLSID, info); }
