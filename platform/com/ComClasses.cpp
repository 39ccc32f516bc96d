// Class resolution. Sections: the platform's own classes; registry look-ups; loaded modules;
// the public calls.
#include "platform/com/ComClasses.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/com/ModuleLoader.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"

namespace zp = zuv::platform;

namespace {

// One in-process class; progId is empty when it was registered without one, and CLSIDFromProgID
// never looks up an empty ProgID.
struct PlatformClass {
  CLSID clsid;
  std::wstring progId;
  zuv::com::Creator create;
};

std::mutex g_mutex;                                 // guards g_classes and g_modules
// Allocated once and never freed, like Modules(), so the list stays usable however late a caller
// runs.
std::vector<PlatformClass>& Classes() {
  static auto* classes = new std::vector<PlatformClass>;
  return *classes;
}
// Loaded modules by file: never unloaded, so class objects and code stay valid.
std::map<std::string, DllGetClassObjectFn>& Modules() {
  static auto* modules = new std::map<std::string, DllGetClassObjectFn>;
  return *modules;
}

// Either key may be null to skip it; answers the first entry whose class id matches or whose
// ProgID matches ignoring case. Callers hold g_mutex.
const PlatformClass* FindPlatformClass(const CLSID* clsid, const std::wstring* progId) {
  for (const PlatformClass& c : Classes()) {
    if ((clsid && c.clsid == *clsid) || (progId && zp::EqualsNoCase(c.progId, *progId))) return &c;
  }
  return nullptr;
}

// The default value of `path` in HKCU, else HKLM.
bool ReadClassesValue(const std::wstring& path, std::wstring& value) {
  // A key whose default value is missing or empty falls through to HKLM, so a per-user
  // registration wins only when it names something.
  for (zp::Hive hive : {zp::Hive::CurrentUser, zp::Hive::LocalMachine}) {
    zp::RegKey key;
    if (key.Open(hive, L"Software\\Classes\\" + path) != zp::ERROR_SUCCESS) continue;
    if (key.QueryString(L"", value) == zp::ERROR_SUCCESS && !value.empty()) return true;
  }
  return false;
}

// Called under g_mutex. Entries are keyed by the file text as read from the registry. A module
// lacking the export stays loaded but is not cached, so the next call asks LoadModule again, which
// answers without a second attach.
DllGetClassObjectFn ClassObjectEntry(const std::string& file) {
  auto it = Modules().find(file);
  if (it != Modules().end()) return it->second;
  std::string error;
  void* handle = zuv::com::LoadModule(file, error);
  if (!handle) return nullptr;
  auto entry = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!entry) return nullptr;
  Modules().emplace(file, entry);
  return entry;
}

// A class factory over a platform class's creator.
class PlatformFactory : public zuv::com::Object<IClassFactory> {
 public:
  explicit PlatformFactory(zuv::com::Creator create) : create_(create) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    // The out pointer is cleared before aggregation is refused, so every failure after this check
    // leaves it null.
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, object);
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  zuv::com::Creator create_;
};

}  // namespace

void zuv::com::RegisterPlatformClass(const CLSID& clsid, const wchar_t* progId, Creator create) {
  std::lock_guard lock(g_mutex);
  // A second registration of the same class id is ignored, keeping the first creator.
  if (FindPlatformClass(&clsid, nullptr)) return;
  Classes().push_back(PlatformClass{clsid, progId ? progId : L"", create});
}

HRESULT CLSIDFromProgID(const std::wstring& progId, CLSID& clsid) {
  if (progId.empty()) return CO_E_CLASSSTRING;
  {
    std::lock_guard lock(g_mutex);
    // Platform classes win over the registry, and the lock is dropped before the registry is read.
    if (const PlatformClass* c = FindPlatformClass(nullptr, &progId)) {
      clsid = c->clsid;
      return S_OK;
    }
  }
  std::wstring text;
  if (!ReadClassesValue(progId + L"\\CLSID", text) || !GuidFromString(text, clsid)) {
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only in-process servers are served; any other context reads as not registered.
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFn entry = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (const PlatformClass* c = FindPlatformClass(&clsid, nullptr)) {
      // Each call gets a new factory; the ComPtr lets go of its own reference once QueryInterface
      // has handed the caller one.
      ComPtr<IClassFactory> factory(new PlatformFactory(c->create));
      return factory->QueryInterface(iid, object);
    }
  }
  std::wstring file;
  if (!ReadClassesValue(L"CLSID\\" + GuidToString(clsid) + L"\\InprocServer32", file)) {
    return REGDB_E_CLASSNOTREG;
  }
  {
    // Holding the lock across the load keeps two threads from loading and caching the same file at
    // once; the entry itself is called outside it.
    std::lock_guard lock(g_mutex);
    entry = ClassObjectEntry(zp::WideToUtf8(file));
  }
  if (!entry) return REGDB_E_CLASSNOTREG;
  return entry(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, IClassFactory::kIID,
                                reinterpret_cast<void**>(factory.Receive()));
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}
