// CZUVModule. Sections: the class table and class objects; DllMain and the host check;
// registration; the exported entry points of libzuv.so.
#include "browser/ZUVModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include "browser/ZUVBHO.h"
#include "browser/ZUVBar.h"
#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"
#include "foundation/ZUVModuleCount.h"
#include "page/ZUVEvent.h"
#include "page/ZUVProtocol.h"
#include "platform/com/ModuleLoader.h"
#include "platform/kernel/Text.h"
#include "platform/resources/Resources.h"
#include "resources/ZUVResource.h"
#include "service/ZUVAPI.h"

// --- Class table and class objects ---------------------------------------------------

namespace {

// The class table's creator for the bar; it refuses aggregation before calling the bar's own
// CreateInstance.
HRESULT CreateBar(IUnknown* outer, REFIID iid, void** object) {
  if (outer) return CLASS_E_NOAGGREGATION;
  return CZUVBar::CreateInstance(iid, object);
}

// A class object for the life of the process, as the framework caches them: its reference
// count does not own it, and it keeps the module loaded only through LockServer.
class CZUVClassFactory final : public IClassFactory {
 public:
  explicit CZUVClassFactory(CZUVModule::Creator create) : create_(create) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!zuv::com::Implements<IClassFactory>(iid)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // Constant counts: Release never frees the factory, which lives in a static vector for the whole
  // process.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  // The out pointer is cleared first, so the early failures leave it null.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(outer, iid, object);
  }
  // Locks raise and unlocks lower the module count that DllCanUnloadNow checks.
  HRESULT LockServer(bool lock) override {
    if (lock) {
      ZUVModuleLock();
    } else {
      ZUVModuleUnlock();
    }
    return S_OK;
  }

 private:
  CZUVModule::Creator create_;
};

}  // namespace

// Built once. DllGetClassObject matches factories to entries by position in this table, and
// registration walks it in order.
const std::vector<CZUVModule::ClassEntry>& CZUVModule::Classes() {
  static const std::vector<ClassEntry> classes{
      {&CZUVBar::kCLSID, L"ZUV", L"ZUV.ZUVBar.1", L"ZUV.ZUVBar", L"CZUVBar Object", CreateBar},
      {&CLSID_ZUVProtocol, L"ZUV Protocol", L"ZUV.ZUVProtocol.1", L"ZUV.ZUVProtocol", L"CZUVProtocol Object",
       CZUVProtocol::CreateInstance},
      {&CZUVBHO::kCLSID, L"ZUV Helper", L"ZUV.ZUVBHO.1", L"ZUV.ZUVBHO", L"CZUVBHO Object", CZUVBHO::CreateInstance},
      {&CZUVEvent::kCLSID, L"CZUVEvent Object", L"ZUV.ZUVEvent.1", L"ZUV.ZUVEvent", L"CZUVEvent Object",
       CZUVEvent::CreateInstance},
  };
  return classes;
}

