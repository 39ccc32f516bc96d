/*
 * Finds the toolbar and helper-object class ids in the registry, reads and records the user's
 * per-toolbar show or hide choice, and runs an add-on's life: CreateAddOn builds it through its
 * class factory and hands it a site, then CloseToolbar and ReleaseAddOn take it down in reverse
 * order. An AddOn's object is set only after every creation step has succeeded, and its closed
 * flag stops CloseDW from being called twice. RegisterModule calls a module's self-registration
 * entry and returns a message describing the result.
 */
#include "host/AddOns.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/com/ComClasses.h"
#include "platform/com/ModuleLoader.h"
#include "platform/ie/WebBrowser.h"
#include "platform/registry/Registry.h"

namespace zuv::host {

namespace zp = zuv::platform;

// A missing key gives an empty list, and value names that do not parse as class ids are skipped.
std::vector<CLSID> RegisteredToolbars() {
  std::vector<CLSID> classes;
  zp::RegKey key;
  if (key.Open(zp::Hive::LocalMachine, zuv::ie::kToolbarKey) != zp::ERROR_SUCCESS) return classes;
  std::wstring name;
  zp::RegValue value;
  for (uint32_t i = 0; key.EnumValue(i, name, value) == zp::ERROR_SUCCESS; ++i) {
    CLSID clsid;
    if (GuidFromString(name, clsid)) classes.push_back(clsid);
  }
  return classes;
}

bool IsRegisteredToolbar(REFCLSID clsid) {
  // Reads the registry again on every call.
  for (const CLSID& registered : RegisteredToolbars()) {
    if (registered == clsid) return true;
  }
  return false;
}

bool IsToolbarHiddenByUser(REFCLSID clsid) {
  zp::RegKey key;
  // Starts at 1, so a missing key or value counts as shown; only a stored 0 means hidden.
  uint32_t shown = 1;
  if (key.Open(zp::Hive::CurrentUser, kUserToolbarsKey) != zp::ERROR_SUCCESS ||
      key.QueryDWORD(GuidToString(clsid), shown) != zp::ERROR_SUCCESS) {
    return false;
  }
  return shown == 0;
}

bool RecordToolbarChoice(REFCLSID clsid, bool shown) {
  zp::RegKey key;
  return key.Create(zp::Hive::CurrentUser, kUserToolbarsKey) == zp::ERROR_SUCCESS &&
         key.SetDWORD(GuidToString(clsid), shown ? 1 : 0) == zp::ERROR_SUCCESS;
}

std::vector<CLSID> RegisteredHelperObjects() {
  std::vector<CLSID> classes;
  zp::RegKey key;
  if (key.Open(zp::Hive::LocalMachine, zuv::ie::kHelperObjectsKey) != zp::ERROR_SUCCESS) return classes;
  std::wstring name;
  for (uint32_t i = 0; key.EnumKey(i, name) == zp::ERROR_SUCCESS; ++i) {
    CLSID clsid;
    if (GuidFromString(name, clsid)) classes.push_back(clsid);
  }
  return classes;
}

HRESULT CreateAddOn(REFCLSID clsid, bool toolbar, IUnknown* site, AddOn& addOn) {
  // Reset first, so after any failure the caller holds an empty object, which CloseToolbar and
  // ReleaseAddOn treat as nothing to do.
  addOn = AddOn{clsid, toolbar, {}};
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, IClassFactory::kIID,
                                reinterpret_cast<void**>(factory.Receive()));
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> object;
  hr = factory->CreateInstance(nullptr, IUnknown::kIID, reinterpret_cast<void**>(object.Receive()));
  if (FAILED(hr)) return hr;
  ComPtr<IObjectWithSite> withSite;
  hr = object.As(withSite);
  if (FAILED(hr)) return hr;
  hr = withSite->SetSite(site);
  if (FAILED(hr)) return hr;
  // The band info and ShowDW results are ignored, and a toolbar without IDeskBand still succeeds.
  if (toolbar) {
    ComPtr<IDeskBand> band;
    if (SUCCEEDED(object.As(band))) {
      DESKBANDINFO info;
      info.dwMask = DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_ACTUAL | DBIM_TITLE | DBIM_MODEFLAGS;
      band->GetBandInfo(0, 0, &info);
      band->ShowDW(true);
    }
  }
  addOn.object = std::move(object);
  return S_OK;
}

void CloseToolbar(AddOn& addOn) {
  if (!addOn.toolbar || addOn.closed || !addOn.object) return;
  // Set before CloseDW, so a second call, including the one from ReleaseAddOn, does nothing.
  addOn.closed = true;
  ComPtr<IDockingWindow> docking;
  if (SUCCEEDED(addOn.object.As(docking))) docking->CloseDW(0);
}

void ReleaseAddOn(AddOn& addOn) {
  if (!addOn.object) return;
  // The toolbar is closed while it still has its site; the site is removed afterwards.
  CloseToolbar(addOn);
  ComPtr<IObjectWithSite> withSite;
  if (SUCCEEDED(addOn.object.As(withSite))) withSite->SetSite(nullptr);
  addOn.object.Reset();
}

bool RegisterModule(const std::string& path, bool unregister, std::string& message) {
  // The module stays loaded: objects it made may still be referenced by the process.
  void* module = zuv::com::LoadModule(path, message);
  if (!module) return false;
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using EntryFn = HRESULT (*)();
  auto fn = reinterpret_cast<EntryFn>(dlsym(module, entry));
  if (!fn) {
    message = path + " does not export " + entry;
    return false;
  }
  HRESULT hr = fn();
  if (FAILED(hr)) {
    char code[16];
    // For example, an hr of E_FAIL becomes "0x80004005"; 16 bytes hold the 10 characters and the
    // terminating NUL.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(hr));
    message = std::string(entry) + " failed: " + code;
    return false;
  }
  message = std::string(entry) + " succeeded";
  return true;
}

}  // namespace zuv::host
