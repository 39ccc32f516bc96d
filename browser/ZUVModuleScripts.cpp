// The registry scripts of the module: the AppID, each class with the entries that make the
// browser use it (toolbar list, helper object list, protocol handler), and the type library.
// Class scripts are templates over the class's replacements %CLSID%, %DESCRIPTION%, %PROGID%
// and %VIPROGID%; every script may use %MODULE%, %MODULETYPE%, %MODULEDIR% and %APPID%.
#include "browser/ZUVBHO.h"
#include "browser/ZUVBar.h"
#include "browser/ZUVModule.h"
#include "page/ZUVEvent.h"

namespace {

using R = ZUVRegRemoval;

// The automation marshaler, which serves every dispatch interface of a type library.
constexpr wchar_t kAutomationProxy[] = L"{00020424-0000-0000-C000-000000000046}";

// CLSID\{clsid} of the band, the protocol handler and the helper object.
ZUVRegScript PlainClassScript() {
  // Each subkey built here is ForceRemove and holds only values. Registration deletes and rewrites
  // it, and unregistration deletes it whole.
  auto forced = [](const wchar_t* name, std::vector<ZUVRegValue> values) {
    return ZUVRegKey{name, R::ForceRemove, std::move(values), {}};
  };
  // The class key is ForceRemove, so unregistering it deletes the whole CLSID\{clsid} tree at
  // once. Its parent "CLSID" is NoRemove, so the shared CLSID key is never deleted.
  ZUVRegKey clsid{L"%CLSID%",
                  R::ForceRemove,
                  {ZUVRegString(L"", L"%DESCRIPTION%"), ZUVRegString(L"AppID", L"%CLSID%")},
                  {forced(L"%MODULETYPE%", {ZUVRegString(L"", L"%MODULE%"), ZUVRegString(L"ThreadingModel", L"apartment")}),
                   forced(L"ProgId", {ZUVRegString(L"", L"%PROGID%")}), forced(L"Programmable", {}),
                   forced(L"TypeLib", {ZUVRegString(L"", L"%APPID%")}),
                   forced(L"VersionIndependentProgID", {ZUVRegString(L"", L"%VIPROGID%")})}};
  // Under ClassesRoot these keys land in HKLM "Software\Classes\CLSID\{clsid}", because the
  // registrar maps every root to the local machine hive.
  return ZUVRegScript{ZUVRegRoot::ClassesRoot, {ZUVRegKey{L"CLSID", R::NoRemove, {}, {clsid}}}};
}

// The framework's standard script, as the event object uses it.
ZUVRegScript StandardClassScript() {
  // Keys built here are Normal. On unregistration the registrar deletes their default values, then
  // deletes each key once it is left empty.
  auto key = [](const wchar_t* name, std::vector<ZUVRegValue> values, std::vector<ZUVRegKey> subkeys = {}) {
    return ZUVRegKey{name, R::Normal, std::move(values), std::move(subkeys)};
  };
  // "%FriendlyName%" is looked up by its exact spelling, so it expands only through a registrar
  // made by ClassRegistrar, which adds that name. Registrar alone would fail this script with
  // E_INVALIDARG.
  ZUVRegKey clsid{L"%CLSID%",
                  R::ForceRemove,
                  {ZUVRegString(L"", L"%FriendlyName%"), ZUVRegString(L"AppID", L"%APPID%")},
                  {key(L"ProgID", {ZUVRegString(L"", L"%PROGID%")}),
                   key(L"VersionIndependentProgID", {ZUVRegString(L"", L"%VIPROGID%")}),
                   ZUVRegKey{L"Programmable", R::ForceRemove, {}, {}},
                   key(L"%MODULETYPE%", {ZUVRegString(L"", L"%MODULE%"), ZUVRegString(L"ThreadingModel", L"apartment")}),
                   key(L"TypeLib", {ZUVRegString(L"", L"%APPID%")})}};
  // Besides the CLSID tree, this writes the two ProgID keys at the classes root, each pointing
  // back to the CLSID. The version-independent one also names the current ProgID under CurVer.
  return ZUVRegScript{
      ZUVRegRoot::ClassesRoot,
      {key(L"%PROGID%", {ZUVRegString(L"", L"%FriendlyName%")}, {key(L"CLSID", {ZUVRegString(L"", L"%CLSID%")})}),
       key(L"%VIPROGID%", {ZUVRegString(L"", L"%FriendlyName%")},
           {key(L"CLSID", {ZUVRegString(L"", L"%CLSID%")}), key(L"CurVer", {ZUVRegString(L"", L"%PROGID%")})}),
       ZUVRegKey{L"CLSID", R::NoRemove, {}, {clsid}}}};
}

// Keys of a path that are all NoRemove, the last holding `values` and `subkeys`.
ZUVRegKey NoRemovePath(std::vector<const wchar_t*> names, std::vector<ZUVRegValue> values,
                       std::vector<ZUVRegKey> subkeys = {}) {
  // Builds the chain from the innermost key outward, so `names` must not be empty. For example,
  // {"PROTOCOLS", "Handler"} yields PROTOCOLS { Handler { values, subkeys } }, with both keys
  // NoRemove.
  ZUVRegKey key{names.back(), R::NoRemove, std::move(values), std::move(subkeys)};
  // Starts one before the last name, because the last one is already `key`. Each step wraps the
  // key built so far as the only subkey of its parent.
  for (auto it = names.rbegin() + 1; it != names.rend(); ++it) key = ZUVRegKey{*it, R::NoRemove, {}, {key}};
  return key;
}

// An Interface\{iid} entry routes both proxy-stub lookups to the automation marshaler. It also
// ties the interface to this module's type library at version 1.0, which is the version key
// TypeLibScript writes.
ZUVRegKey InterfaceKey(const IID& iid, const wchar_t* name) {
  return ZUVRegKey{GuidToString(iid),
                   R::ForceRemove,
                   {ZUVRegString(L"", name)},
                   {ZUVRegKey{L"ProxyStubClsid", R::Normal, {ZUVRegString(L"", kAutomationProxy)}, {}},
                    ZUVRegKey{L"ProxyStubClsid32", R::Normal, {ZUVRegString(L"", kAutomationProxy)}, {}},
                    ZUVRegKey{L"TypeLib", R::Normal, {ZUVRegString(L"", L"%APPID%"), ZUVRegString(L"Version", L"1.0")}, {}}}};
}

}  // namespace