HRESULT CZUVModule::DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // One class object per class, in the order of the table.
  static std::vector<CZUVClassFactory> factories = [] {
    std::vector<CZUVClassFactory> made;
    // Every entry gets a factory, even one without a creator, so positions stay aligned; the
    // lookup below refuses entries without a creator.
    for (const ClassEntry& entry : Classes()) made.emplace_back(entry.create);
    return made;
  }();
  const std::vector<ClassEntry>& classes = Classes();
  for (size_t i = 0; i < classes.size(); ++i) {
    // The first entry whose CLSID matches decides the result.
    if (!(*classes[i].clsid == clsid)) continue;
    if (!classes[i].create) return CLASS_E_CLASSNOTAVAILABLE;
    return factories[i].QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// S_OK only while the module count is zero.
HRESULT CZUVModule::DllCanUnloadNow() { return ZUVModuleLockCount() == 0 ? S_OK : S_FALSE; }

// --- DllMain and the host check ----------------------------------------------------------

bool CZUVModule::IsRefusedHost(std::wstring_view path) {
  // Only the first kMaxPath characters are checked, with ASCII letters lowercased, so a path
  // containing "EXPLORER.EXE" anywhere is refused.
  std::wstring lower(path.substr(0, kMaxPath));
  for (wchar_t& c : lower) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return lower.find(L"explorer.exe") != std::wstring::npos;
}

std::wstring CZUVModule::HostExecutablePath() {
  char buffer[4096];
  // readlink does not terminate the buffer, so exactly length bytes are converted. A failed read
  // gives an empty path, which IsRefusedHost does not refuse.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0) return L"";
  std::wstring path = zuv::platform::Utf8ToWide(std::string_view(buffer, static_cast<size_t>(length)));
  return path.substr(0, kMaxPath);
}

std::wstring CZUVModule::ModulePath() {
  Dl_info info{};
  // Passing the address of a function in this module makes dladdr report the shared object's own
  // file rather than the host's.
  if (!dladdr(reinterpret_cast<void*>(&CZUVModule::ModulePath), &info) || !info.dli_fname) return L"";
  return zuv::platform::Utf8ToWide(info.dli_fname);
}

// Returns false only for a refused host at attach or after an exception. Detach destroys the
// shared cache and withdraws the published resources.
bool CZUVModule::DllMain(void* instance, uint32_t reason, void*) {
  try {
    ZUV_TRACE(L"CZUVModule::DllMain(%u)\n", reason);
    if (reason == zuv::com::DLL_PROCESS_ATTACH) {
      // The shell loads helper objects too; the module stays out of it whatever the registry says.
      if (IsRefusedHost(HostExecutablePath())) return false;
      // Before any object of the module exists: a report raised by the first of them is sent.
      CZUVAPI::InstallErrorSender();
      // What the loader maps as the module's resource section: the type library among them.
      if (instance) zuv::platform::PublishModuleResources(instance, &ZUVModuleResources());
      return true;
    }
    if (reason == zuv::com::DLL_PROCESS_DETACH) {
      CZUVCache::Destroy();
      if (instance) zuv::platform::PublishModuleResources(instance, nullptr);
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVModule::DllMain", false)
}

// --- Registration ----------------------------------------------------------------------

HRESULT CZUVModule::DllRegisterServer() {
  try {
    ZUV_TRACE(L"CZUVModule::DllRegisterServer()\n");
    // Registers the AppID, then each class's scripts, then the type library. After the first
    // failure the later scripts are skipped and that failing result is returned.
    HRESULT hr = Registrar().Register(AppIDScript());
    for (const ClassEntry& entry : Classes()) {
      CZUVRegistrar registrar = ClassRegistrar(entry);
      for (const ZUVRegScript& script : ClassScripts(entry)) {
        if (SUCCEEDED(hr)) hr = registrar.Register(script);
      }
    }
    if (SUCCEEDED(hr)) hr = Registrar().Register(TypeLibScript());
    return hr;
  }
  ZUV_CATCH_ALL(L"CZUVModule::DllRegisterServer", E_FAIL)
}

HRESULT CZUVModule::DllUnregisterServer() {
  try {
    ZUV_TRACE(L"CZUVModule::DllUnregisterServer()\n");
    // Removes each class's entries, then the type library, then the AppID, skipping everything
    // after the first failure.
    HRESULT hr = S_OK;
    for (const ClassEntry& entry : Classes()) {
      CZUVRegistrar registrar = ClassRegistrar(entry);
      for (const ZUVRegScript& script : ClassScripts(entry)) {
        if (SUCCEEDED(hr)) hr = registrar.Unregister(script);
      }
    }
    if (SUCCEEDED(hr)) hr = Registrar().Unregister(TypeLibScript());
    if (SUCCEEDED(hr)) hr = Registrar().Unregister(AppIDScript());
    return hr;
  }
  ZUV_CATCH_ALL(L"CZUVModule::DllUnregisterServer", E_FAIL)
}

// --- Entry points of libzuv.so ---------------------------------------------------------

#define ZUV_EXPORT extern "C" __attribute__((visibility("default")))

// The exported C entry points only forward to CZUVModule's static members.
ZUV_EXPORT bool DllMain(void* instance, uint32_t reason, void* reserved) {
  return CZUVModule::DllMain(instance, reason, reserved);
}

ZUV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return CZUVModule::DllGetClassObject(clsid, iid, object);
}

ZUV_EXPORT HRESULT DllCanUnloadNow() { return CZUVModule::DllCanUnloadNow(); }

ZUV_EXPORT HRESULT DllRegisterServer() { return CZUVModule::DllRegisterServer(); }

ZUV_EXPORT HRESULT DllUnregisterServer() { return CZUVModule::DllUnregisterServer(); }
