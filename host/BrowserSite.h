// The site a browser window hands its toolbars: it leads to the top-level browser through
// IServiceProvider and names, through IOleWindow, the window in the toolbar strip that a band
// puts its own window in.
#pragma once

#include "platform/ie/WebBrowser.h"

namespace zuv::host {

// Used on the window's thread only.
class BrowserSite final : public com::Object<IServiceProvider, IOleWindow> {
 public:
  BrowserSite(IServiceProvider* browser, HWND window) : browser_(browser), window_(window) {}

  HRESULT QueryService(REFIID service, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!browser_) return E_FAIL;
    // SID_STopLevelBrowser yields the browser's own provider, which answers
    // SID_SWebBrowserApp with the IWebBrowser2.
    if (service == SID_STopLevelBrowser) return browser_->QueryInterface(iid, object);
    return browser_->QueryService(service, iid, object);
  }
  HRESULT GetWindow(HWND& window) override {
    window = window_;
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }
  // The window closes: the chain to the browser is cut.
  void Detach() { browser_.Reset(); }

 private:
  ComPtr<IServiceProvider> browser_;
  HWND window_;
};

}  // namespace zuv::host
