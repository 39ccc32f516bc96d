// The module's type library, read once per process from its "TYPELIB" resource, and the
// answers the module's dispatch objects give from it: type information for their dispatch
// interface (IDispatchTypeInfo), names to DISPIDs (GetIDsOfNames) and their class's type
// information (IProvideClassInfo).
//
// Threads: any; the library is made on first use and never changes.
#pragma once

#include <string>

#include "platform/com/TypeInfo.h"

// The library; false when the resource is missing or malformed (reported once).
bool ZUVGetTypeLib(ComPtr<ITypeLib>& lib);

// The type information of the interface or class `guid`; TYPE_E_ELEMENTNOTFOUND when the
// library does not describe it.
HRESULT ZUVGetTypeInfo(REFGUID guid, ITypeInfo** info);

// The IDispatchTypeInfo and GetIDsOfNames answers of an object whose dispatch interface is `iid`.
HRESULT ZUVDispatchTypeInfoCount(uint32_t& count);
HRESULT ZUVDispatchTypeInfo(REFIID iid, uint32_t index, ITypeInfo** info);
HRESULT ZUVDispatchIDsOfNames(REFIID iid, const std::wstring& name, DISPID& id);
