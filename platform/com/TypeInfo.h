// Type information: what a module's type library says about its dispatch interfaces and its
// classes, in a small form of our own.
//
// A type library is a text resource of the module (UTF-8, one entry a line, "#" starts a
// comment line, a "|" starts the entry's description):
//   library ZUVLib {libid} 1.0 | ZUV 1.0 Type Library
//   dispinterface IDispatch {iid}               (a base other interfaces name)
//     member 0x60010002 GetIDsOfNames           (a member: its DISPID and name)
//   dispinterface IZUVBar {iid} IDispatch | IZUVBar Interface
//   coclass ZUVBar {clsid} | ZUVBar Class
//     implements IZUVBar default                (flags: default, source)
// Interfaces named as bases or implemented must be declared above.
//
// The objects answer names and DISPIDs (a member is found in the interface, then in its bases,
// names compared without letter case), the type's identity and kind, and a class's interfaces
// with their flags. They are immutable and may be used from any thread.
//
// Our IDispatch keeps only its late-bound half; the type-information half
// (GetTypeInfoCount, GetTypeInfo) is the interface IDispatchTypeInfo, which an object with a
// type library answers beside its dispatch interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

inline constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHResult(0x8002802B);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHResult(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHResult(0x80029C4A);

using REFGUID = const GUID&;

inline constexpr DISPID MEMBERID_NIL = DISPID_UNKNOWN;

enum TYPEKIND { TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };

inline constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;

struct TYPEATTR {
  GUID guid;
  TYPEKIND typekind = TKIND_DISPATCH;
  uint16_t cFuncs = 0;      // members declared by the type itself
  uint16_t cImplTypes = 0;  // an interface's base (0 or 1), a class's interfaces
};

struct ITypeLib;

struct ITypeInfo : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("00020401-0000-0000-C000-000000000046");
  virtual HRESULT GetTypeAttr(TYPEATTR& attr) = 0;
  // The DISPID of the member `name`: DISP_E_UNKNOWNNAME when neither the type nor its bases
  // have it.
  virtual HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) = 0;
  // The name and description of the member `id`, or of the type itself for MEMBERID_NIL;
  // TYPE_E_ELEMENTNOTFOUND for an unknown member.
  virtual HRESULT GetDocumentation(DISPID id, std::wstring& name, std::wstring& doc) = 0;
  // The `index`th implemented type: an interface's base, a class's interfaces in order, each
  // with its IMPLTYPEFLAG_ flags. TYPE_E_ELEMENTNOTFOUND past the end.
  virtual HRESULT GetImplType(uint32_t index, ITypeInfo** info, int& flags) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib) = 0;
};

struct ITypeLib : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("00020402-0000-0000-C000-000000000046");
  virtual uint32_t GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(GUID& libid, uint16_t& major, uint16_t& minor) = 0;
  // The library's (index -1) or a type's name and description.
  virtual HRESULT GetDocumentation(int32_t index, std::wstring& name, std::wstring& doc) = 0;
};

// The type-information half of a dispatch interface.
struct IDispatchTypeInfo : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("7E2C4A91-5B36-4D08-9F1A-2C6E8B3D5A70");
  // 1 when the object has type information, else 0.
  virtual HRESULT GetTypeInfoCount(uint32_t& count) = 0;
  // Index 0 only: the type information of the object's dispatch interface.
  virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) = 0;
};

// What a class says of itself: the type information of its coclass.
struct IProvideClassInfo : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("B196B283-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};

namespace zuv::com {

// A library from its text; TYPE_E_CANTLOADLIBRARY when the text is not a well-formed library.
HRESULT LoadTypeLibFromText(std::string_view text, ComPtr<ITypeLib>& lib);

// The library in the "TYPELIB" resource of the module file at `path` (loaded as
// LoadModule loads it).
HRESULT LoadTypeLib(const std::string& path, ComPtr<ITypeLib>& lib);

// The registered library `libid` of version major.minor: its file from the registry
// (Software\Classes\TypeLib\{libid}\major.minor\0\win32, the user's hive first).
// TYPE_E_LIBNOTREGISTERED when no such entry exists.
HRESULT LoadRegTypeLib(REFGUID libid, uint16_t major, uint16_t minor, ComPtr<ITypeLib>& lib);

}  // namespace zuv::com