// Writes AppID\{module id} with the default text "ZUV", and AppID\ZUV.DLL naming that id. Both
// keys are Normal, so unregistration deletes their values and then each key once it is empty.
ZUVRegScript CZUVModule::AppIDScript() {
  return ZUVRegScript{ZUVRegRoot::ClassesRoot,
                      {ZUVRegKey{L"AppID",
                                 R::NoRemove,
                                 {},
                                 {ZUVRegKey{L"%APPID%", R::Normal, {ZUVRegString(L"", L"ZUV")}, {}},
                                  ZUVRegKey{L"ZUV.DLL", R::Normal, {ZUVRegString(L"AppID", L"%APPID%")}, {}}}}}};
}

// Chooses the scripts by CLSID. The event object gets only the standard script. Every other class
// gets the plain CLSID script, plus at most one list entry. A CLSID matching none of the three
// known classes gets the plain script alone.
std::vector<ZUVRegScript> CZUVModule::ClassScripts(const ClassEntry& entry) {
  const CLSID& clsid = *entry.clsid;
  if (clsid == CZUVEvent::kCLSID) return {StandardClassScript()};
  std::vector<ZUVRegScript> scripts{PlainClassScript()};
  // The band is listed as a value named by its CLSID in a NoRemove toolbar key. Unregistration
  // therefore deletes only that value and leaves the shared list key in place.
  if (clsid == CZUVBar::kCLSID) {
    scripts.push_back(ZUVRegScript{
        ZUVRegRoot::LocalMachine,
        {NoRemovePath({L"SOFTWARE", L"Microsoft", L"Internet Explorer", L"Toolbar"}, {ZUVRegString(L"%CLSID%", L"ZUV")})}});
  } else if (clsid == CZUVBHO::kCLSID) {
    // The helper object's own key under the helper-object list is ForceRemove and carries
    // NoExplorer = 1. Unregistration deletes the key whole, while the NoRemove path above it
    // stays.
    ZUVRegKey helper{L"%CLSID%", R::ForceRemove, {ZUVRegDWORD(L"NoExplorer", 1)}, {}};
    scripts.push_back(ZUVRegScript{ZUVRegRoot::LocalMachine,
                                   {NoRemovePath({L"SOFTWARE", L"Microsoft", L"Windows", L"CurrentVersion", L"Explorer",
                                                  L"Browser Helper Objects"},
                                                 {}, {helper})}});
  } else if (clsid == CLSID_ZUVProtocol) {
    // The "zuv" handler key holds a description and the CLSID of the handler class. Being
    // ForceRemove, it is rewritten fresh on every registration.
    ZUVRegKey handler{L"zuv", R::ForceRemove,
                      {ZUVRegString(L"", L"zuv: ZUV Protocol"), ZUVRegString(L"CLSID", L"%CLSID%")}, {}};
    scripts.push_back(ZUVRegScript{ZUVRegRoot::ClassesRoot, {NoRemovePath({L"PROTOCOLS", L"Handler"}, {}, {handler})}});
  }
  return scripts;
}

