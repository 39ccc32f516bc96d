// The add-ons a browser window loads, found the way the browser finds them: toolbars are the
// values of HKLM "...\Internet Explorer\Toolbar" (named by class id), helper objects the
// subkeys of HKLM "...\Explorer\Browser Helper Objects". Each is created through its module's
// class object; a toolbar is given the window's site, a helper object the browser itself.
//
// A registered toolbar shows in every new window unless the user hid it: the browser keeps
// the user's choice per toolbar in HKCU kUserToolbarsKey, a DWORD named by the braced class
// id (0 hidden, 1 shown; missing means shown).
#pragma once

#include <string>
#include <vector>

#include "platform/com/Com.h"

namespace zuv::host {

struct AddOn {
  CLSID clsid;
  bool toolbar = false;
  ComPtr<IUnknown> object;
  bool closed = false;  // a toolbar that CloseDW was called on
};

inline constexpr wchar_t kUserToolbarsKey[] = L"Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser";

std::vector<CLSID> RegisteredToolbars();
bool IsRegisteredToolbar(REFCLSID clsid);
bool IsToolbarHiddenByUser(REFCLSID clsid);
// Records that the user (or an add-on through ShowBrowserBar) showed or hid the toolbar.
bool RecordToolbarChoice(REFCLSID clsid, bool shown);
// "NoExplorer" only keeps the shell from loading a helper object; the browser loads it.
std::vector<CLSID> RegisteredHelperObjects();

// Creates the add-on and hands it `site` (IObjectWithSite::SetSite); a toolbar is then shown.
HRESULT CreateAddOn(REFCLSID clsid, bool toolbar, IUnknown* site, AddOn& addOn);
// Closes a toolbar (IDockingWindow::CloseDW), once; nothing for a helper object.
void CloseToolbar(AddOn& addOn);
// Closes a toolbar not closed yet, takes the site away and lets the add-on go.
void ReleaseAddOn(AddOn& addOn);

// Loads the module file as the system loader does (its DllMain may refuse) and calls its
// DllRegisterServer (or DllUnregisterServer); false with a message when it cannot be loaded or
// refuses, does not export the entry point, or the call fails.
bool RegisterModule(const std::string& path, bool unregister, std::string& message);

}  // namespace zuv::host
