// CZUVModule: the module object behind libzuv.so's entry points (DllMain, DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer; exported in ZUVModule.cpp).
//
// It carries the module identifier (the AppID and the type library's id), the table of the
// four classes the module serves, one class object per class, the registry scripts written at
// registration (ZUVModuleScripts.cpp), and the process attach and detach work.
//
// Threads: DllMain runs under the platform loader's lock; the class objects and the lock count
// may be used from any window thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/ZUVRegistrar.h"
#include "platform/com/Com.h"

// The class of the "zuv:" scheme handler (page/ZUVProtocol.h).
inline constexpr CLSID CLSID_ZUVProtocol = ParseGuidConstant("2F6A9C3E-7B14-4D82-A5E0-9C1B3D7E4F26");
// Its dispatch interface in the type library (no members of its own).
inline constexpr IID IID_IZUVProtocol = ParseGuidConstant("4A7E19C2-8D53-4B6F-A0E4-7C2B9D1F6E35");

class CZUVModule {
 public:
  // The module identifier: the AppID and the type library's identifier. Fixed for good.
  static constexpr GUID kModuleID = ParseGuidConstant("B4E1D7A2-6C38-4F05-9A1E-3D2C8B7F5A14");
  static constexpr const wchar_t* kTypeLibName = L"ZUV 1.0 Type Library";
  // Paths of the host executable are read as the original reads them: at most this long.
  static constexpr size_t kMaxPath = 260;

  // A class object's creator: a new object answering `iid`.
  using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

  struct ClassEntry {
    const CLSID* clsid;
    const wchar_t* description;
    const wchar_t* progId;             // version-dependent
    const wchar_t* independentProgId;  // version-independent
    const wchar_t* friendlyName;
    Creator create;  // null: the class is registered but not served by this build
  };

  // The classes in registration order: the band, the protocol handler, the helper object and
  // the event object.
  static const std::vector<ClassEntry>& Classes();

  static bool DllMain(void* instance, uint32_t reason, void* reserved);
  static HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
  static HRESULT DllCanUnloadNow();
  static HRESULT DllRegisterServer();
  static HRESULT DllUnregisterServer();

  // True when a module must not load into the executable at `path`: its first kMaxPath
  // characters, lower-cased, contain "explorer.exe".
  static bool IsRefusedHost(std::wstring_view path);
  // The host executable's full path, cut to kMaxPath characters; empty when unknown.
  static std::wstring HostExecutablePath();
  // The full path of the file this module's code was loaded from.
  static std::wstring ModulePath();

  // The registry scripts (ZUVModuleScripts.cpp), with the replacements the registrar makes.
  static ZUVRegScript AppIDScript();
  // The class's own entries and those that make the browser use it, in writing order.
  static std::vector<ZUVRegScript> ClassScripts(const ClassEntry& entry);
  static ZUVRegScript TypeLibScript();
  static CZUVRegistrar Registrar();
  static CZUVRegistrar ClassRegistrar(const ClassEntry& entry);
};
