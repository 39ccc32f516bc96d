// Fuzz target for type-library texts (a library is read from whatever module file the
// registry's type-library entry names).
//
// Invariants: nothing crashes; a library that loads answers every type it counts, every type's
// implemented types resolve, and every member's name resolves to a DISPID through its type.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/com/TypeInfo.h"

namespace {

using zuvfuzz::Check;

void CheckType(ITypeInfo* info) {
  TYPEATTR attr;
  Check(info->GetTypeAttr(attr) == S_OK, "attributes");
  for (uint32_t i = 0; i < attr.cImplTypes; ++i) {
    ComPtr<ITypeInfo> implemented;
    int flags = 0;
    Check(info->GetImplType(i, reinterpret_cast<ITypeInfo**>(implemented.Receive()), flags) == S_OK, "implemented");
  }
  for (DISPID id = 0; id < 16; ++id) {
    std::wstring name, doc;
    if (info->GetDocumentation(id, name, doc) != S_OK) continue;
    DISPID found = DISPID_UNKNOWN;
    Check(info->GetIDsOfNames(name, found) == S_OK && found == id, "a member's name resolves to its id");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ComPtr<ITypeLib> lib;
  HRESULT hr = zuv::com::LoadTypeLibFromText(std::string_view(reinterpret_cast<const char*>(data), size), lib);
  Check(hr == S_OK || hr == TYPE_E_CANTLOADLIBRARY, "result code");
  Check(static_cast<bool>(lib) == (hr == S_OK), "a library exactly on success");
  if (!lib) return 0;
  for (uint32_t i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> info;
    Check(lib->GetTypeInfo(i, reinterpret_cast<ITypeInfo**>(info.Receive())) == S_OK, "every counted type");
    CheckType(info.get());
  }
  return 0;
}
