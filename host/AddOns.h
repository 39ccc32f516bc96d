// The add-ons a browser window loads, found the way the browser finds them: toolbars are the
// values of HKLM "...\Internet Explorer\Toolbar" (named by class id), helper objects the
// subkeys of HKLM "...\Explorer\Browser Helper Objects". Each is created through its module's
// class object and given the window's site.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Com.h"

namespace zuv::host {

struct AddOn {
  CLSID clsid;
  bool toolbar = false;
  ComPtr<IUnknown> object;
};

std::vector<CLSID> RegisteredToolbars();
// "NoExplorer" only keeps the shell from loading a helper object; the browser loads it.
std::vector<CLSID> RegisteredHelperObjects();

// Creates the add-on and hands it `site` (IObjectWithSite::SetSite); a toolbar is then shown.
HRESULT CreateAddOn(REFCLSID clsid, bool toolbar, IUnknown* site, AddOn& addOn);
// Closes a toolbar and takes the site away.
void ReleaseAddOn(AddOn& addOn);

// Calls DllRegisterServer (or DllUnregisterServer) of the module file; false with a message
// when it cannot be loaded or does not export the entry point, or the call fails.
bool RegisterModule(const std::string& path, bool unregister, std::string& message);

}  // namespace zuv::host