// Version key 1.0 holds the library name. Its "0\win32" subkey points at the module file, FLAGS is
// "0", and HELPDIR is the module's directory.
ZUVRegScript CZUVModule::TypeLibScript() {
  ZUVRegKey version{L"1.0",
                    R::ForceRemove,
                    {ZUVRegString(L"", kTypeLibName)},
                    {ZUVRegKey{L"0", R::Normal, {}, {ZUVRegKey{L"win32", R::Normal, {ZUVRegString(L"", L"%MODULE%")}, {}}}},
                     ZUVRegKey{L"FLAGS", R::Normal, {ZUVRegString(L"", L"0")}, {}},
                     ZUVRegKey{L"HELPDIR", R::Normal, {ZUVRegString(L"", L"%MODULEDIR%")}, {}}}};
  // The type library lives under TypeLib\{module id}, since %APPID% expands to kModuleID. The
  // Interface entries for the four interfaces follow it.
  return ZUVRegScript{
      ZUVRegRoot::ClassesRoot,
      {ZUVRegKey{L"TypeLib", R::NoRemove, {}, {ZUVRegKey{L"%APPID%", R::Normal, {}, {version}}}},
       ZUVRegKey{L"Interface",
                 R::NoRemove,
                 {},
                 {InterfaceKey(IZUVBar::kIID, L"IZUVBar"), InterfaceKey(IZUVBHO::kIID, L"IZUVBHO"),
                  InterfaceKey(IZUVEvent::kIID, L"IZUVEvent"), InterfaceKey(IID_IZUVProtocol, L"IZUVProtocol")}}}};
}

// The replacements shared by every script. A class script needs ClassRegistrar on top of these.
CZUVRegistrar CZUVModule::Registrar() {
  CZUVRegistrar registrar;
  std::wstring module = ModulePath();
  // MODULEDIR is everything before the last '/'. For example, "/opt/zuv/libzuv.so" gives
  // "/opt/zuv". A path without a slash gives an empty directory.
  size_t slash = module.rfind(L'/');
  registrar.AddReplacement(L"MODULE", module);
  registrar.AddReplacement(L"MODULEDIR", slash == std::wstring::npos ? L"" : module.substr(0, slash));
  registrar.AddReplacement(L"MODULETYPE", L"InprocServer32");
  registrar.AddReplacement(L"APPID", GuidToString(kModuleID));
  return registrar;
}

// AddReplacement overwrites an existing name, so the class replacements join the module ones here
// without clashing.
CZUVRegistrar CZUVModule::ClassRegistrar(const ClassEntry& entry) {
  CZUVRegistrar registrar = Registrar();
  registrar.AddReplacement(L"CLSID", GuidToString(*entry.clsid));
  registrar.AddReplacement(L"DESCRIPTION", entry.description);
  registrar.AddReplacement(L"PROGID", entry.progId);
  registrar.AddReplacement(L"VIPROGID", entry.independentProgId);
  registrar.AddReplacement(L"FriendlyName", entry.friendlyName);
  return registrar;
}
